#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace drenvia::plataforma::gtk {

// Hands `direccion` to the desktop's handler for its scheme (the user's
// browser), without waiting for it.  GIO's launch asks for GIO's shared
// session-bus connection before it starts anything; it is used while the
// program holds that connection open (bus_sesion.h), so it finds one at
// once.  Otherwise GIO would make a connection of its own and wait up to
// 25 s for a bus that may not answer: the handler is started directly.
void abrir_en_navegador(GtkWidget* ventana, const char* direccion);

// The command that starts `app` on one address, by the Exec rules of a
// desktop entry: the Exec value split as GIO splits it, each field code for
// files or addresses taking the address, %c the name, %k the entry's file,
// %i the icon option, %% a percent sign; the other codes are dropped, an
// argument that was only such a code with them.  Empty when the Exec value
// cannot be split.
std::vector<std::string> orden_navegador(GAppInfo* app, std::string_view direccion);

}  // namespace drenvia::plataforma::gtk
