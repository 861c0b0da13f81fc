#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The single-instance hand-over: a second copy of the program sends the
// running copy its working folder and arguments, then ends.  The message is
// the same on every platform (on Windows it is the data of a WM_COPYDATA).
namespace drenvia::plataforma {

// The message's tag (the dwData of WM_COPYDATA).
inline constexpr std::uint32_t etiqueta_traspaso = 1542;

// Messages longer than this are not read.
inline constexpr std::size_t tamano_maximo_traspaso = 1 << 20;

struct Traspaso {
    std::string carpeta;                  // the second copy's working folder
    std::vector<std::string> argumentos;  // its arguments, the program path first
};

// The message text: the working folder, then "|" before each argument, closed
// by one NUL byte.
std::string texto_traspaso(std::string_view carpeta, const std::vector<std::string>& argumentos);

// Reads a received message: only the tag 1542, only up to its NUL byte and
// never beyond the data; no NUL, invalid UTF-8 or an oversized message is
// nothing.
std::optional<Traspaso> leer_traspaso(std::uint32_t etiqueta, std::string_view datos);

}  // namespace drenvia::plataforma
