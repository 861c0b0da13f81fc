/*
 * Writes, removes and checks an XDG autostart desktop entry that starts the program at login.
 * orden builds the Exec text with argumento_exec: the executable is always quoted, and each
 * argument only when it is empty or holds a character in the listed set. activar saves a key file
 * with that text at ruta, and esta_activado reads the same file back.
 */
#include "plataforma/linux/inicio_sesion_xdg.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace drenvia::plataforma::gtk {

namespace {

// Quoting of an Exec argument: inside double quotes '"', '`', '$' and '\'
// are escaped with a backslash; '%' is doubled, since it starts a field code.
std::string argumento_exec(std::string_view texto, bool comillas) {
    // With quotes, a$b comes out as "a\$b"; 50% comes out as 50%% whether or not it is quoted.
    std::string salida = comillas ? "\"" : "";
    for (const char c : texto) {
        if (c == '%') {
            salida += "%%";
            continue;
        }
        if (comillas && (c == '"' || c == '`' || c == '$' || c == '\\')) salida += '\\';
        salida += c;
    }
    if (comillas) salida += '"';
    return salida;
}

}  // namespace

InicioSesionXdg::InicioSesionXdg(std::filesystem::path carpeta_autostart, std::string nombre,
                                 std::filesystem::path ejecutable,
                                 std::vector<std::string> argumentos)
    : carpeta_(std::move(carpeta_autostart)),
      nombre_(std::move(nombre)),
      ejecutable_(std::move(ejecutable)),
      argumentos_(std::move(argumentos)) {}

std::filesystem::path InicioSesionXdg::ruta() const {
    return carpeta_ / (nombre_ + ".desktop");
}

std::string InicioSesionXdg::orden() const {
    // The Run value's text; the desktop entry's escapes apply only to
    // characters that need them, so an ordinary path reads the same.
    std::string texto = argumento_exec(ejecutable_.string(), true);
    for (const auto& a : argumentos_) {
        texto += ' ';
        // An empty argument is quoted as "" so it still counts as an argument.
        const bool comillas =
            a.empty() || a.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
        texto += argumento_exec(a, comillas);
    }
    return texto;
}

Resultado<> InicioSesionXdg::activar() const {
    if (ejecutable_.string().find_first_of("\n\r") != std::string::npos) {
        return error("Programmpfad mit Zeilenumbruch: " + ejecutable_.string());
    }
    std::error_code ec;
    // A failure here is not answered by itself; saving then fails and its message is answered
    // instead.
    std::filesystem::create_directories(carpeta_, ec);
    g_autoptr(GKeyFile) entrada = g_key_file_new();
    const char* g = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entrada, g, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
    g_key_file_set_string(entrada, g, G_KEY_FILE_DESKTOP_KEY_VERSION, "1.0");
    g_key_file_set_string(entrada, g, G_KEY_FILE_DESKTOP_KEY_NAME, nombre_.c_str());
    g_key_file_set_string(entrada, g, G_KEY_FILE_DESKTOP_KEY_EXEC, orden().c_str());
    g_key_file_set_boolean(entrada, g, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_autoptr(GError) fallo = nullptr;
    // Saving replaces the whole file, so an entry written earlier, including any Hidden or X-GNOME
    // keys in it, is rewritten with only these five keys.
    if (!g_key_file_save_to_file(entrada, ruta().c_str(), &fallo)) {
        return error(fallo->message);
    }
    return {};
}

Resultado<> InicioSesionXdg::desactivar() const {
    // The answer reads like "No such file or directory (os error 2)" when there is no entry.
    if (::unlink(ruta().c_str()) != 0) {
        return error(std::generic_category().message(errno) + " (os error " +
                     std::to_string(errno) + ")");
    }
    return {};
}

Resultado<bool> InicioSesionXdg::esta_activado() const {
    g_autoptr(GKeyFile) entrada = g_key_file_new();
    g_autoptr(GError) fallo = nullptr;
    if (!g_key_file_load_from_file(entrada, ruta().c_str(), G_KEY_FILE_NONE, &fallo)) {
        return false;  // no entry, or not one that the session would start
    }
    const char* g = G_KEY_FILE_DESKTOP_GROUP;
    g_autofree char* exec = g_key_file_get_string(entrada, g, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    if (exec == nullptr) return false;
    // True only when the key is there, reads as a boolean and equals valor; a missing or
    // unreadable key leaves the entry switched on.
    const auto marca = [&](const char* clave, bool valor) {
        g_autoptr(GError) e = nullptr;
        const gboolean b = g_key_file_get_boolean(entrada, g, clave, &e);
        return e == nullptr && static_cast<bool>(b) == valor;
    };
    // For example, Hidden=false with no GNOME key answers true.
    return !marca(G_KEY_FILE_DESKTOP_KEY_HIDDEN, true) &&
           !marca("X-GNOME-Autostart-enabled", false);
}

}  // namespace drenvia::plataforma::gtk
