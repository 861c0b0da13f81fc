/*
 * Turns one JSON message from the page into a command's answer. atender_llamada parses and checks
 * the message, then asks config::comprobar_llamada where the command may go. It hands the command
 * either to ejecutar_facilidad or to the program's own handler. ejecutar_facilidad matches names
 * only against facilities that are present. Bad JSON, a wrong argument type, a refused permission
 * or an unknown name all come back as error values.
 */
#include "plataforma/llamadas.h"

#include "config/paquete.h"
#include "config/permisos.h"
#include "plataforma/puente.h"

namespace drenvia::plataforma {

namespace {

// A text argument: missing is empty, any other type an error.
Resultado<std::string> texto(const nlohmann::json& argumentos, const char* clave) {
    // When the arguments are not an object, every text is empty: "argumentos": [] gives an empty
    // titulo and cuerpo.
    if (!argumentos.is_object() || !argumentos.contains(clave)) return std::string();
    if (!argumentos[clave].is_string()) return error(std::string(clave) + " ist kein Text");
    return argumentos[clave].get<std::string>();
}

}  // namespace

Resultado<nlohmann::json> ejecutar_facilidad(const Facilidades& facilidades,
                                             std::string_view comando,
                                             const nlohmann::json& argumentos) {
    namespace c = config::comandos;
    // A facility pointer may be null; its commands then fall through to the not-found error at the
    // end.
    if (auto* n = facilidades.notificaciones) {
        if (comando == c::notificar) {
            auto titulo = texto(argumentos, "titulo");
            if (!titulo) return std::unexpected(titulo.error());
            auto cuerpo = texto(argumentos, "cuerpo");
            if (!cuerpo) return std::unexpected(cuerpo.error());
            return nulo_o_error(n->notificar(*titulo, *cuerpo));
        }
        if (comando == c::permiso_concedido) return n->permiso_concedido();
        if (comando == c::pedir_permiso) return n->pedir_permiso();
    }
    if (auto* i = facilidades.inicio_sesion) {
        if (comando == c::autoarranque_activado) {
            auto activado = i->esta_activado();
            if (!activado) return std::unexpected(activado.error());
            // The bool becomes a JSON true or false.
            return *activado;
        }
        if (comando == c::autoarranque_activar) return nulo_o_error(i->activar());
        if (comando == c::autoarranque_desactivar) return nulo_o_error(i->desactivar());
    }
    return error(error_comando_no_encontrado(comando));
}

Resultado<nlohmann::json> atender_llamada(const config::ConfiguracionIntegrada& configuracion,
                                          std::string_view mensaje, std::string_view origen,
                                          const Facilidades& facilidades,
                                          const ComandosPropios& propios) {
    // With exceptions off, unparsable text yields a discarded value, which is not an object and so
    // is rejected below.
    const auto llamada = nlohmann::json::parse(mensaje, nullptr, false);
    if (!llamada.is_object() || !llamada.contains("comando") || !llamada["comando"].is_string()) {
        return error("Ungültige Nachricht");
    }
    const std::string comando = llamada["comando"].get<std::string>();
    // A missing key gives an empty object; a present one of another type is passed on, and texto()
    // treats it as no arguments.
    const nlohmann::json argumentos = llamada.value("argumentos", nlohmann::json::object());
    const std::string& etiqueta = configuracion.ventana.etiqueta;
    auto destino =
        config::comprobar_llamada(configuracion.permisos, {comando, origen, etiqueta, etiqueta});
    // A refused call returns the permission check's own error unchanged.
    if (!destino) return std::unexpected(destino.error());
    if (*destino == config::Destino::facilidad) {
        return ejecutar_facilidad(facilidades, comando, argumentos);
    }
    // The program's own commands answer only the bundle's pages.
    if (origen != config::origen_local) return error("Befehl " + comando + " ist nicht erlaubt");
    // An empty function gives not-found instead of a call on an empty std::function, which would
    // throw.
    if (!propios) return error(error_comando_no_encontrado(comando));
    return propios(comando, argumentos);
}

}  // namespace drenvia::plataforma
