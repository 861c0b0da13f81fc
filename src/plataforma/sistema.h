#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the program asks of the operating system outside any window: its
// folders, the clock and its own command line.  Each platform layer defines
// these functions.
namespace drenvia::plataforma {

// The current user's roaming application-data folder, or nothing when it
// cannot be resolved.  Linux: $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> carpeta_datos_itinerantes();

// The temporary folder of the process.  Linux: $TMPDIR, else /tmp.
std::filesystem::path carpeta_temporal();

// The system time as 100-nanosecond intervals since 1601-01-01 UTC (the
// Windows file time); 0 when the clock stands before 1601.
std::uint64_t hora_sistema_filetime();

// The process's arguments, the program path first.
std::vector<std::string> argumentos_proceso();

}  // namespace drenvia::plataforma
