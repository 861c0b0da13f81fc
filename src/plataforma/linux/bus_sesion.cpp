#include "plataforma/linux/bus_sesion.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace drenvia::plataforma::gtk::bus_sesion {

namespace {

struct Estado {
    // The program's own connection and GIO's shared one, each held for the
    // program's life; either may have closed.
    GDBusConnection* propia = nullptr;
    gulong al_cerrar = 0;
    GDBusConnection* compartida = nullptr;
    bool pidiendo_compartida = false;
    // The running attempt, cancelled when plazo runs out, and the one given
    // up then whose worker has not ended yet (a step that heeds no
    // cancellation holds it).  Each is known by its cancellable.
    GCancellable* intento = nullptr;
    guint plazo_intento = 0;
    GCancellable* dejado = nullptr;
    bool fallido = false;
    std::vector<std::function<void(GDBusConnection*)>> esperando;
};

// Emission hook of GDBusConnection::closed, which runs before the signal's
// class handler, the one that ends the process when exit-on-close is on.
gboolean sin_salida_al_cerrar(GSignalInvocationHint*, guint n, const GValue* valores, gpointer) {
    if (n > 0 && G_VALUE_HOLDS_OBJECT(&valores[0])) {
        if (auto* bus = g_value_get_object(&valores[0]); G_IS_DBUS_CONNECTION(bus))
            g_dbus_connection_set_exit_on_close(G_DBUS_CONNECTION(bus), FALSE);
    }
    return TRUE;  // stays for every later emission
}

// Never destroyed: the connections are held until the process ends.
Estado& estado() {
    static auto* e = [] {
        // The class, and with it the signal, stays for the process's life.
        static_cast<void>(g_type_class_ref(G_TYPE_DBUS_CONNECTION));
        g_signal_add_emission_hook(g_signal_lookup("closed", G_TYPE_DBUS_CONNECTION), 0,
                                   sin_salida_al_cerrar, nullptr, nullptr);
        return new Estado;
    }();
    return *e;
}

void cerrada(GDBusConnection*, gboolean, GError* fallo, gpointer) {
    std::fprintf(stderr, "Sitzungsbus getrennt: %s\n",
                 fallo != nullptr ? fallo->message : "Verbindung geschlossen");
}

// Answers every caller still waiting.
void responder(GDBusConnection* bus) {
    for (auto& listo : std::exchange(estado().esperando, {})) listo(bus);
}

// The running attempt's plazo has run out: every caller is answered, and
// the attempt is given up, so that the next request starts afresh, unless
// one given up earlier still runs.  Then this one stays until that one
// ends, and requests meanwhile are answered at once.
gboolean vencido(gpointer) {
    auto& e = estado();
    e.plazo_intento = 0;
    g_cancellable_cancel(e.intento);
    if (e.dejado == nullptr) e.dejado = std::exchange(e.intento, nullptr);
    e.fallido = true;
    std::fprintf(stderr, "Sitzungsbus nicht erreichbar: keine Antwort in %lld s\n",
                 static_cast<long long>(plazo.count()));
    responder(nullptr);
    return G_SOURCE_REMOVE;
}

// In a worker thread, with the attempt's time limit (monotonic time, in
// microseconds) as data.  Finding the address may start a helper process;
// each step gives up when the attempt is cancelled.  The connection is
// made without GIO's handling of a message bus, whose Hello would wait
// 25 s; the program sends Hello itself, with what is left of the time.
void conectar(GTask* tarea, gpointer, gpointer datos, GCancellable* cancelar) {
    const gint64 fin = *static_cast<const gint64*>(datos);
    GError* fallo = nullptr;
    g_autofree gchar* direccion =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancelar, &fallo);
    if (direccion == nullptr) return g_task_return_error(tarea, fallo);
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        direccion, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancelar, &fallo);
    if (bus == nullptr) return g_task_return_error(tarea, fallo);
    const gint64 resto_ms = std::max<gint64>(1, (fin - g_get_monotonic_time()) / 1000);
    g_autoptr(GVariant) nombre = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
        nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(resto_ms),
        cancelar, &fallo);
    if (nombre == nullptr) return g_task_return_error(tarea, fallo);
    g_task_return_pointer(tarea, g_steal_pointer(&bus), g_object_unref);
}

void compartida_lista(GObject*, GAsyncResult* r, gpointer) {
    auto& e = estado();
    e.pidiendo_compartida = false;
    g_autoptr(GError) fallo = nullptr;
    e.compartida = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(r), &fallo));
    if (fallo != nullptr) std::fprintf(stderr, "Gemeinsamer Sitzungsbus: %s\n", fallo->message);
}

// Takes GIO's shared connection again when it is not open, once the bus
// has answered the program's own.  A closed one is let go first, so that
// GIO makes a new one; while another user in the process still holds it,
// GIO answers that same one, and it is asked for again later.
void pedir_compartida() {
    auto& e = estado();
    if (e.pidiendo_compartida || compartida() != nullptr || abierta() == nullptr) return;
    g_clear_object(&e.compartida);
    e.pidiendo_compartida = true;
    g_autoptr(GTask) tarea = g_task_new(nullptr, nullptr, compartida_lista, nullptr);
    g_task_run_in_thread(tarea, [](GTask* t, gpointer, gpointer, GCancellable*) {
        GError* fallo = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &fallo);
        if (bus == nullptr) return g_task_return_error(t, fallo);
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_task_return_pointer(t, bus, g_object_unref);
    });
}

// The end of an attempt's worker.  One given up earlier leaves nothing
// open: a connection it made after all is closed.
void conectada(GObject*, GAsyncResult* r, gpointer) {
    auto& e = estado();
    GCancellable* suyo = g_task_get_cancellable(G_TASK(r));
    g_autoptr(GError) fallo = nullptr;
    auto* bus = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(r), &fallo));
    if (suyo != e.intento) {
        if (bus != nullptr) {
            g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_clear_object(&e.dejado);
        // The running attempt, past its plazo, takes its place.
        if (e.intento != nullptr && g_cancellable_is_cancelled(e.intento))
            e.dejado = std::exchange(e.intento, nullptr);
        return;
    }
    if (e.plazo_intento != 0) g_source_remove(e.plazo_intento);
    e.plazo_intento = 0;
    g_clear_object(&e.intento);
    if (bus != nullptr) {
        e.propia = bus;
        e.al_cerrar = g_signal_connect(bus, "closed", G_CALLBACK(cerrada), nullptr);
    }
    // A cancelled attempt was reported at its plazo.
    const bool cancelado = g_error_matches(fallo, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelado) e.fallido = bus == nullptr;
    if (g_error_matches(fallo, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        std::fprintf(stderr, "Sitzungsbus nicht erreichbar: keine Antwort in %lld s\n",
                     static_cast<long long>(plazo.count()));
    } else if (fallo != nullptr && !cancelado) {
        std::fprintf(stderr, "Sitzungsbus nicht erreichbar: %s\n", fallo->message);
    }
    responder(abierta());
    pedir_compartida();
}

}  // namespace

GDBusConnection* abierta() {
    auto& e = estado();
    return e.propia != nullptr && !g_dbus_connection_is_closed(e.propia) ? e.propia : nullptr;
}

bool perdido() {
    auto& e = estado();
    return e.fallido || (e.propia != nullptr && g_dbus_connection_is_closed(e.propia));
}

GDBusConnection* compartida() {
    auto& e = estado();
    return e.compartida != nullptr && !g_dbus_connection_is_closed(e.compartida) ? e.compartida
                                                                                 : nullptr;
}

void pedir(std::function<void(GDBusConnection*)> listo) {
    auto& e = estado();
    if (GDBusConnection* bus = abierta()) {
        pedir_compartida();
        listo(bus);
        return;
    }
    // The running attempt is past its plazo and could not be given up.
    if (e.intento != nullptr && g_cancellable_is_cancelled(e.intento)) {
        listo(nullptr);
        return;
    }
    e.esperando.push_back(std::move(listo));
    if (e.intento != nullptr) return;
    // A held connection has closed: it is let go.
    if (e.propia != nullptr) {
        g_signal_handler_disconnect(e.propia, e.al_cerrar);
        e.al_cerrar = 0;
        g_clear_object(&e.propia);
    }
    e.intento = g_cancellable_new();
    e.plazo_intento = g_timeout_add_seconds(static_cast<guint>(plazo.count()), vencido, nullptr);
    auto* fin = g_new(gint64, 1);
    *fin = g_get_monotonic_time() + std::chrono::microseconds(plazo).count();
    g_autoptr(GTask) tarea = g_task_new(nullptr, e.intento, conectada, nullptr);
    g_task_set_task_data(tarea, fin, g_free);
    // Its end is always reported, also after a cancellation.
    g_task_set_check_cancellable(tarea, FALSE);
    g_task_run_in_thread(tarea, conectar);
}

}  // namespace drenvia::plataforma::gtk::bus_sesion
