#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/configuracion.h"

// The window-state file: one word, "visible" or "oculta", that carries the
// main window's visibility across the restart an update install causes.
namespace drenvia {

// The path of the window-state file for the given folders: "estado_ventana" in
// the program's folder `identificador` under the roaming application data
// (created when missing), or "drenvia_estado_ventana" in the temporary folder
// when that folder cannot be resolved or used as a folder.  Never fails.
std::filesystem::path ruta_estado_ventana_en(
    const std::optional<std::filesystem::path>& datos_itinerantes,
    const std::filesystem::path& temporal, std::string_view identificador);

// The path of the window-state file of this user and of the program that
// `configuracion` identifies.
std::filesystem::path ruta_estado_ventana(const config::ConfiguracionIntegrada& configuracion);

// Reads the whole file as UTF-8 text.  On failure, the short lower-case
// description of the failure's kind: "entity not found", "permission denied",
// "invalid data" or "uncategorized error".
std::expected<std::string, std::string> leer_estado_ventana(const std::filesystem::path& ruta);

}  // namespace drenvia
