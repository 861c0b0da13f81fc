#pragma once

#include <string_view>

namespace drenvia {

// The short scripts the shell evaluates in the page.  Each tests first that
// the page function exists, so that a page without it does nothing.
inline constexpr std::string_view guion_cerrar_alarma =
    "window.cerrarAlarma && window.cerrarAlarma()";
inline constexpr std::string_view guion_refrescar_resumen =
    "window.refrescarResumen && refrescarResumen()";
inline constexpr std::string_view guion_prueba_desde_bandeja =
    "window.pruebaDesdeBandeja && window.pruebaDesdeBandeja()";
inline constexpr std::string_view guion_red_cambiada = "window.redCambiada && window.redCambiada()";

}  // namespace drenvia
