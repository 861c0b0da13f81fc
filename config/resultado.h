#pragma once

#include <expected>
#include <string>

namespace drenvia {

// An operation answers success or an error with its display text.
template <class T = void>
using Resultado = std::expected<T, std::string>;

inline std::unexpected<std::string> error(std::string texto) {
    return std::unexpected<std::string>(std::move(texto));
}

}  // namespace drenvia
