#pragma once

#include <string>
#include <string_view>

// The host bridge between the page and the program.
namespace drenvia::plataforma {

// The bridge's answer to a command name that no handler takes.
inline std::string error_comando_no_encontrado(std::string_view comando) {
    return "Befehl " + std::string(comando) + " nicht gefunden";
}

}  // namespace drenvia::plataforma
