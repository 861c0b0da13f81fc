#include "alarma_ventana.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "estado_alarma.h"
#include "guiones_pagina.h"
#include "hilos.h"
#include "ventana_principal.h"

namespace drenvia {

namespace {

using plataforma::Atencion;
using plataforma::Ventana;

// Whether the window was out of sight (hidden, or minimised) as the alarm
// begins.  A failed query counts as "in sight".
bool fuera_de_vista(Ventana& v) {
    if (auto visible = v.es_visible(); visible && !*visible) return true;
    auto minimizada = v.esta_minimizada();
    return minimizada && *minimizada;
}

bool generacion_vigente(std::uint64_t g) {
    return estado_alarma().generacion_alarma.load() == g;
}

bool alarma_vigente(std::uint64_t g) {
    return generacion_vigente(g) && estado_alarma().alarma_activa.load();
}

// One re-assert pass.  The test of the generation is repeated on the main
// thread together with the window steps: an end of alarm handled after the
// thread's own test then finds the pass already overtaken.
void pasada_refuerzo(plataforma::Aplicacion& app, std::uint64_t g) {
    app.en_hilo_principal([&app, g] {
        if (!alarma_vigente(g)) return;
        Ventana* v = ventana_principal(app);
        if (!v) return;
        if (auto completa = v->es_pantalla_completa(); completa && *completa) return;
        (void)v->mostrar();
        (void)v->pantalla_completa(true);
        (void)v->siempre_encima(true);
        (void)v->enfocar();
    });
}

// The window steps of an alarm call.  Only the errors of show, always on top
// and focus are answered, and each of them stops the steps.
Resultado<> pasos_al_frente(Ventana& v) {
    (void)v.desminimizar();
    if (auto r = v.mostrar(); !r) return r;
    if (auto r = v.siempre_encima(true); !r) return r;
    if (auto r = v.enfocar(); !r) return r;
    (void)v.pedir_atencion(Atencion::critica);
    (void)v.pantalla_completa(true);
    return {};
}

// The end of an alarm: the window restored when one was active, the
// generation moved on so that its threads stand down.
void terminar_alarma(Ventana& v) {
    EstadoAlarma& estado = estado_alarma();
    if (estado.alarma_activa.load()) restaurar_tras_alarma(v);
    estado.generacion_alarma.fetch_add(1);
    estado.alarma_activa.store(false);
    despertar_hilos();
}

#ifdef DRENVIA_CIERRE_AJUSTABLE
std::chrono::milliseconds leer_plazo_cierre() {
    const char* texto = std::getenv("DRENVIA_CIERRE_ALARMA_MS");
    if (texto == nullptr) return cierre_alarma;
    char* fin = nullptr;
    const long long ms = std::strtoll(texto, &fin, 10);
    if (fin == texto || *fin != '\0' || ms <= 0) return cierre_alarma;
    std::fprintf(stderr, "Alarm wird nach %lld ms geschlossen (Testeinstellung)\n", ms);
    return std::chrono::milliseconds(ms);
}
#endif

}  // namespace

std::chrono::milliseconds plazo_cierre_alarma() {
#ifdef DRENVIA_CIERRE_AJUSTABLE
    static const std::chrono::milliseconds plazo = leer_plazo_cierre();
    return plazo;
#else
    return cierre_alarma;
#endif
}

Resultado<> alarma_al_frente(plataforma::Aplicacion& app, bool reanudada) {
    Ventana* v = ventana_principal(app);
    if (!v) return error(std::string(error_fenster_fehlt));
    EstadoAlarma& estado = estado_alarma();

    // The page is up and speaks: a death noted before is settled.
    const std::uint64_t muerte = estado.generacion_pagina_terminada.exchange(0);
    if (reanudada && estado.alarma_activa.load()) return pasos_al_frente(*v);
    if (reanudada && muerte != 0) {
        // Its close came while the page was down: the page ends it as well.
        (void)v->evaluar_script(guion_cerrar_alarma);
        return {};
    }

    if (!estado.alarma_activa.load()) estado.oculta_antes_de_alarma.store(fuera_de_vista(*v));
    if (auto r = pasos_al_frente(*v); !r) return r;

    estado.alarma_activa.store(true);
    const std::uint64_t g = estado.generacion_alarma.fetch_add(1) + 1;
    (void)plazo_cierre_alarma();  // its setting is read here, on the main thread
    EntornoHilos& hilos = entorno_hilos();
    hilos.lanzar([&app, g] { hilo_reforzar_alarma(app, g); });
    hilos.lanzar([&app, g] { hilo_cierre_alarma(app, g); });
    // The threads of an alarm this call overtook stand down now.
    despertar_hilos();
    return {};
}

Resultado<> alarma_terminada(plataforma::Aplicacion& app) {
    Ventana* v = ventana_principal(app);
    if (!v) return error(std::string(error_fenster_fehlt));
    estado_alarma().generacion_pagina_terminada.store(0);
    terminar_alarma(*v);
    return {};
}

void alarma_pagina_terminada() {
    EstadoAlarma& estado = estado_alarma();
    if (estado.alarma_activa.load()) {
        estado.generacion_pagina_terminada.store(estado.generacion_alarma.load());
    }
}

bool alarma_cerrada_para_recarga() {
    const std::uint64_t g = estado_alarma().generacion_pagina_terminada.load();
    return g != 0 && !alarma_vigente(g);
}

void alarma_plazo_recarga_vencido(Ventana& v) {
    const std::uint64_t g = estado_alarma().generacion_pagina_terminada.exchange(0);
    if (g == 0 || !alarma_vigente(g)) return;
    std::fprintf(stderr,
                 "Alarm von der neu geladenen Seite nicht übernommen; Fenster zurückgegeben\n");
    terminar_alarma(v);
}

void restaurar_tras_alarma(Ventana& v) {
    (void)v.pantalla_completa(false);
    (void)v.siempre_encima(false);
    (void)v.pedir_atencion(Atencion::ninguna);
    if (estado_alarma().oculta_antes_de_alarma.load()) {
        (void)v.ocultar();
    } else {
        (void)v.maximizar();
    }
}

void hilo_reforzar_alarma(plataforma::Aplicacion& app, std::uint64_t g) {
    for (auto espera : {primera_pasada_refuerzo, segunda_pasada_refuerzo}) {
        entorno_hilos().esperar(espera, [g] { return !alarma_vigente(g); });
        if (!alarma_vigente(g)) return;
        pasada_refuerzo(app, g);
    }
}

void hilo_cierre_alarma(plataforma::Aplicacion& app, std::uint64_t g) {
    // An alarm ended or overtaken ends its thread at once.
    entorno_hilos().esperar(plazo_cierre_alarma(), [g] { return !generacion_vigente(g); });
    if (!generacion_vigente(g)) return;
    // Tested again on the main thread right before the closing steps, so that
    // an alarm call handled in between is not ended by this thread.
    app.en_hilo_principal([&app, g] {
        if (!generacion_vigente(g)) return;
        if (Ventana* v = ventana_principal(app)) {
            (void)v->evaluar_script(guion_cerrar_alarma);
            restaurar_tras_alarma(*v);
        }
        estado_alarma().alarma_activa.store(false);
        despertar_hilos();
    });
}

}  // namespace drenvia
