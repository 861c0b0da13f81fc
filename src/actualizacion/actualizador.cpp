/*
 * Links the update steps. crear parses the program's own version. comprobar asks the endpoint and
 * judges its answer against that version. descargar_e_instalar fetches the chosen package, checks
 * its signature against the configured key and passes it to the installer start.
 */
#include "actualizacion/actualizador.h"

#include "actualizacion/firma.h"

namespace drenvia::actualizacion {

Resultado<Actualizador> Actualizador::crear(const Ajustes& ajustes) {
    auto actual = leer_version(ajustes.version);
    if (!actual) return error("Updater: eigene Version: " + actual.error());
    return Actualizador(ajustes, std::move(*actual));
}

Resultado<std::optional<Actualizacion>> Actualizador::comprobar() const {
    // The address template is filled with the version text exactly as it appears in the settings,
    // not with the parsed form.
    auto direccion = rellenar_punto_final(ajustes_.endpoint, {.version_actual = ajustes_.version});
    if (!direccion) return error("Update-Endpunkt: " + direccion.error());
    auto respuesta = obtener(*direccion, "application/json", agente_usuario(ajustes_.version));
    if (!respuesta) return error(respuesta.error());
    auto cuerpo = std::string_view(reinterpret_cast<const char*>(respuesta->cuerpo.data()),
                                   respuesta->cuerpo.size());
    auto resultado = evaluar_respuesta(respuesta->estado, cuerpo, actual_);
    // The address test runs only for a check that succeeded and found an update; a relative
    // package address is refused here, before any download.
    if (resultado && *resultado && !es_direccion_absoluta((*resultado)->url))
        return error("Release-Manifest: ungültige Paketadresse \"" + (*resultado)->url + "\"");
    return resultado;
}

Resultado<> Actualizador::descargar_e_instalar(const Actualizacion& actualizacion,
                                               const Progreso& progreso,
                                               const std::function<void()>& descarga_terminada,
                                               const Instalacion& instalacion) const {
    auto respuesta = obtener(actualizacion.url, "application/octet-stream",
                             agente_usuario(ajustes_.version), progreso);
    if (!respuesta) return error("Download fehlgeschlagen: " + respuesta.error());
    if (respuesta->estado < 200 || respuesta->estado > 299)
        return error("Download fehlgeschlagen: HTTP-Status " + std::to_string(respuesta->estado));
    // This call comes once the whole package is in memory and before the signature check, so it
    // also runs for a package that then fails verification.
    descarga_terminada();
    if (auto r = verificar_firma(respuesta->cuerpo, actualizacion.firma, ajustes_.clave); !r)
        return r;
    return iniciar_instalador(respuesta->cuerpo, instalacion);
}

}  // namespace drenvia::actualizacion
