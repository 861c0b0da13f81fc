/*
 * Starts a detached loop that sleeps periodo_resumen, then posts a page refresh to the main
 * thread, forever.
 */
#include "hilo_resumen.h"

#include "guiones_pagina.h"
#include "hilos.h"
#include "ventana_principal.h"

namespace drenvia {

void hilo_resumen(plataforma::Aplicacion& app) {
    for (;;) {
        entorno_hilos().dormir(periodo_resumen);
        app.en_hilo_principal([&app] {
            // The window is looked up at each run, so a missing or gone window just skips that
            // refresh.
            if (plataforma::Ventana* v = ventana_principal(app)) {
                (void)v->evaluar_script(guion_refrescar_resumen);
            }
        });
    }
}

void iniciar_hilo_resumen(plataforma::Aplicacion& app) {
    entorno_hilos().lanzar([&app] { hilo_resumen(app); });
}

}  // namespace drenvia
