#include "plataforma/linux/navegador.h"

#include <gio/gdesktopappinfo.h>

#include <cstdio>

#include "config/resultado.h"
#include "plataforma/linux/bus_sesion.h"

namespace drenvia::plataforma::gtk {

namespace {

void lanzado(GObject*, GAsyncResult* r, gpointer) {
    g_autoptr(GError) fallo = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(r, &fallo))
        std::fprintf(stderr, "Adresse konnte nicht geöffnet werden: %s\n", fallo->message);
}

// The desktop's handler for the address's scheme, started as its entry
// says, in the launch context's environment (its display).
Resultado<> iniciar_directo(GAppLaunchContext* contexto, const char* direccion) {
    g_autofree char* esquema = g_uri_parse_scheme(direccion);
    g_autoptr(GAppInfo) app =
        esquema != nullptr ? g_app_info_get_default_for_uri_scheme(esquema) : nullptr;
    if (app == nullptr) return error("kein Programm für diese Adresse");
    auto orden = orden_navegador(app, direccion);
    if (orden.empty()) return error("Befehl des Programms unlesbar");
    std::vector<char*> argv;
    for (auto& parte : orden) argv.push_back(parte.data());
    argv.push_back(nullptr);
    g_auto(GStrv) entorno = g_app_launch_context_get_environment(contexto);
    if (g_autofree char* pantalla = g_app_launch_context_get_display(contexto, app, nullptr))
        entorno = g_environ_setenv(entorno, "DISPLAY", pantalla, TRUE);
    g_autofree char* carpeta = G_IS_DESKTOP_APP_INFO(app)
                                   ? g_desktop_app_info_get_string(G_DESKTOP_APP_INFO(app), "Path")
                                   : nullptr;
    g_autoptr(GError) fallo = nullptr;
    if (!g_spawn_async(carpeta != nullptr && *carpeta != '\0' ? carpeta : nullptr, argv.data(),
                       entorno, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &fallo))
        return error(fallo->message);
    return {};
}

}  // namespace

std::vector<std::string> orden_navegador(GAppInfo* app, std::string_view direccion) {
    const char* exec = g_app_info_get_commandline(app);
    int n = 0;
    g_auto(GStrv) partes = nullptr;
    if (exec == nullptr || !g_shell_parse_argv(exec, &n, &partes, nullptr)) return {};
    GIcon* icono = g_app_info_get_icon(app);
    g_autofree char* nombre_icono = icono != nullptr ? g_icon_to_string(icono) : nullptr;
    const char* entrada = G_IS_DESKTOP_APP_INFO(app)
                              ? g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app))
                              : nullptr;
    std::vector<std::string> orden;
    for (int i = 0; i < n; ++i) {
        const std::string_view parte = partes[i];
        if (parte == "%i") {
            if (nombre_icono != nullptr) orden.insert(orden.end(), {"--icon", nombre_icono});
            continue;
        }
        std::string x;
        bool solo_codigos = !parte.empty();
        for (std::size_t j = 0; j < parte.size(); ++j) {
            if (parte[j] != '%' || j + 1 == parte.size()) {
                x += parte[j];
                solo_codigos = false;
                continue;
            }
            switch (parte[++j]) {
                case 'u':
                case 'U':
                case 'f':
                case 'F':
                    x += direccion;
                    break;
                case 'c':
                    x += g_app_info_get_name(app);
                    break;
                case 'k':
                    if (entrada != nullptr) x += entrada;
                    break;
                case '%':
                    x += '%';
                    solo_codigos = false;
                    break;
                default:
                    break;
            }
        }
        if (!x.empty() || !solo_codigos) orden.push_back(std::move(x));
    }
    return orden;
}

void abrir_en_navegador(GtkWidget* ventana, const char* direccion) {
    g_autoptr(GdkAppLaunchContext) contexto =
        gdk_display_get_app_launch_context(gtk_widget_get_display(ventana));
    if (bus_sesion::compartida() != nullptr) {
        g_app_info_launch_default_for_uri_async(direccion, G_APP_LAUNCH_CONTEXT(contexto), nullptr,
                                                lanzado, nullptr);
        return;
    }
    if (auto r = iniciar_directo(G_APP_LAUNCH_CONTEXT(contexto), direccion); !r)
        std::fprintf(stderr, "Adresse konnte nicht geöffnet werden: %s\n", r.error().c_str());
}

}  // namespace drenvia::plataforma::gtk
