#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Start at login.  The Windows form keeps a string value in the current
// user's Run key and a binary approval value under StartupApproved\Run; both
// formats are plain functions here so that every layer shares them.  The
// Linux layer keeps an XDG autostart entry with the same meaning.
namespace drenvia::plataforma {

// The Run value: the executable's full path in double quotes, then each launch
// argument after one blank.
std::string valor_run(const std::filesystem::path& ejecutable,
                      const std::vector<std::string>& argumentos);

// The approval value that enabling writes: 12 bytes, 02 then eleven 00.
std::array<std::uint8_t, 12> aprobacion_activada();

// Whether the approval value lets the entry run: missing, shorter than 8
// bytes, or its last 8 bytes all zero.
bool aprobacion_permite(const std::optional<std::span<const std::uint8_t>>& valor);

}  // namespace drenvia::plataforma
