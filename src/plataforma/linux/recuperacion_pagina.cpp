// A page process that ends is followed by a reload of the page, after a pause
// that grows while the process keeps dying.  The window's handler hears of
// the death, gives the fragment of the reload's address as the reload starts,
// and hears when the reloaded page's grace time ran out.
#include "plataforma/linux/recuperacion_pagina.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace drenvia::plataforma::gtk {

namespace {

void avisar(const RecuperacionPagina::Avisar& avisar_a, EventoVentana::Tipo tipo) {
    EventoVentana evento;
    evento.tipo = tipo;
    avisar_a(evento);
}

}  // namespace

std::chrono::milliseconds pausa_recarga(std::optional<std::chrono::milliseconds> anterior,
                                        std::chrono::milliseconds arriba) {
    using std::chrono::milliseconds;
    if (!anterior || arriba >= arriba_para_reiniciar_pausa) return milliseconds{0};
    if (*anterior <= milliseconds{0}) return milliseconds{1000};
    return std::min(pausa_recarga_maxima, *anterior * 2);
}

RecuperacionPagina::RecuperacionPagina(WebKitWebView* vista, std::string direccion, Avisar avisar_a)
    : vista_(vista), direccion_(std::move(direccion)), avisar_(std::move(avisar_a)) {
    g_signal_connect(vista_, "web-process-terminated",
                     G_CALLBACK(&RecuperacionPagina::al_terminar_proceso), this);
    g_signal_connect(vista_, "load-changed", G_CALLBACK(&RecuperacionPagina::al_cambiar_carga),
                     this);
}

RecuperacionPagina::~RecuperacionPagina() {
    quitar_pendientes();
    g_signal_handlers_disconnect_by_data(vista_, this);
}

void RecuperacionPagina::quitar_pendientes() {
    for (guint* fuente : {&recarga_pendiente_, &plazo_pendiente_}) {
        if (*fuente != 0) g_source_remove(*fuente);
        *fuente = 0;
    }
}

// What the page learns from its reload's address is the handler's to say.
void RecuperacionPagina::recargar() {
    EventoVentana evento;
    evento.tipo = EventoVentana::Tipo::recarga_pagina;
    avisar_(evento);
    recargando_ = true;
    cargada_desde_ = 0;
    const std::string direccion = direccion_ + evento.fragmento_recarga;
    webkit_web_view_load_uri(vista_, direccion.c_str());
}

void RecuperacionPagina::al_terminar_proceso(WebKitWebView*,
                                             WebKitWebProcessTerminationReason motivo,
                                             gpointer datos) {
    auto* self = static_cast<RecuperacionPagina*>(datos);
    const char* texto = motivo == WEBKIT_WEB_PROCESS_CRASHED ? "abgestürzt"
                        : motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                            ? "Speichergrenze überschritten"
                            : "beendet";
    const gint64 ahora = g_get_monotonic_time();
    const std::chrono::milliseconds arriba{
        self->cargada_desde_ != 0 ? (ahora - self->cargada_desde_) / 1000 : 0};
    self->pausa_ = pausa_recarga(self->pausa_, arriba);
    self->cargada_desde_ = 0;
    self->recargando_ = false;
    self->quitar_pendientes();
    const auto pausa = static_cast<unsigned>(self->pausa_->count());
    std::fprintf(stderr, "Seitenprozess %s; die Seite wird in %u ms neu geladen\n", texto, pausa);
    avisar(self->avisar_, EventoVentana::Tipo::proceso_pagina_terminado);
    if (pausa == 0) {
        self->recargar();
        return;
    }
    self->recarga_pendiente_ = g_timeout_add(
        pausa,
        [](gpointer d) -> gboolean {
            auto* r = static_cast<RecuperacionPagina*>(d);
            r->recarga_pendiente_ = 0;
            r->recargar();
            return G_SOURCE_REMOVE;
        },
        self);
}

void RecuperacionPagina::al_cambiar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
    if (evento != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<RecuperacionPagina*>(datos);
    self->cargada_desde_ = g_get_monotonic_time();
    if (!self->recargando_) return;
    // The reloaded page has had its chance to take up what it carried over.
    self->recargando_ = false;
    self->plazo_pendiente_ = g_timeout_add_seconds(
        static_cast<unsigned>(plazo_recarga.count()),
        [](gpointer d) -> gboolean {
            auto* r = static_cast<RecuperacionPagina*>(d);
            r->plazo_pendiente_ = 0;
            avisar(r->avisar_, EventoVentana::Tipo::plazo_recarga_vencido);
            return G_SOURCE_REMOVE;
        },
        self);
}

}  // namespace drenvia::plataforma::gtk
