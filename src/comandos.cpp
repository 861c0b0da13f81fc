#include "comandos.h"

#include "alarma_ventana.h"
#include "ventana_principal.h"

namespace drenvia {

namespace {

Resultado<> ocultar_ventana(plataforma::Aplicacion& app) {
    plataforma::Ventana* ventana = ventana_principal(app);
    if (!ventana) return error(std::string(error_fenster_fehlt));
    return ventana->ocultar();
}

// Whether an alarm call says that it takes an alarm up again after a reload
// of the dead page process: `{"reanudada": true}`.
bool reanudada(const nlohmann::json& argumentos) {
    if (!argumentos.is_object()) return false;
    auto it = argumentos.find("reanudada");
    return it != argumentos.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Resultado<nlohmann::json> manejador_comandos(plataforma::Aplicacion& app, std::string_view comando,
                                             const nlohmann::json& argumentos) {
    if (comando == "ocultar_ventana") return plataforma::nulo_o_error(ocultar_ventana(app));
    if (comando == "version_escritorio")
        return nlohmann::json(app.configuracion().identidad.version);
    if (comando == "alarma_al_frente")
        return plataforma::nulo_o_error(alarma_al_frente(app, reanudada(argumentos)));
    if (comando == "alarma_terminada") return plataforma::nulo_o_error(alarma_terminada(app));
    return error(plataforma::error_comando_no_encontrado(comando));
}

}  // namespace drenvia
