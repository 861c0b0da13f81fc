#include "comandos.h"

namespace drenvia {

Resultado<nlohmann::json> manejador_comandos(plataforma::Aplicacion&, std::string_view comando,
                                             const nlohmann::json&) {
    return error(plataforma::error_comando_no_encontrado(comando));
}

}  // namespace drenvia
