// The Linux layer's hold on the process's shared session-bus connection, on
// private bus daemons that the test starts and ends.
#include "plataforma/linux/bus_sesion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ayudas/archivos.h"

using namespace drenvia::plataforma::gtk;

namespace {

// Runs the default main context until cond holds or 10 s have passed.
template <class F>
bool girar_hasta(F cond) {
    const gint64 fin = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!cond() && g_get_monotonic_time() < fin) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return cond();
}

// A session bus daemon at a socket of its own, made the process's session
// bus; it dies with the test process, should that end first.
class DemonioBus {
  public:
    explicit DemonioBus(const std::filesystem::path& socket)
        : direccion_("unix:path=" + socket.string()) {
        const std::string direccion = "--address=" + direccion_;
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", direccion.c_str(), nullptr};
        const auto flags =
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                     G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
        g_autoptr(GError) fallo = nullptr;
        if (!g_spawn_async(
                nullptr, const_cast<char**>(argv), nullptr, flags,
                [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, &pid_, &fallo)) {
            ADD_FAILURE() << fallo->message;
            return;
        }
        const gint64 fin = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (!std::filesystem::exists(socket) && g_get_monotonic_time() < fin) g_usleep(2000);
        EXPECT_TRUE(std::filesystem::exists(socket));
        g_setenv("DBUS_SESSION_BUS_ADDRESS", direccion_.c_str(), TRUE);
    }
    ~DemonioBus() { detener(); }
    DemonioBus(const DemonioBus&) = delete;
    DemonioBus& operator=(const DemonioBus&) = delete;

    // The daemon dies the way a crashed session does.
    void detener() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

  private:
    std::string direccion_;
    GPid pid_ = 0;
};

// Asks for the connection; the answer once the attempt has ended.
GDBusConnection* pedir_y_esperar() {
    bool llegada = false;
    GDBusConnection* bus = nullptr;
    bus_sesion::pedir([&](GDBusConnection* c) {
        llegada = true;
        bus = c;
    });
    EXPECT_TRUE(girar_hasta([&] { return llegada; }));
    return bus;
}

// Whether the connection is the one every g_bus_get in the process gets.
bool es_la_compartida(GDBusConnection* bus) {
    g_autoptr(GDBusConnection) compartida = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return compartida == bus;
}

}  // namespace

// One test walks the states in order: the hold is the process's own.  A
// bus that ends would end this process too, were exit-on-close left on.
TEST(BusSesion, OutlivesItsBusAndConnectsAgainWhenAsked) {
    const drenvia::prueba::CarpetaTemporal carpeta;
    DemonioBus primero(carpeta.ruta / "bus-1");

    // Requests made before the connection is there share one attempt.
    std::vector<GDBusConnection*> respuestas;
    for (int i = 0; i < 3; ++i)
        bus_sesion::pedir([&](GDBusConnection* c) { respuestas.push_back(c); });
    ASSERT_TRUE(girar_hasta([&] { return respuestas.size() == 3; }));
    GDBusConnection* bus = respuestas[0];
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(respuestas, std::vector<GDBusConnection*>(3, bus));
    EXPECT_EQ(bus_sesion::abierta(), bus);
    EXPECT_FALSE(bus_sesion::perdido());
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(bus));
    EXPECT_TRUE(es_la_compartida(bus));

    // Another user in the process still holds the connection when it closes.
    g_autoptr(GDBusConnection) otro_usuario = G_DBUS_CONNECTION(g_object_ref(bus));
    primero.detener();
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::perdido(); }));
    EXPECT_EQ(bus_sesion::abierta(), nullptr);
    // The closed connection is still what GIO hands out, so no one in the
    // process makes a new one with exit-on-close on meanwhile.
    EXPECT_TRUE(es_la_compartida(otro_usuario));

    DemonioBus segundo(carpeta.ruta / "bus-2");
    // GIO answers the closed connection while anyone holds it: no connection.
    EXPECT_EQ(pedir_y_esperar(), nullptr);
    EXPECT_TRUE(bus_sesion::perdido());
    // Once the other user has let go, a request connects to the new bus.
    g_clear_object(&otro_usuario);
    GDBusConnection* nuevo = pedir_y_esperar();
    ASSERT_NE(nuevo, nullptr);
    EXPECT_FALSE(g_dbus_connection_is_closed(nuevo));
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(nuevo));
    EXPECT_TRUE(es_la_compartida(nuevo));
    EXPECT_FALSE(bus_sesion::perdido());
    segundo.detener();
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::perdido(); }));

    // A bus that cannot be reached: no connection, and the bus stays lost.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
    EXPECT_EQ(pedir_y_esperar(), nullptr);
    EXPECT_TRUE(bus_sesion::perdido());
    EXPECT_EQ(bus_sesion::abierta(), nullptr);
}
