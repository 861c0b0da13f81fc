#include "plataforma/linux/bus_sesion.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace drenvia::plataforma::gtk::bus_sesion {

namespace {

// An attempt that has not connected by then (a bus that accepts and never
// answers) is cancelled, so that a later one can be made.
constexpr guint plazo_intento_s = 10;

struct Estado {
    // The connection, held for the program's life; it may have closed.
    GDBusConnection* bus = nullptr;
    gulong al_cerrar = 0;
    // The running attempt and its time limit.
    GCancellable* intento = nullptr;
    guint plazo = 0;
    bool fallido = false;
    std::vector<std::function<void(GDBusConnection*)>> esperando;
};

// Never destroyed: the connection is held until the process ends.
Estado& estado() {
    static auto* e = new Estado;
    return *e;
}

void cerrada(GDBusConnection*, gboolean, GError* fallo, gpointer) {
    std::fprintf(stderr, "Sitzungsbus getrennt: %s\n",
                 fallo != nullptr ? fallo->message : "Verbindung geschlossen");
}

// In a worker thread: g_bus_get_sync finds the bus's address (which may
// start a helper process) and connects, neither of which the main thread
// may wait for.  The connection it answers is the process's shared one.
void conectar(GTask* tarea, gpointer, gpointer, GCancellable* cancelar) {
    GError* fallo = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancelar, &fallo);
    if (bus == nullptr) {
        g_task_return_error(tarea, fallo);
        return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_task_return_pointer(tarea, bus, g_object_unref);
}

void conectada(GObject*, GAsyncResult* r, gpointer) {
    auto& e = estado();
    g_autoptr(GError) fallo = nullptr;
    auto* bus = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(r), &fallo));
    if (e.plazo != 0) g_source_remove(e.plazo);
    e.plazo = 0;
    g_clear_object(&e.intento);
    if (bus != nullptr && g_dbus_connection_is_closed(bus)) {
        // The connection that closed, still held by another user in the
        // process; it is kept, the next attempt asks again.
        g_set_error_literal(&fallo, G_IO_ERROR, G_IO_ERROR_CLOSED, "Verbindung geschlossen");
    } else if (bus != nullptr) {
        e.al_cerrar = g_signal_connect(bus, "closed", G_CALLBACK(cerrada), nullptr);
    }
    if (bus != nullptr) e.bus = bus;
    e.fallido = fallo != nullptr;
    if (e.fallido) std::fprintf(stderr, "Sitzungsbus nicht erreichbar: %s\n", fallo->message);
    auto esperando = std::exchange(e.esperando, {});
    for (auto& listo : esperando) listo(abierta());
}

}  // namespace

GDBusConnection* abierta() {
    auto& e = estado();
    return e.bus != nullptr && !g_dbus_connection_is_closed(e.bus) ? e.bus : nullptr;
}

bool perdido() {
    auto& e = estado();
    return e.fallido || (e.bus != nullptr && g_dbus_connection_is_closed(e.bus));
}

void pedir(std::function<void(GDBusConnection*)> listo) {
    if (GDBusConnection* bus = abierta()) {
        listo(bus);
        return;
    }
    auto& e = estado();
    e.esperando.push_back(std::move(listo));
    if (e.intento != nullptr) return;
    // A held connection has closed: let go of it, so that GIO makes a new one.
    if (e.bus != nullptr) {
        if (e.al_cerrar != 0) g_signal_handler_disconnect(e.bus, e.al_cerrar);
        e.al_cerrar = 0;
        g_clear_object(&e.bus);
    }
    e.intento = g_cancellable_new();
    e.plazo = g_timeout_add_seconds(
        plazo_intento_s,
        [](gpointer) -> gboolean {
            estado().plazo = 0;
            g_cancellable_cancel(estado().intento);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    g_autoptr(GTask) tarea = g_task_new(nullptr, e.intento, conectada, nullptr);
    // A connection made just as the time ran out is taken all the same.
    g_task_set_check_cancellable(tarea, FALSE);
    g_task_run_in_thread(tarea, conectar);
}

}  // namespace drenvia::plataforma::gtk::bus_sesion
