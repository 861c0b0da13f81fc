#pragma once

#include <string_view>

namespace drenvia {

// The short scripts the shell evaluates in the page.  Each tests first that
// the page function exists, so that a page without it does nothing.
inline constexpr std::string_view kLlamadaCerrarAlarma =
    "window.cerrarAlarma && window.cerrarAlarma()";
inline constexpr std::string_view kLlamadaRefrescarResumen =
    "window.refrescarResumen && refrescarResumen()";
inline constexpr std::string_view kLlamadaPruebaDesdeBandeja =
    "window.pruebaDesdeBandeja && window.pruebaDesdeBandeja()";

}  // namespace drenvia
