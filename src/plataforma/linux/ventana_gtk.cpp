#include <gdk/gdkx.h>

#include <cstdio>

#include "plataforma/linux/aplicacion_gtk.h"
#include "plataforma/linux/hilo_principal.h"

namespace drenvia::plataforma::gtk {

namespace {

// How the web view draws.  Without a GPU (llvmpipe), accelerated compositing
// renders every layer of the page in software each frame and keeps a second
// copy of the page in its layers: any animation, however small, then costs
// whole-window repaints at display rate.  The page is a plain document with
// no 3D, video or canvas, so it is drawn without compositing: only what
// changed is painted, and the memory of the layer tree is not spent.
void ajustar_representacion(WebKitWebView* vista) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(vista),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // One document that stays loaded: the caches for browsing (earlier pages,
    // resources kept for other pages) would only be memory spent.
    webkit_web_context_set_cache_model(webkit_web_view_get_context(vista),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

}  // namespace

template <class F>
auto VentanaGtk::en_ventana(F&& f) -> decltype(f()) {
    return consultar_en_principal([&]() -> decltype(f()) {
        if (ventana_ == nullptr) return error("Fenster zerstört");
        return f();
    });
}

Resultado<std::unique_ptr<VentanaGtk>> VentanaGtk::crear(AplicacionGtk& app) {
    const auto& entrada = app.configuracion().ventana;
    std::unique_ptr<VentanaGtk> v(new VentanaGtk(app));
    v->etiqueta_ = entrada.etiqueta;

    GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (ventana == nullptr) return error("Fenster konnte nicht erstellt werden");
    v->ventana_ = ventana;
    GtkWindow* w = GTK_WINDOW(ventana);
    gtk_window_set_title(w, entrada.titulo.c_str());
    gtk_window_set_default_size(w, static_cast<int>(entrada.tamano.ancho),
                                static_cast<int>(entrada.tamano.alto));
    GdkGeometry geometria{};
    geometria.min_width = static_cast<int>(entrada.tamano_minimo.ancho);
    geometria.min_height = static_cast<int>(entrada.tamano_minimo.alto);
    int sugerencias = GDK_HINT_MIN_SIZE;
    if (entrada.tamano_maximo) {
        geometria.max_width = static_cast<int>(entrada.tamano_maximo->ancho);
        geometria.max_height = static_cast<int>(entrada.tamano_maximo->alto);
        sugerencias |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &geometria, static_cast<GdkWindowHints>(sugerencias));
    if (entrada.centrada) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(w, entrada.redimensionable);
    gtk_window_set_deletable(w, entrada.cerrable);
    gtk_window_set_decorated(w, entrada.decoraciones);
    gtk_window_set_accept_focus(w, entrada.enfocable);
    gtk_window_set_focus_on_map(w, entrada.enfocar);
    gtk_window_set_keep_above(w, entrada.siempre_encima);
    gtk_window_set_keep_below(w, entrada.siempre_debajo);
    gtk_window_set_skip_taskbar_hint(w, !entrada.boton_barra_tareas);
    if (app.icono_ventana() != nullptr) gtk_window_set_icon(w, app.icono_ventana());
    // The window itself carries the background colour too: until the web
    // view has its first frame, it is the window that shows.
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }",
                  entrada.fondo.rojo, entrada.fondo.verde, entrada.fondo.azul,
                  entrada.fondo.alfa / 255.0);
    g_autoptr(GtkCssProvider) estilo = gtk_css_provider_new();
    gtk_css_provider_load_from_data(estilo, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(ventana),
                                   GTK_STYLE_PROVIDER(estilo),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (entrada.maximizada) gtk_window_maximize(w);
    if (entrada.pantalla_completa) gtk_window_fullscreen(w);

    // The web view: the program's own context (bundle scheme, data folders),
    // the bridge, and audio that may start without a gesture.
    g_autoptr(WebKitWebsitePolicies) politicas =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* vista = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", app.contexto_web(), "user-content-manager",
        app.contenido_usuario(), "website-policies", politicas, nullptr));
    if (vista == nullptr) return error("Webansicht konnte nicht erstellt werden");
    v->vista_ = WEBKIT_WEB_VIEW(vista);
    WebKitSettings* ajustes = webkit_web_view_get_settings(v->vista_);
    webkit_settings_set_media_playback_requires_user_gesture(ajustes, FALSE);
    webkit_settings_set_enable_developer_extras(ajustes, FALSE);
    // The page's console lines go to the standard output, the only place a
    // windowed program's diagnostics can be read.
    webkit_settings_set_enable_write_console_messages_to_stdout(ajustes, TRUE);
    ajustar_representacion(v->vista_);
    const GdkRGBA fondo{entrada.fondo.rojo / 255.0, entrada.fondo.verde / 255.0,
                        entrada.fondo.azul / 255.0, entrada.fondo.alfa / 255.0};
    webkit_web_view_set_background_color(v->vista_, &fondo);
    gtk_container_add(GTK_CONTAINER(ventana), vista);
    gtk_widget_show(vista);
    gtk_widget_grab_focus(vista);

    g_signal_connect(ventana, "delete-event", G_CALLBACK(&VentanaGtk::al_cerrar), v.get());
    g_signal_connect(ventana, "focus-in-event", G_CALLBACK(&VentanaGtk::al_enfocar), v.get());

    v->direccion_pagina_ = std::string(config::origen_local) + "/" + entrada.pagina;
    v->vigilar_vista();
    v->cuidar_pagina();
    v->cargar_pagina();
    return v;
}

VentanaGtk::~VentanaGtk() {
    // The window takes its view along, and the view its page's helpers.
    if (ventana_ != nullptr) gtk_widget_destroy(ventana_);
}

void VentanaGtk::cuidar_pagina() {
    g_signal_connect(ventana_, "destroy", G_CALLBACK(&VentanaGtk::al_destruir_ventana), this);
    g_signal_connect(vista_, "destroy", G_CALLBACK(&VentanaGtk::al_destruir_vista), this);
    recuperacion_ = std::make_unique<RecuperacionPagina>(
        vista_, direccion_pagina_, [this](EventoVentana& evento) { avisar(evento); });
    vigia_red_ = VigiaRed::crear([this] {
        EventoVentana evento;
        evento.tipo = EventoVentana::Tipo::red_cambiada;
        avisar(evento);
    });
}

void VentanaGtk::avisar(EventoVentana& evento) {
    app_.evento_ventana(*this, evento);
}

// Destroyed by this object or by the toolkit: from now on every operation
// answers that the window is gone.
void VentanaGtk::al_destruir_ventana(GtkWidget*, gpointer datos) {
    static_cast<VentanaGtk*>(datos)->ventana_ = nullptr;
}

void VentanaGtk::al_destruir_vista(GtkWidget*, gpointer datos) {
    auto* self = static_cast<VentanaGtk*>(datos);
    self->recuperacion_.reset();
    self->vigia_red_.reset();
    self->vista_ = nullptr;
}

gboolean VentanaGtk::al_cerrar(GtkWidget*, GdkEvent*, gpointer datos) {
    auto* self = static_cast<VentanaGtk*>(datos);
    EventoVentana evento;
    evento.tipo = EventoVentana::Tipo::cierre_pedido;
    self->app_.evento_ventana(*self, evento);
    return evento.cierre_impedido ? TRUE : FALSE;
}

gboolean VentanaGtk::al_enfocar(GtkWidget*, GdkEvent*, gpointer datos) {
    // A critical attention request lasts until the window is in front.
    auto* self = static_cast<VentanaGtk*>(datos);
    if (self->atencion_critica_) {
        self->atencion_critica_ = false;
        gtk_window_set_urgency_hint(GTK_WINDOW(self->ventana_), FALSE);
    }
    return FALSE;
}

GdkWindowState VentanaGtk::estado_gdk() const {
    GdkWindow* gdk = gtk_widget_get_window(ventana_);
    return gdk != nullptr ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

Resultado<bool> VentanaGtk::es_visible() {
    return en_ventana([&]() -> Resultado<bool> { return gtk_widget_get_visible(ventana_) != 0; });
}

Resultado<bool> VentanaGtk::esta_minimizada() {
    return en_ventana(
        [&]() -> Resultado<bool> { return (estado_gdk() & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

Resultado<bool> VentanaGtk::es_pantalla_completa() {
    return en_ventana(
        [&]() -> Resultado<bool> { return (estado_gdk() & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

Resultado<> VentanaGtk::ocultar() {
    return en_ventana([&]() -> Resultado<> {
        gtk_widget_hide(ventana_);
        return {};
    });
}

Resultado<> VentanaGtk::mostrar() {
    return en_ventana([&]() -> Resultado<> {
        gtk_widget_show(ventana_);
        return {};
    });
}

Resultado<> VentanaGtk::enfocar() {
    return en_ventana([&]() -> Resultado<> {
        // The X server's time, so that the window manager's focus-stealing
        // prevention does not take the request for an old one.
        guint32 hora = GDK_CURRENT_TIME;
        GdkWindow* gdk = gtk_widget_get_window(ventana_);
        if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) hora = gdk_x11_get_server_time(gdk);
        gtk_window_present_with_time(GTK_WINDOW(ventana_), hora);
        if (vista_ != nullptr) gtk_widget_grab_focus(GTK_WIDGET(vista_));
        return {};
    });
}

Resultado<> VentanaGtk::desminimizar() {
    return en_ventana([&]() -> Resultado<> {
        gtk_window_deiconify(GTK_WINDOW(ventana_));
        return {};
    });
}

Resultado<> VentanaGtk::maximizar() {
    return en_ventana([&]() -> Resultado<> {
        gtk_window_maximize(GTK_WINDOW(ventana_));
        return {};
    });
}

Resultado<> VentanaGtk::pantalla_completa(bool activa) {
    return en_ventana([&]() -> Resultado<> {
        GtkWindow* w = GTK_WINDOW(ventana_);
        if (!activa) {
            gtk_window_unfullscreen(w);
            return {};
        }
        // On the monitor the window is on.
        GdkWindow* gdk = gtk_widget_get_window(ventana_);
        GdkDisplay* pantalla = gtk_widget_get_display(ventana_);
        GdkMonitor* monitor =
            gdk != nullptr ? gdk_display_get_monitor_at_window(pantalla, gdk) : nullptr;
        int indice = -1;
        for (int i = 0; monitor != nullptr && i < gdk_display_get_n_monitors(pantalla); ++i) {
            if (gdk_display_get_monitor(pantalla, i) == monitor) indice = i;
        }
        if (indice >= 0) {
            gtk_window_fullscreen_on_monitor(w, gtk_widget_get_screen(ventana_), indice);
        } else {
            gtk_window_fullscreen(w);
        }
        return {};
    });
}

Resultado<> VentanaGtk::siempre_encima(bool activo) {
    return en_ventana([&]() -> Resultado<> {
        gtk_window_set_keep_above(GTK_WINDOW(ventana_), activo);
        return {};
    });
}

Resultado<> VentanaGtk::pedir_atencion(Atencion tipo) {
    return en_ventana([&]() -> Resultado<> {
        const bool critica = tipo == Atencion::critica;
        atencion_critica_ = critica && !gtk_window_is_active(GTK_WINDOW(ventana_));
        gtk_window_set_urgency_hint(GTK_WINDOW(ventana_), atencion_critica_);
        return {};
    });
}

Resultado<> VentanaGtk::evaluar_script(std::string_view script) {
    const std::string texto(script);
    return en_ventana([&]() -> Resultado<> {
        if (vista_ == nullptr) return error("Webansicht fehlt");
        webkit_web_view_evaluate_javascript(vista_, texto.c_str(),
                                            static_cast<gssize>(texto.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return {};
    });
}

}  // namespace drenvia::plataforma::gtk
