#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>

// The program's hold on the session bus.
//
// Notifications go over a connection of the program's own, not over GIO's
// shared one: it is made in a worker thread within one time limit that
// covers every step (the bus's address, the connection, the authentication
// and the bus's answer to Hello).  A bus that accepts the connection and
// never answers gives the attempt up at that limit; GIO's shared connection
// would wait for its Hello for 25 s, with no way to cut that short.
//
// GIO's shared connection, the one every g_bus_get in the process gets (the
// toolkit's, the web engine's, GIO's launch of a browser), is taken only
// once the bus has answered the program's own, so that its Hello is
// answered at once, and it is held for the program's life.  One that has
// closed stays held until the bus answers again: GIO hands it out (calls on
// it fail at once) rather than make one that waits for a bus that does not
// answer.
//
// GIO ends the process when a connection with exit-on-close on closes from
// the far end, and makes its shared connections so.  From the first use of
// this holder on, every connection in the process, whoever made it, has
// exit-on-close switched off as it closes, before GIO acts on it.
//
// Main thread only; nothing here waits on the bus.
namespace drenvia::plataforma::gtk::bus_sesion {

// The longest a caller of pedir waits for its answer.
inline constexpr std::chrono::seconds plazo{10};

// The program's own connection when it is open, otherwise nullptr.  Not a
// new reference.
GDBusConnection* abierta();

// Whether the bus is known to be gone: the last connection attempt failed or
// the connection has closed.  False again once a connection is open.
bool perdido();

// Calls listo once: with the open connection (at once when there is one), or
// with the connection of an attempt, or nullptr when the attempt failed or
// plazo ran out first.  Starts an attempt when none runs; requests meanwhile
// share it.
//
// An attempt still running at plazo is given up, so that the next request
// starts afresh: a step may heed no cancellation (finding the address may
// start the X11 autolaunch helper, which may hang).  When it ends after
// all, its result is dropped and a connection it made is closed.  One given
// up attempt at most runs at a time: while it does, an attempt that reaches
// plazo is kept, every request meanwhile is answered nullptr at once, and
// it is given up in turn once the first has ended.
void pedir(std::function<void(GDBusConnection*)> listo);

// GIO's shared connection when it is held and open, otherwise nullptr.  Not
// a new reference.
GDBusConnection* compartida();

}  // namespace drenvia::plataforma::gtk::bus_sesion
