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
// desktop entry as GIO's launch applies them.  The first field code for
// files or addresses takes the address, the later ones nothing: %u and %U the
// address (a file address as its local path, unless the entry sets
// X-GIO-NoFuse or the address has a fragment), %f and %F the local path of a
// file address and nothing for another address, the deprecated %d and %n the
// path's folder and name.  With no such code the address goes last, as %f
// takes it: a web address then goes nowhere, as with GIO.  %i gives the
// icon option, %c the name, %k the entry's file, %% a percent sign; %v, %m
// and unknown codes give nothing.  The values are put into the Exec value
// quoted, and the whole is split into arguments as GIO splits it.  Empty when
// it cannot be split.
std::vector<std::string> orden_navegador(GAppInfo* app, std::string_view direccion);

}  // namespace drenvia::plataforma::gtk
