#pragma once

#include <webkit2/webkit2.h>

namespace drenvia::plataforma::gtk {

// Tells the page in `vista`, for as long as the view lives, that the
// machine's network changed (an interface, an address or a route came or
// went), so that the page checks its link at once.  A burst of changes is
// told once.  Without a network monitor it says so on standard error and
// tells nothing.
void avisar_cambios_de_red(WebKitWebView* vista);

}  // namespace drenvia::plataforma::gtk
