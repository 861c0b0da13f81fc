/*
 * Runs the application on GTK and WebKitGTK. ejecutar starts the registered facilities in order,
 * then initialises GTK and the default icon. It then runs a GLib main loop whose first idle turn
 * makes the main window and calls the preparation step. The web context and the user content
 * manager are made on first use. Bundle files are served through a custom URI scheme, and page
 * messages come through a script message handler answered by atender_llamada. ventana_ is shared
 * under m_ventana_, and the loop's end carries the exit code stored by pedir_salida.
 */
#include "plataforma/linux/aplicacion_gtk.h"

#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "plataforma/linux/hilo_principal.h"
#include "plataforma/linux/xdg.h"
#include "plataforma/llamadas.h"
#include "plataforma/puente.h"
#include "plataforma/sistema.h"

namespace drenvia::plataforma {

// The builder's registrations are platform-neutral (constructor.cpp); running
// it builds the GTK application.
Resultado<int> ConstructorAplicacion::ejecutar(config::ConfiguracionIntegrada configuracion) {
    // Not destroyed: the detached threads hold the application handle to the
    // end, and the process ends right after the event loop.
    auto* app = new gtk::AplicacionGtk(std::move(configuracion), *datos_);
    // Returns the code pedir_salida stored, 0 when this copy handed over to a running one, or the
    // first start-up error.
    return app->ejecutar();
}

}  // namespace drenvia::plataforma

namespace drenvia::plataforma::gtk {

using Datos = ConstructorAplicacion::Datos;

namespace {

// An XDG folder, or one in the temporary folder when no home folder is known.
std::filesystem::path carpeta_xdg_o_temporal(const char* variable, const char* predeterminada) {
    // carpeta_xdg yields nothing when no home folder is known; then the default's relative path,
    // e.g. .cache, is placed under the temporary folder.
    if (auto carpeta = carpeta_xdg(variable, predeterminada)) return *carpeta;
    return carpeta_temporal() / predeterminada;
}

// "scheme://host[:port]" of an address, or an empty text.
std::string origen_de(const char* direccion) {
    if (direccion == nullptr) return {};
    g_autoptr(GUri) uri = g_uri_parse(direccion, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr || g_uri_get_host(uri) == nullptr) return {};
    std::string origen = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
    if (g_uri_get_port(uri) > 0) origen += ":" + std::to_string(g_uri_get_port(uri));
    return origen;
}

// The page is dark: the web view's form controls and the popup lists of its
// selects follow a dark preference, as they do in a browser.
void preferir_tema_oscuro() {
    // Does nothing when GTK has no default settings object.
    if (GtkSettings* ajustes = gtk_settings_get_default())
        g_object_set(ajustes, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

// Reports a failed step of the first loop turn on stderr and aborts, since that idle callback has
// no way to return an error.
[[noreturn]] void fallo_preparacion(std::string_view paso, std::string_view texto) {
    std::fprintf(stderr, "Einrichtung fehlgeschlagen (%.*s): %.*s\n", static_cast<int>(paso.size()),
                 paso.data(), static_cast<int>(texto.size()), texto.data());
    std::abort();
}

}  // namespace

AplicacionGtk::AplicacionGtk(config::ConfiguracionIntegrada configuracion,
                             ConstructorAplicacion::Datos& datos)
    : configuracion_(std::move(configuracion)), datos_(datos) {}

// The window is dropped first and under the lock that guards ventana_; the shared GObjects are
// released only after it, each only if it was made.
AplicacionGtk::~AplicacionGtk() {
    {
        std::lock_guard bloqueo(m_ventana_);
        ventana_.reset();
    }
    liberar_facilidades();
    if (contenido_ != nullptr) g_object_unref(contenido_);
    if (contexto_ != nullptr) g_object_unref(contexto_);
    if (icono_ != nullptr) g_object_unref(icono_);
    if (bucle_ != nullptr) g_main_loop_unref(bucle_);
}

// Only a matching label gets the window; any other label, or any call before the first loop turn
// made the window, gets nullptr.
Ventana* AplicacionGtk::ventana(std::string_view etiqueta) {
    std::lock_guard bloqueo(m_ventana_);
    if (ventana_ && ventana_->etiqueta() == etiqueta) return ventana_.get();
    return nullptr;
}

void AplicacionGtk::en_hilo_principal(std::function<void()> tarea) {
    // A task that throws has nothing to answer here; the exception stops at the loop.
    (void)ejecutar_en_principal(tarea);
}

void AplicacionGtk::evento_ventana(Ventana& ventana, EventoVentana& evento) {
    // Without a registered handler the window's events are dropped unhandled.
    if (datos_.eventos_ventana) datos_.eventos_ventana(ventana, evento);
}

// Answers false when the loop is not running, before ejecutar starts it or after it ended;
// otherwise the code is stored before the quit, so ejecutar reads it once g_main_loop_run returns.
bool AplicacionGtk::pedir_salida(int codigo) {
    if (bucle_ == nullptr || !g_main_loop_is_running(bucle_)) return false;
    codigo_salida_ = codigo;
    g_main_loop_quit(bucle_);
    return true;
}

// Ends the process at once, without destructors or the loop's end. The tray is hidden only when
// called on the main thread, the instance claim is released, and buffered output is flushed before
// _Exit.
void AplicacionGtk::terminar(int codigo) {
    if (en_hilo_principal_ahora()) mostrar_bandeja(false);
    if (instancia_) instancia_->liberar();
    std::fflush(nullptr);
    std::_Exit(codigo);
}

// Tray first, then the single-instance claim, login and notifications. This runs both after the
// loop and from the destructor, so each step tolerates having run already.
void AplicacionGtk::liberar_facilidades() {
    liberar_bandeja();
    instancia_.reset();
    inicio_sesion_.reset();
    notificaciones_.reset();
}

// Hand-overs of later copies reach the shell's handler on the main thread.
InstanciaUnica::AlRecibir AplicacionGtk::receptor_traspaso() {
    // The handler gets the hand-over's arguments and working folder; without a registered handler
    // the hand-over is ignored.
    return [this](Traspaso t) {
        if (datos_.al_traspaso) datos_.al_traspaso(*this, t.argumentos, t.carpeta);
    };
}

// Hides the tray and gives up the single-instance claim on the main thread, so another copy can
// claim it; retomar_tras_limpieza undoes both.
void AplicacionGtk::limpiar_antes_de_salir() {
    ejecutar_en_principal([this] {
        mostrar_bandeja(false);
        if (instancia_) instancia_->liberar();
    });
}

// The tray is shown again before the claim is retried; when no claim was held, nothing more is
// done.
Resultado<> AplicacionGtk::retomar_tras_limpieza() {
    return consultar_en_principal([this]() -> Resultado<> {
        mostrar_bandeja(true);
        if (!instancia_) return {};
        // An empty message: a copy that took the claim meanwhile is not
        // asked to show its window.
        auto instancia = InstanciaUnica::reclamar(configuracion_.identidad.identificador,
                                                  std::string(), receptor_traspaso());
        if (!instancia) return std::unexpected(instancia.error());
        // The new claim replaces the old one even when another copy now owns it, and that case is
        // reported as an error.
        const bool propia = (*instancia)->estado() == InstanciaUnica::Estado::propia;
        instancia_ = std::move(*instancia);
        if (!propia) return error("Einzelinstanz gehört inzwischen einer anderen Kopie");
        return {};
    });
}

// Starts each registered facility in registration order; the first failure returns at once, and
// the facilities already started stay in place.
Resultado<> AplicacionGtk::iniciar_facilidades(bool& traspasada) {
    traspasada = false;
    for (const auto facilidad : datos_.facilidades) {
        switch (facilidad) {
            case Datos::Facilidad::instancia_unica: {
                std::error_code ec;
                // A working folder that cannot be read is sent as an empty text rather than
                // failing the claim.
                const auto carpeta = std::filesystem::current_path(ec);
                const std::string mensaje =
                    texto_traspaso(ec ? std::string() : carpeta.string(), argumentos_proceso());
                auto instancia = InstanciaUnica::reclamar(configuracion_.identidad.identificador,
                                                          mensaje, receptor_traspaso());
                if (!instancia) return std::unexpected(instancia.error());
                // While a live copy holds the claim this one ends, answered or not.
                const auto estado = (*instancia)->estado();
                if (estado != InstanciaUnica::Estado::propia) {
                    // Only the unacknowledged case is reported; a hand-over the running copy
                    // answered ends this copy quietly.
                    if (estado == InstanciaUnica::Estado::sin_acuse) {
                        std::fputs(
                            "Übergabe an die laufende Kopie unbestätigt; diese Kopie endet\n",
                            stderr);
                    }
                    traspasada = true;
                    return {};
                }
                instancia_ = std::move(*instancia);
                break;
            }
            case Datos::Facilidad::notificaciones:
                notificaciones_ = std::make_unique<Notificaciones>(
                    configuracion_.identidad.nombre_producto, configuracion_.iconos.ventana);
                break;
            case Datos::Facilidad::inicio_sesion: {
                std::error_code ec;
                // The login entry launches the resolved program file with the builder's login
                // arguments, in an autostart folder under the folder carpeta_datos_itinerantes
                // gives.
                auto ejecutable = std::filesystem::read_symlink("/proc/self/exe", ec);
                if (ec) return error("Programmpfad unbekannt: " + ec.message());
                const auto carpeta = carpeta_datos_itinerantes();
                if (!carpeta) return error("Konfigurationsordner unbekannt");
                inicio_sesion_ = std::make_unique<InicioSesionXdg>(
                    *carpeta / "autostart", configuracion_.identidad.nombre_producto,
                    std::move(ejecutable), datos_.argumentos_inicio_sesion);
                break;
            }
        }
    }
    return {};
}

Resultado<int> AplicacionGtk::ejecutar() {
    // Records the calling thread as the main one, so later main-thread checks and dispatches refer
    // to it; it precedes everything else.
    fijar_hilo_principal();
    bool traspasada = false;
    // The single-instance claim comes first: a second copy ends before the
    // rest of it, the display included, is set up.
    if (auto hecho = iniciar_facilidades(traspasada); !hecho) return std::unexpected(hecho.error());
    // A handed-over copy exits with 0 without opening the display.
    if (traspasada) return 0;

    // gtk_init_check fails rather than exits when no display can be opened, so that case becomes
    // an error.
    if (!gtk_init_check(nullptr, nullptr)) return error("Anzeige kann nicht geöffnet werden");
    preferir_tema_oscuro();

    const auto& icono = configuracion_.iconos.ventana;
    // The icon is used only when the RGBA buffer matches its size exactly, e.g. 32 by 32 needs
    // 4096 bytes. Otherwise icono_ stays null, and crear_icono_bandeja later rejects the tray.
    if (icono.ancho > 0 && icono.alto > 0 && icono.rgba.size() == icono.ancho * icono.alto * 4u) {
        g_autoptr(GBytes) bytes = g_bytes_new(icono.rgba.data(), icono.rgba.size());
        // g_bytes_new copied the pixels; alpha is on, 8 bits per channel, and rows are ancho*4
        // bytes with no padding.
        icono_ = gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icono.ancho),
            static_cast<int>(icono.alto), static_cast<int>(icono.ancho * 4));
        gtk_window_set_default_icon(icono_);
    }

    bucle_ = g_main_loop_new(nullptr, FALSE);
    // The window is made in the loop's first idle turn, so it and the preparation step run inside
    // the running loop, where pedir_salida can quit it.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer datos) -> gboolean {
            static_cast<AplicacionGtk*>(datos)->primer_turno();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(bucle_);
    // The code is read before the facilities are released; the window and the web objects remain
    // until the destructor.
    const int codigo = codigo_salida_;
    liberar_facilidades();
    return codigo;
}

void AplicacionGtk::primer_turno() {
    // The window is built outside the lock and only moved in under it, so GTK work does not hold
    // m_ventana_.
    auto ventana = VentanaGtk::crear(*this);
    if (!ventana) fallo_preparacion("Hauptfenster", ventana.error());
    {
        std::lock_guard bloqueo(m_ventana_);
        ventana_ = std::move(*ventana);
    }
    // The preparation step runs after ventana_ is set, so it can find the window by its label.
    if (datos_.preparacion) {
        if (auto hecho = datos_.preparacion(*this); !hecho) {
            fallo_preparacion("Infobereich", hecho.error());
        }
    }
}

// Made once and cached; later calls return the same context, which this object owns. The data and
// cache folders end in the product identifier, e.g. .local/share/<identifier> under the home
// folder.
WebKitWebContext* AplicacionGtk::contexto_web() {
    if (contexto_ != nullptr) return contexto_;
    // The page's storage lives in the program's data folder.
    const auto& id = configuracion_.identidad.identificador;
    const auto datos = carpeta_xdg_o_temporal("XDG_DATA_HOME", ".local/share") / id;
    const auto cache = carpeta_xdg_o_temporal("XDG_CACHE_HOME", ".cache") / id;
    g_autoptr(WebKitWebsiteDataManager) gestor = webkit_website_data_manager_new(
        "base-data-directory", datos.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    contexto_ = webkit_web_context_new_with_website_data_manager(gestor);
    // Bundle requests under config::esquema_local go to al_pedir_archivo. The scheme is also
    // marked CORS-enabled in WebKit's security manager.
    const std::string esquema(config::esquema_local);
    webkit_web_context_register_uri_scheme(contexto_, esquema.c_str(),
                                           &AplicacionGtk::al_pedir_archivo, this, nullptr);
    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
    return contexto_;
}

// Also made once and cached. The bridge handler and script are added only when the configuration
// enables the bridge object; otherwise the manager stays empty.
WebKitUserContentManager* AplicacionGtk::contenido_usuario() {
    if (contenido_ != nullptr) return contenido_;
    contenido_ = webkit_user_content_manager_new();
    if (configuracion_.seguridad.objeto_puente) {
        // Page messages posted to the "drenvia" handler expect a reply, which al_mensaje gives.
        webkit_user_content_manager_register_script_message_handler_with_reply(contenido_,
                                                                               "drenvia", nullptr);
        g_signal_connect(contenido_, "script-message-with-reply-received::drenvia",
                         G_CALLBACK(&AplicacionGtk::al_mensaje), this);
        const std::string fuente(script_puente());
        // Only pages of the bundle's origin get the bridge object.
        const std::string paginas = std::string(config::origen_local) + "/*";
        const char* permitidas[] = {paginas.c_str(), nullptr};
        // Injected into the top frame only, before any of the page's own scripts run.
        g_autoptr(WebKitUserScript) guion = webkit_user_script_new(
            fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permitidas, nullptr);
        webkit_user_content_manager_add_script(contenido_, guion);
    }
    return contenido_;
}

// Serves a bundle file. The requesting view's current address gives the origin, with
// config::origen_local as the fallback. config::responder builds the body and headers, and any
// failure becomes a not-found error carrying its text.
void AplicacionGtk::al_pedir_archivo(WebKitURISchemeRequest* peticion, gpointer datos) {
    auto* self = static_cast<AplicacionGtk*>(datos);
    WebKitWebView* vista = webkit_uri_scheme_request_get_web_view(peticion);
    std::string origen = origen_de(vista != nullptr ? webkit_web_view_get_uri(vista) : nullptr);
    if (origen.empty()) origen = std::string(config::origen_local);
    auto respuesta = config::responder(self->configuracion_,
                                       webkit_uri_scheme_request_get_uri(peticion), origen);
    if (!respuesta) {
        g_autoptr(GError) fallo =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, respuesta.error().c_str());
        webkit_uri_scheme_request_finish_error(peticion, fallo);
        return;
    }
    const auto tamano = static_cast<gint64>(respuesta->cuerpo.size());
    // The body moves to the heap so GBytes can use it without a copy; the free function deletes it
    // when the last reference to the bytes goes.
    auto* cuerpo = new std::string(std::move(respuesta->cuerpo));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        cuerpo->data(), cuerpo->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        cuerpo);
    g_autoptr(GInputStream) flujo = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) r = webkit_uri_scheme_response_new(flujo, tamano);
    // Every served answer gets status 200. A Content-Type header, matched without regard to case,
    // also sets the response's content type.
    webkit_uri_scheme_response_set_status(r, 200, "OK");
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& c : respuesta->cabeceras) {
        soup_message_headers_append(cabeceras, c.nombre.c_str(), c.valor.c_str());
        if (g_ascii_strcasecmp(c.nombre.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(r, c.valor.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(r, cabeceras);
    webkit_uri_scheme_request_finish_with_response(peticion, r);
}

// Answers a bridge message. The origin comes from the main window's address, read under the lock.
// A non-string message stays an error, and any exception becomes an error reply. A success goes
// back as its JSON text in a string value.
gboolean AplicacionGtk::al_mensaje(WebKitUserContentManager*, JSCValue* mensaje,
                                   WebKitScriptMessageReply* respuesta, gpointer datos) {
    auto* self = static_cast<AplicacionGtk*>(datos);
    Resultado<nlohmann::json> resultado = error("Ungültige Nachricht");
    try {
        std::string origen;
        {
            std::lock_guard bloqueo(self->m_ventana_);
            if (self->ventana_) {
                origen = origen_de(webkit_web_view_get_uri(self->ventana_->vista()));
            }
        }
        if (jsc_value_is_string(mensaje)) {
            g_autofree char* texto = jsc_value_to_string(mensaje);
            resultado = self->llamada_pagina(texto, origen);
        }
    } catch (const std::exception& e) {
        resultado = error(e.what());
    }
    if (resultado) {
        const std::string json = resultado->dump();
        g_autoptr(JSCValue) valor =
            jsc_value_new_string(jsc_value_get_context(mensaje), json.c_str());
        webkit_script_message_reply_return_value(respuesta, valor);
    } else {
        webkit_script_message_reply_return_error_message(respuesta, resultado.error().c_str());
    }
    // TRUE tells WebKit the message was handled and the reply given here.
    return TRUE;
}

// Passes the registered facilities, null where a facility is not registered, and the shell's own
// commands to atender_llamada. Without a registered command handler, propios stays empty.
Resultado<nlohmann::json> AplicacionGtk::llamada_pagina(std::string_view mensaje,
                                                        std::string_view origen) {
    const Facilidades facilidades{notificaciones_.get(), inicio_sesion_.get()};
    ComandosPropios propios;
    if (datos_.comandos) {
        propios = [this](std::string_view comando, const nlohmann::json& argumentos) {
            return datos_.comandos(*this, comando, argumentos);
        };
    }
    return atender_llamada(configuracion_, mensaje, origen, facilidades, propios);
}

}  // namespace drenvia::plataforma::gtk
