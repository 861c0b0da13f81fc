// The main window's web view shows the bundle and nothing else: every
// navigation is decided here, and outside links go to the user's browser.
#include "plataforma/linux/navegacion.h"

#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "plataforma/linux/aplicacion_gtk.h"
#include "plataforma/linux/navegador.h"

namespace drenvia::plataforma::gtk {

namespace {

// Whether an address lies in the bundle's origin (scheme, host and port).
bool del_paquete(const std::string& direccion) {
    // The bundle's origin is compared as parsed: scheme and host without regard to case, and ports
    // as GLib reports them. An address that fails to parse, or that has no host (such as a data or
    // about address), is never the bundle's.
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

Navegacion decidir_navegacion(bool ventana_nueva, bool enlace, std::string_view direccion) {
    const std::string d(direccion);
    if (!ventana_nueva && del_paquete(d)) return Navegacion::cargar;
    if ((ventana_nueva || enlace) && de_la_red(d)) return Navegacion::navegador;
    return Navegacion::rechazar;
}

void VentanaGtk::vigilar_vista() {
    // Every navigation passes through al_decidir, and al_crear refuses any web view that a page
    // asks for.
    g_signal_connect(vista_, "decide-policy", G_CALLBACK(&VentanaGtk::al_decidir), this);
    g_signal_connect(vista_, "create", G_CALLBACK(&VentanaGtk::al_crear), this);
}

void VentanaGtk::cargar_pagina() {
    if (vista_ != nullptr) webkit_web_view_load_uri(vista_, direccion_pagina_.c_str());
}

gboolean VentanaGtk::al_decidir(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType tipo, gpointer datos) {
    if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Returning FALSE leaves the decision to WebKit's default handling.
        return FALSE;  // responses: the engine's own handling
    }
    auto* self = static_cast<VentanaGtk*>(datos);
    WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* peticion =
        accion != nullptr ? webkit_navigation_action_get_request(accion) : nullptr;
    // A missing request becomes "", which parses to nothing and so is refused.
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
    // Both the browser case and the refused case ignore the request, so the web view keeps its
    // current page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* VentanaGtk::al_crear(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // A null return gives the page no new view.
    return nullptr;  // never a second web view
}

}  // namespace drenvia::plataforma::gtk
