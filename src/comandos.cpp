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

}  // namespace

Resultado<nlohmann::json> manejador_comandos(plataforma::Aplicacion& app, std::string_view comando,
                                             const nlohmann::json&) {
    if (comando == "ocultar_ventana") return plataforma::nulo_o_error(ocultar_ventana(app));
    if (comando == "version_escritorio")
        return nlohmann::json(app.configuracion().identidad.version);
    if (comando == "alarma_al_frente") return plataforma::nulo_o_error(alarma_al_frente(app));
    if (comando == "alarma_terminada") return plataforma::nulo_o_error(alarma_terminada(app));
    return error(plataforma::error_comando_no_encontrado(comando));
}

}  // namespace drenvia
