#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "config/configuracion.h"
#include "config/resultado.h"
#include "plataforma/facilidades.h"

// A call of the page's bridge to the host: parsing it, the permission check,
// and the routing to a facility or to the program's own commands.  The same
// for every platform layer.
namespace drenvia::plataforma {

using ComandosPropios =
    std::function<Resultado<nlohmann::json>(std::string_view comando, const nlohmann::json&)>;

// One facility command that passed the permission check.  A granted command
// that no facility here implements answers the not-found error.
Resultado<nlohmann::json> ejecutar_facilidad(const Facilidades& facilidades,
                                             std::string_view comando,
                                             const nlohmann::json& argumentos);

// One call of the page's bridge: `mensaje` is the JSON text
// {"comando": name, "argumentos": {...}} sent by the page of `origen` in the
// main window.  Facility commands pass the permission table first; the
// program's own commands go to `propios`.
Resultado<nlohmann::json> atender_llamada(const config::ConfiguracionIntegrada& configuracion,
                                          std::string_view mensaje, std::string_view origen,
                                          const Facilidades& facilidades,
                                          const ComandosPropios& propios);

}  // namespace drenvia::plataforma
