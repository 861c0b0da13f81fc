#pragma once

#include <gio/gio.h>

#include <functional>

// The process's shared session-bus connection: the one GIO hands every user
// of g_bus_get in the process (the notifications, the desktop's launch of a
// browser, the web engine).  GIO ends a process whose shared connection
// closes unless the connection's exit-on-close is switched off; here it is
// switched off in the thread that connects, before anyone else can use the
// connection, and the connection is held for the program's life, so every
// later g_bus_get in the process gets this very connection and a bus that
// goes away never ends the program.  A connection that has closed stays held
// until the next connection attempt (GIO hands it out again as long as
// anyone holds it), so no user in between makes one with exit-on-close on.
//
// Main thread only; nothing here waits on the bus.
namespace drenvia::plataforma::gtk::bus_sesion {

// The connection when it is open, otherwise nullptr.  Not a new reference.
GDBusConnection* abierta();

// Whether the bus is known to be gone: the last connection attempt failed or
// the connection has closed.  False again once a connection is open.
bool perdido();

// Calls listo once: with the open connection (at once when there is one), or
// after a connection attempt with its connection or nullptr when none could
// be had.  Starts an attempt when none runs; there is never more than one
// at a time, and an attempt gives up after a few seconds.
void pedir(std::function<void(GDBusConnection*)> listo);

}  // namespace drenvia::plataforma::gtk::bus_sesion
