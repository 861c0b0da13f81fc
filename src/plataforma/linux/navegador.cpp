#include "plataforma/linux/navegador.h"

#include <gio/gdesktopappinfo.h>

#include <cstdio>
#include <optional>

#include "config/resultado.h"
#include "plataforma/linux/bus_sesion.h"

namespace drenvia::plataforma::gtk {

namespace {

// The local path of a file address, as GIO's local file system reads it (a
// fragment left out, a host ignored); none for any other address.
std::optional<std::string> ruta_local(std::string_view direccion) {
    const std::string sin_fragmento(direccion.substr(0, direccion.find('#')));
    g_autofree char* ruta = g_filename_from_uri(sin_fragmento.c_str(), nullptr, nullptr);
    if (ruta == nullptr) return std::nullopt;
    return ruta;
}

// What the field code `codigo` for files or addresses makes of `direccion`,
// if anything: %u and %U the local path of a file address (unless the entry
// says X-GIO-NoFuse or the address has a fragment), else the address; %f and
// %F only a local path; the deprecated %d and %n its folder and its name.
std::optional<std::string> valor_del_codigo(char codigo, std::string_view direccion,
                                            bool sin_ruta) {
    auto ruta = ruta_local(direccion);
    switch (codigo) {
        case 'u':
        case 'U':
            if (ruta && !sin_ruta && direccion.find('#') == direccion.npos) return ruta;
            return std::string(direccion);
        case 'f':
        case 'F':
            return ruta;
        default:
            break;
    }
    if (!ruta) return std::nullopt;
    g_autofree char* parte = codigo == 'd' || codigo == 'D' ? g_path_get_dirname(ruta->c_str())
                                                            : g_path_get_basename(ruta->c_str());
    return parte;
}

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
    if (exec == nullptr) return {};
    GDesktopAppInfo* entrada = G_IS_DESKTOP_APP_INFO(app) ? G_DESKTOP_APP_INFO(app) : nullptr;
    const bool sin_ruta =
        entrada != nullptr && g_desktop_app_info_get_boolean(entrada, "X-GIO-NoFuse");
    GIcon* icono = g_app_info_get_icon(app);
    g_autofree char* nombre_icono = icono != nullptr ? g_icon_to_string(icono) : nullptr;
    const char* archivo = entrada != nullptr ? g_desktop_app_info_get_filename(entrada) : nullptr;
    // The codes are replaced in the text, each value quoted for the shell,
    // and the result is split into arguments by the shell's rules, as GIO
    // does: a code inside a word adds to that word.
    std::string linea;
    bool tomada = false;
    const auto citar = [&linea](const char* valor) {
        if (valor == nullptr) return;
        g_autofree char* citado = g_shell_quote(valor);
        linea += citado;
    };
    const auto citar_valor = [&](const std::optional<std::string>& valor) {
        if (valor) citar(valor->c_str());
    };
    for (const char* p = exec; *p != '\0'; ++p) {
        if (p[0] != '%' || p[1] == '\0') {
            linea += *p;
            continue;
        }
        switch (const char codigo = *++p) {
            case 'u':
            case 'U':
            case 'f':
            case 'F':
            case 'd':
            case 'D':
            case 'n':
            case 'N':
                if (!tomada) citar_valor(valor_del_codigo(codigo, direccion, sin_ruta));
                tomada = true;
                break;
            case 'i':
                if (nombre_icono != nullptr) {
                    linea += "--icon ";
                    citar(nombre_icono);
                }
                break;
            case 'c':
                citar(g_app_info_get_name(app));
                break;
            case 'k':
                citar(archivo);
                break;
            case '%':
                linea += '%';
                break;
            default:  // %v, %m and unknown codes: nothing
                break;
        }
    }
    // No code took the address: it goes last, as %f takes it.
    if (!tomada) {
        linea += ' ';
        citar_valor(valor_del_codigo('f', direccion, sin_ruta));
    }
    int n = 0;
    g_auto(GStrv) partes = nullptr;
    if (!g_shell_parse_argv(linea.c_str(), &n, &partes, nullptr)) return {};
    return {partes, partes + n};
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
