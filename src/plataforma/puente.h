#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/resultado.h"

// The host bridge between the page and the program.
namespace drenvia::plataforma {

// The bridge's answer to a command name that no handler takes.
inline std::string error_comando_no_encontrado(std::string_view comando) {
    return "Befehl " + std::string(comando) + " nicht gefunden";
}

// The answer of a command that has no value: null on success, else its error.
inline Resultado<nlohmann::json> nulo_o_error(Resultado<> hecho) {
    if (!hecho) return std::unexpected(std::move(hecho.error()));
    return nlohmann::json(nullptr);
}

}  // namespace drenvia::plataforma
