#pragma once

#include <string>
#include <string_view>

// UTF-8 text helpers for file contents and paths, which arrive as bytes.
namespace drenvia::plataforma {

bool es_utf8_valido(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_con_reemplazo(std::string_view bytes);

// Valid UTF-8 text without the white space (Unicode White_Space) at both ends.
std::string_view sin_espacios_extremos(std::string_view texto);

}  // namespace drenvia::plataforma
