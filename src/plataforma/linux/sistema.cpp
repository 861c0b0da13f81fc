/*
 * Resolves the program's folders, the wall clock and its own command line on Linux from
 * environment variables, the user database, clock_gettime and /proc. The folder lookups share one
 * rule: a variable counts only when it is set and not empty, and carpeta_xdg also requires an
 * absolute value. When no home folder can be found, the answer is nothing rather than a guess.
 */
#include "plataforma/sistema.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "plataforma/linux/xdg.h"

namespace drenvia::plataforma {

namespace {

// A variable that is set and not empty.
std::optional<std::filesystem::path> variable_ruta(const char* nombre) {
    const char* valor = std::getenv(nombre);
    if (valor == nullptr || *valor == '\0') return std::nullopt;
    return std::filesystem::path(valor);
}

std::optional<std::filesystem::path> carpeta_personal() {
    if (auto home = variable_ruta("HOME")) return home;
    // Reached only when HOME is unset or empty; a missing user entry or a null pw_dir gives
    // nothing.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return std::filesystem::path(pw->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

namespace gtk {

std::optional<std::filesystem::path> carpeta_xdg(const char* variable, const char* predeterminada) {
    // A relative value falls through: XDG_CONFIG_HOME=cfg yields $HOME/.config, not cfg.
    if (auto xdg = variable_ruta(variable); xdg && xdg->is_absolute()) return xdg;
    if (auto home = carpeta_personal()) return *home / predeterminada;
    return std::nullopt;
}

}  // namespace gtk

std::optional<std::filesystem::path> carpeta_datos_itinerantes() {
    return gtk::carpeta_xdg("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path carpeta_temporal() {
    // Unlike carpeta_xdg, a relative TMPDIR is taken as it stands.
    if (auto tmp = variable_ruta("TMPDIR")) return *tmp;
    return "/tmp";
}

std::uint64_t hora_sistema_filetime() {
    constexpr std::int64_t segundos_1601_a_1970 = 11644473600;
    timespec ahora{};
    clock_gettime(CLOCK_REALTIME, &ahora);
    // At the Unix epoch, tv_sec 0 gives 11644473600 seconds, times 10'000'000 is
    // 116444736000000000.
    const std::int64_t segundos = static_cast<std::int64_t>(ahora.tv_sec) + segundos_1601_a_1970;
    if (segundos < 0) return 0;
    // Precision below 100 ns is dropped by the integer division.
    return static_cast<std::uint64_t>(segundos) * 10'000'000u +
           static_cast<std::uint64_t>(ahora.tv_nsec / 100);
}

std::vector<std::string> argumentos_proceso() {
    std::ifstream archivo("/proc/self/cmdline", std::ios::binary);
    const std::string todo((std::istreambuf_iterator<char>(archivo)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> argumentos;
    std::string::size_type inicio = 0;
    // Each argument ends with a NUL, so "a\0b\0" gives "a" and "b" with no empty one after; an
    // inner "\0\0" gives an empty argument, and a file that cannot be read gives no arguments.
    while (inicio < todo.size()) {
        auto fin = todo.find('\0', inicio);
        if (fin == std::string::npos) fin = todo.size();
        argumentos.emplace_back(todo.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    return argumentos;
}

}  // namespace drenvia::plataforma
