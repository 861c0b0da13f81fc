#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/resultado.h"
#include "plataforma/aplicacion.h"
#include "plataforma/puente.h"

namespace drenvia {

// The program's own host commands, called by the page through the host bridge
// object: the answer value, or the error's display text.  A name that is none
// of them is answered with the bridge's not-found error
// (`plataforma::error_comando_no_encontrado`).
Resultado<nlohmann::json> manejador_comandos(plataforma::Aplicacion& app, std::string_view comando,
                                             const nlohmann::json& argumentos);

}  // namespace drenvia
