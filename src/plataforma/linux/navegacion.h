#pragma once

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

}  // namespace drenvia::plataforma::gtk
