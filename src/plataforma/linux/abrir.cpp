/*
 * Starts programs and restarts the current one on Linux. A launch command line in Windows form is
 * split into arguments, put after the program path, turned into a null-ended argv and handed to
 * posix_spawn with the current environment; the child is not waited for. reiniciar_programa
 * instead replaces the running process image through /proc/self/exe.
 */
#include "plataforma/abrir.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace drenvia::plataforma {

namespace {

// The pointers point into the strings of partes, so partes must stay alive and unresized while
// argv is used.
std::vector<char*> como_argv(std::vector<std::string>& partes) {
    std::vector<char*> argv;
    for (auto& p : partes) argv.push_back(p.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

// Blanks and tabs outside quotes separate arguments, and runs of them collapse; for example `a "b
// c" ""` gives a, b c and one empty argument.
std::vector<std::string> partir_argumentos_windows(std::string_view texto) {
    std::vector<std::string> salida;
    std::size_t i = 0;
    while (true) {
        while (i < texto.size() && (texto[i] == ' ' || texto[i] == '\t')) ++i;
        if (i >= texto.size()) break;
        std::string actual;
        bool entre_comillas = false;
        while (i < texto.size() && (entre_comillas || (texto[i] != ' ' && texto[i] != '\t'))) {
            if (texto[i] == '\\') {
                std::size_t barras = 0;
                while (i < texto.size() && texto[i] == '\\') ++barras, ++i;
                if (i < texto.size() && texto[i] == '"') {
                    // 2n backslashes + quote: n backslashes and a quote mark;
                    // 2n+1: n backslashes and a literal quote.
                    actual.append(barras / 2, '\\');
                    // Three backslashes then a quote give one backslash and a literal quote. Two
                    // backslashes then a quote give one backslash, and the quote is left for the
                    // next pass to toggle quoting.
                    if (barras % 2 == 1) {
                        actual += '"';
                        ++i;
                    }
                } else {
                    actual.append(barras, '\\');
                }
            } else if (texto[i] == '"') {
                // a doubled quote inside quotes is one literal quote
                if (entre_comillas && i + 1 < texto.size() && texto[i + 1] == '"') {
                    actual += '"';
                    i += 2;
                } else {
                    entre_comillas = !entre_comillas;
                    ++i;
                }
            } else {
                actual += texto[i++];
            }
        }
        salida.push_back(std::move(actual));
    }
    return salida;
}

// Checks that the path exists, is a regular file and is executable before spawning, so each of
// these cases gets its own error text.
Resultado<> abrir_programa(const std::filesystem::path& programa, std::string_view argumentos) {
    struct stat info {};
    if (::stat(programa.c_str(), &info) != 0)
        return error(programa.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return error(programa.string() + ": keine ausführbare Datei");
    if (::access(programa.c_str(), X_OK) != 0)
        return error(programa.string() + ": " + std::strerror(errno));

    // argv[0] is the program path itself, followed by the split arguments.
    std::vector<std::string> partes{programa.string()};
    for (auto& a : partir_argumentos_windows(argumentos)) partes.push_back(std::move(a));
    auto argv = como_argv(partes);
    pid_t hijo = 0;
    if (int e = ::posix_spawn(&hijo, programa.c_str(), nullptr, nullptr, argv.data(), environ);
        e != 0)
        return error(programa.string() + ": " + std::strerror(e));
    return {};
}

// On success execv never returns, so reaching the last line means it failed. argumentos[0] becomes
// the new process's argv[0].
Resultado<> reiniciar_programa(const std::vector<std::string>& argumentos) {
    if (argumentos.empty()) return error("Neustart: Befehlszeile unbekannt");
    std::vector<std::string> partes = argumentos;
    auto argv = como_argv(partes);
    ::execv("/proc/self/exe", argv.data());
    return error(std::string("Neustart fehlgeschlagen: ") + std::strerror(errno));
}

}  // namespace drenvia::plataforma
