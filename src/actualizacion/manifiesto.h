#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/resultado.h"
#include "config/version_semantica.h"

namespace drenvia::actualizacion {

// What a check hands on when the service offers a newer version.
struct Actualizacion {
    std::string version;  // normalised, without a leading "v"
    std::string url;      // the package address
    std::string firma;    // Base64 of the minisign signature file
};

// The platform keys of this build, in the order they are tried.
inline constexpr std::string_view claves_plataforma[] = {"windows-x86_64-nsis", "windows-x86_64"};

// True for an RFC 3339 date and time ("2026-12-15T17:14:46.5+01:00").
bool es_fecha_rfc3339(std::string_view texto);

// Evaluates the answer to a check: 204 means no update; any other status
// from 200 to 299 must carry the release manifest.  An update is returned
// when the manifest's version is greater than `actual`.
Resultado<std::optional<Actualizacion>> evaluar_respuesta(long estado, std::string_view cuerpo,
                                                          const VersionSemantica& actual);

}  // namespace drenvia::actualizacion
