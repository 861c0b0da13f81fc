#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "config/resultado.h"

namespace drenvia::actualizacion {

// Opens `ruta` for writing with the extra open flags `banderas` (O_CREAT,
// O_TRUNC, O_EXCL ...), writes every byte (an interrupted write is
// repeated) and closes it.  The error names the path and the system's text.
Resultado<> escribir_archivo(const std::filesystem::path& ruta, std::string_view datos,
                             int banderas, mode_t modo);

}  // namespace drenvia::actualizacion
