#pragma once

#include <functional>
#include <optional>
#include <string>

#include "actualizacion/instalador.h"
#include "actualizacion/intercambio.h"
#include "actualizacion/manifiesto.h"
#include "config/resultado.h"
#include "config/version_semantica.h"

namespace drenvia::actualizacion {

// The updater settings of the configuration record, and the program's
// version that the check sends.
struct Ajustes {
    std::string endpoint;  // address template with the placeholders
    std::string clave;     // Base64 of the minisign public-key file
    std::string version;   // "1.0.7"
};

// The updater facility: one per pass, built from the settings.
class Actualizador {
  public:
    // Fails when the program's version text does not parse.
    static Resultado<Actualizador> crear(const Ajustes& ajustes);

    // Asks the endpoint; no update, an update, or the error of the step that
    // failed (address, transport, status, manifest, platform entry).
    Resultado<std::optional<Actualizacion>> comprobar() const;

    // Downloads the package into memory, calls `descarga_terminada`, verifies
    // the signature and starts the installer (which ends the process).
    Resultado<> descargar_e_instalar(const Actualizacion& actualizacion, const Progreso& progreso,
                                     const std::function<void()>& descarga_terminada,
                                     const Instalacion& instalacion) const;

  private:
    Actualizador(Ajustes ajustes, VersionSemantica actual)
        : ajustes_(std::move(ajustes)), actual_(std::move(actual)) {}
    Ajustes ajustes_;
    VersionSemantica actual_;
};

}  // namespace drenvia::actualizacion
