// The main window's web view shows the bundle and nothing else: every
// navigation is decided here, outside links go to the user's browser, and a
// page process that ends is followed by a reload of the bundle, after a pause
// that grows while the process keeps dying.
#include "plataforma/linux/navegacion.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "plataforma/linux/aplicacion_gtk.h"
#include "plataforma/linux/navegador.h"

namespace drenvia::plataforma::gtk {

namespace {

// Whether an address lies in the bundle's origin (scheme, host and port).
bool del_paquete(const std::string& direccion) {
    const std::string propio(config::origen_local);
    g_autoptr(GUri) a = g_uri_parse(direccion.c_str(), G_URI_FLAGS_NONE, nullptr);
    g_autoptr(GUri) b = g_uri_parse(propio.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (a == nullptr || b == nullptr || g_uri_get_host(a) == nullptr) return false;
    return g_ascii_strcasecmp(g_uri_get_scheme(a), g_uri_get_scheme(b)) == 0 &&
           g_ascii_strcasecmp(g_uri_get_host(a), g_uri_get_host(b)) == 0 &&
           g_uri_get_port(a) == g_uri_get_port(b);
}

bool de_la_red(const std::string& direccion) {
    g_autoptr(GUri) a = g_uri_parse(direccion.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (a == nullptr || g_uri_get_host(a) == nullptr || *g_uri_get_host(a) == '\0') return false;
    return g_ascii_strcasecmp(g_uri_get_scheme(a), "http") == 0 ||
           g_ascii_strcasecmp(g_uri_get_scheme(a), "https") == 0;
}

// Outside links go to the user's browser (navegador.h).
void abrir_fuera(GtkWidget* ventana, const char* direccion) {
    abrir_en_navegador(ventana, direccion);
}

}  // namespace

std::chrono::milliseconds pausa_recarga(std::optional<std::chrono::milliseconds> anterior,
                                        std::chrono::milliseconds arriba) {
    using std::chrono::milliseconds;
    if (!anterior || arriba >= arriba_para_reiniciar_pausa) return milliseconds{0};
    if (*anterior <= milliseconds{0}) return milliseconds{1000};
    return std::min(pausa_recarga_maxima, *anterior * 2);
}

Navegacion decidir_navegacion(bool ventana_nueva, bool enlace, std::string_view direccion) {
    const std::string d(direccion);
    if (!ventana_nueva && del_paquete(d)) return Navegacion::cargar;
    if ((ventana_nueva || enlace) && de_la_red(d)) return Navegacion::navegador;
    return Navegacion::rechazar;
}

void VentanaGtk::vigilar_vista() {
    g_signal_connect(vista_, "decide-policy", G_CALLBACK(&VentanaGtk::al_decidir), this);
    g_signal_connect(vista_, "create", G_CALLBACK(&VentanaGtk::al_crear), this);
    g_signal_connect(vista_, "web-process-terminated", G_CALLBACK(&VentanaGtk::al_terminar_proceso),
                     this);
    g_signal_connect(vista_, "load-changed", G_CALLBACK(&VentanaGtk::al_cambiar_carga), this);
}

void VentanaGtk::cargar_pagina() {
    if (vista_ != nullptr) webkit_web_view_load_uri(vista_, direccion_pagina_.c_str());
}

// After a dead page process the page is told, by its address, that it may
// take up what it kept for such a reload.
void VentanaGtk::recargar_pagina() {
    if (vista_ == nullptr) return;
    recargando_ = true;
    cargada_desde_ = 0;
    const std::string direccion = direccion_pagina_ + "#reanudar";
    webkit_web_view_load_uri(vista_, direccion.c_str());
}

gboolean VentanaGtk::al_decidir(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType tipo, gpointer datos) {
    if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: the engine's own handling
    }
    auto* self = static_cast<VentanaGtk*>(datos);
    WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* peticion =
        accion != nullptr ? webkit_navigation_action_get_request(accion) : nullptr;
    const char* direccion = peticion != nullptr ? webkit_uri_request_get_uri(peticion) : nullptr;
    const bool nueva = tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const bool enlace = accion != nullptr && webkit_navigation_action_get_navigation_type(accion) ==
                                                 WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    switch (decidir_navegacion(nueva, enlace, direccion != nullptr ? direccion : "")) {
        case Navegacion::cargar:
            webkit_policy_decision_use(decision);
            return TRUE;
        case Navegacion::navegador:
            // The page stays as it is.
            abrir_fuera(self->ventana_, direccion);
            break;
        case Navegacion::rechazar:
            break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* VentanaGtk::al_crear(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // never a second web view
}

void VentanaGtk::al_terminar_proceso(WebKitWebView*, WebKitWebProcessTerminationReason motivo,
                                     gpointer datos) {
    auto* self = static_cast<VentanaGtk*>(datos);
    const char* texto = motivo == WEBKIT_WEB_PROCESS_CRASHED ? "abgestürzt"
                        : motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                            ? "Speichergrenze überschritten"
                            : "beendet";
    const gint64 ahora = g_get_monotonic_time();
    const std::chrono::milliseconds arriba{
        self->cargada_desde_ != 0 ? (ahora - self->cargada_desde_) / 1000 : 0};
    self->pausa_recarga_ = pausa_recarga(self->pausa_recarga_, arriba);
    self->cargada_desde_ = 0;
    self->recargando_ = false;
    for (unsigned* fuente : {&self->recarga_pendiente_, &self->aviso_recargada_}) {
        if (*fuente != 0) g_source_remove(*fuente);
        *fuente = 0;
    }
    const auto pausa = static_cast<unsigned>(self->pausa_recarga_->count());
    std::fprintf(stderr, "Seitenprozess %s; die Seite wird in %u ms neu geladen\n", texto, pausa);
    self->avisar(EventoVentana::Tipo::proceso_pagina_terminado);
    if (pausa == 0) {
        self->recargar_pagina();
        return;
    }
    self->recarga_pendiente_ = g_timeout_add(
        pausa,
        [](gpointer d) -> gboolean {
            auto* v = static_cast<VentanaGtk*>(d);
            v->recarga_pendiente_ = 0;
            v->recargar_pagina();
            return G_SOURCE_REMOVE;
        },
        self);
}

void VentanaGtk::al_cambiar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
    if (evento != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<VentanaGtk*>(datos);
    self->cargada_desde_ = g_get_monotonic_time();
    if (!self->recargando_) return;
    // The reloaded page has had its chance to take up what it carried over.
    self->recargando_ = false;
    self->aviso_recargada_ = g_timeout_add_seconds(
        static_cast<unsigned>(espera_pagina_recargada.count()),
        [](gpointer d) -> gboolean {
            auto* v = static_cast<VentanaGtk*>(d);
            v->aviso_recargada_ = 0;
            v->avisar(EventoVentana::Tipo::pagina_recargada);
            return G_SOURCE_REMOVE;
        },
        self);
}

void VentanaGtk::avisar(EventoVentana::Tipo tipo) {
    EventoVentana evento;
    evento.tipo = tipo;
    app_.evento_ventana(*this, evento);
}

}  // namespace drenvia::plataforma::gtk
