#include "hilo_resumen.h"

#include "hilos.h"
#include "llamadas_pagina.h"
#include "ventana_principal.h"

namespace drenvia {

void hilo_resumen(plataforma::Aplicacion& app) {
    for (;;) {
        entorno_hilos().dormir(kPeriodoResumen);
        app.en_hilo_principal([&app] {
            if (plataforma::Ventana* v = ventana_principal(app)) {
                (void)v->evaluar_script(kLlamadaRefrescarResumen);
            }
        });
    }
}

void iniciar_hilo_resumen(plataforma::Aplicacion& app) {
    entorno_hilos().lanzar([&app] { hilo_resumen(app); });
}

}  // namespace drenvia
