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

// The fragments of the page's address at its reload after a dead page
// process.  The page takes up what it kept for such a reload; with the second
// one, the alarm that was on screen at the death has ended meanwhile, and the
// page takes no alarm up.
inline constexpr std::string_view fragmento_reanudar = "#reanudar";
inline constexpr std::string_view fragmento_reanudar_cerrada = "#reanudar-cerrada";

}  // namespace drenvia
