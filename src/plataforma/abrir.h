#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/resultado.h"

namespace drenvia::plataforma {

// Asks the system shell to open `programa` with the argument text
// `argumentos` (one text, with the Windows quoting rules), shown normally.
// Success means the program was started; the error carries the system's
// text.  On Linux there is no shell step of this kind: the program is
// started directly, its argument text split by the same rules, when it
// exists and is executable.
Resultado<> abrir_programa(const std::filesystem::path& programa, std::string_view argumentos);

// Splits an argument text by the Windows rules (the inverse of the quoting
// with which the updater builds an installer's command).
std::vector<std::string> partir_argumentos_windows(std::string_view texto);

// Replaces this process with a new process of the same program with
// `argumentos` (the program path first, as `argumentos_proceso` gives them).
// Returns only when that fails.
Resultado<> reiniciar_programa(const std::vector<std::string>& argumentos);

}  // namespace drenvia::plataforma
