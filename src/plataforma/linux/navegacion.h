#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace drenvia::plataforma::gtk {

// What the main window does with a navigation request.
enum class Navegacion {
    cargar,     // the bundle's origin: loaded in the window
    navegador,  // a link or a new window to http or https: the user's browser
    rechazar    // anything else: refused, the page stays as it is
};

// The rule for every navigation of the main window: `ventana_nueva` for a
// request of a new window (window.open, a link with a target), `enlace` for a
// followed link; `direccion` is the requested address.
Navegacion decidir_navegacion(bool ventana_nueva, bool enlace, std::string_view direccion);

// How long a reloaded page must stay up before a death of its process counts
// as a new one (the pause starts again from nothing), and the longest pause.
inline constexpr std::chrono::minutes arriba_para_reiniciar_pausa{2};
inline constexpr std::chrono::milliseconds pausa_recarga_maxima{60000};

// The pause before the reload after a dead page process.  `anterior` is the
// pause before the last reload, none when the page has not been reloaded
// since the start; `arriba` is how long the page had been loaded (since its
// load finished) when its process ended.  At once the first time; while the
// process keeps dying, 1 s, then twice the last pause up to the longest.
std::chrono::milliseconds pausa_recarga(std::optional<std::chrono::milliseconds> anterior,
                                        std::chrono::milliseconds arriba);

}  // namespace drenvia::plataforma::gtk
