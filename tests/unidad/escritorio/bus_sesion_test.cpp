// The Linux layer's hold on the session bus: its own connection and GIO's
// shared one, on private bus daemons that the test starts and ends, and on
// a bus of the test's own that accepts connections and never answers.
#include "plataforma/linux/bus_sesion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ayudas/archivos.h"
#include "plataforma/linux/notificaciones.h"

using namespace drenvia::plataforma::gtk;

namespace {

// Runs the default main context until cond holds or `s` seconds have passed.
template <class F>
bool girar_hasta(F cond, int s = 10) {
    const gint64 fin = g_get_monotonic_time() + s * G_USEC_PER_SEC;
    while (!cond() && g_get_monotonic_time() < fin) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return cond();
}

// Whether something listens on the Unix socket at `ruta`.
bool escucha(const std::filesystem::path& ruta) {
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    const std::string texto = ruta.string();
    if (texto.size() >= sizeof(direccion.sun_path)) return false;
    std::copy(texto.begin(), texto.end(), direccion.sun_path);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool si =
        connect(s, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) == 0;
    close(s);
    return si;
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
        // The socket's file is there from its bind, before the daemon
        // listens on it: it is up once a connection is taken.
        const gint64 fin = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        while (!escucha(socket) && g_get_monotonic_time() < fin) g_usleep(2000);
        EXPECT_TRUE(escucha(socket));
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

// A Python script of the desktop tests' data, a direct child that dies
// with the test process, and what it writes to its standard output.
class Guion {
  public:
    // `bus`: the session bus address the script is given.
    Guion(const std::string& nombre, const std::vector<std::string>& argumentos,
          const char* bus = nullptr) {
        const std::string guion = DRENVIA_DIR_FUENTES "/tests/escritorio/datos/" + nombre;
        std::vector<const char*> argv{"/usr/bin/python3", guion.c_str()};
        for (const auto& a : argumentos) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        g_auto(GStrv) entorno = g_get_environ();
        if (bus != nullptr)
            entorno = g_environ_setenv(entorno, "DBUS_SESSION_BUS_ADDRESS", bus, TRUE);
        // Not reaped by GLib: without this flag the script is started through
        // a go-between that ends at once, and the parent-death signal then
        // kills the script as soon as it is set.
        g_autoptr(GError) fallo = nullptr;
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<char**>(argv.data()), entorno, G_SPAWN_DO_NOT_REAP_CHILD,
                [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, &pid_, &ordenes_,
                &salida_, nullptr, &fallo)) {
            ADD_FAILURE() << fallo->message;
        }
    }
    ~Guion() {
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
        if (ordenes_ >= 0) close(ordenes_);
        if (salida_ >= 0) close(salida_);
    }
    Guion(const Guion&) = delete;
    Guion& operator=(const Guion&) = delete;

    void escribir(const std::string& linea) {
        EXPECT_EQ(write(ordenes_, linea.data(), linea.size()), static_cast<ssize_t>(linea.size()));
    }
    // Waits for the line that says it is ready.
    void esperar_listo() {
        std::string t(6, '\0');
        std::size_t hecho = 0;
        for (ssize_t k;
             hecho < t.size() && (k = read(salida_, t.data() + hecho, t.size() - hecho)) > 0;)
            hecho += k;
        EXPECT_EQ(t.substr(0, hecho), "listo\n");
    }
    // What it has written so far after that line.
    std::string salida() {
        char b[4096];
        fcntl(salida_, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(salida_, b, sizeof b)) > 0;) visto_.append(b, n);
        return visto_;
    }
    // The lines so far that start with `inicio`.
    std::vector<std::string> lineas(std::string_view inicio) {
        std::vector<std::string> lineas;
        std::istringstream texto(salida());
        for (std::string l; std::getline(texto, l);)
            if (l.starts_with(inicio)) lineas.push_back(l);
        return lineas;
    }

  private:
    GPid pid_ = 0;
    int ordenes_ = -1;
    int salida_ = -1;
    std::string visto_;
};

// A bus of the test's own (bus_falso.py) that takes every connection of
// this process through its authentication and never answers it, made the
// process's session bus.  It writes one line per connection it took and one
// per connection that ended.
class BusColgado : public Guion {
  public:
    explicit BusColgado(const std::filesystem::path& socket)
        : Guion("bus_falso.py", {socket.string()}) {
        escribir("{\"reglas\": [\"colgado\"], \"pid\": " + std::to_string(getpid()) + "}\n");
        esperar_listo();
        g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), TRUE);
    }
    // The lines so far that tell of a connection taken.
    std::vector<std::string> conexiones() { return lineas("{\"conexion\""); }
};

// A notification service (avisos.py) on the bus at `direccion` that writes
// one line per notification it took.
class Avisos : public Guion {
  public:
    explicit Avisos(const std::string& direccion) : Guion("avisos.py", {}, direccion.c_str()) {
        esperar_listo();
    }
    // The bodies of the notifications so far, in order.
    std::vector<std::string> cuerpos() {
        std::vector<std::string> c;
        for (const auto& l : lineas("{")) {
            const auto i = l.find("\"cuerpo\": \"");
            if (i != std::string::npos) c.push_back(l.substr(i + 11, l.find('"', i + 11) - i - 11));
        }
        return c;
    }
};

// A stand-in for the X11 autolaunch helper, which GIO starts to find the
// session bus when no address is set and which heeds no cancellation: it
// answers the address last given to apuntar; while colgar is on, a call
// answers only once the test has let it go.  Without an address set, the
// process's session bus is found through it for the stand-in's life.
class AyudanteColgado {
  public:
    explicit AyudanteColgado(const std::filesystem::path& carpeta) : carpeta_(carpeta) {
        std::filesystem::create_directories(carpeta_ / "bin");
        std::filesystem::create_directories(carpeta_ / "run");
        const std::string c = "'" + carpeta_.string() + "'";
        // Each call takes the next number; a held one waits a minute at most.
        const auto guion = carpeta_ / "bin" / "dbus-launch";
        drenvia::prueba::escribir_archivo(
            guion, "#!/bin/sh\nn=1\nwhile ! mkdir " + c +
                       "/llamada-$n 2>/dev/null; do n=$((n+1)); done\n" + "if [ -e " + c +
                       "/colgar ]; then\n  i=0\n  while [ ! -e " + c +
                       "/suelta-$n ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" +
                       "fi\nprintf '%s\\0' \"$(cat " + c + "/direccion)\"\n");
        std::filesystem::permissions(guion, std::filesystem::perms::owner_all);
        for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY", "PATH"})
            if (const char* x = g_getenv(v)) antes_.emplace_back(v, x);
        g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
        g_setenv("XDG_RUNTIME_DIR", (carpeta_ / "run").c_str(), TRUE);
        g_setenv("DISPLAY", ":99", TRUE);
        g_setenv("PATH", ((carpeta_ / "bin").string() + ":" + g_getenv("PATH")).c_str(), TRUE);
    }
    ~AyudanteColgado() {
        for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"})
            g_unsetenv(v);
        for (const auto& [v, x] : antes_) g_setenv(v.c_str(), x.c_str(), TRUE);
        for (int n = 1; n <= llamadas(); ++n) soltar(n);
    }
    AyudanteColgado(const AyudanteColgado&) = delete;
    AyudanteColgado& operator=(const AyudanteColgado&) = delete;

    void apuntar(const std::string& direccion) const {
        drenvia::prueba::escribir_archivo(carpeta_ / "direccion", direccion);
    }
    void colgar(bool si) const {
        if (si) {
            drenvia::prueba::escribir_archivo(carpeta_ / "colgar", "");
        } else {
            std::filesystem::remove(carpeta_ / "colgar");
        }
    }
    // How many times it was started.
    int llamadas() const {
        int n = 0;
        while (std::filesystem::exists(carpeta_ / ("llamada-" + std::to_string(n + 1)))) ++n;
        return n;
    }
    // Its nth call answers now.
    void soltar(int n) const {
        drenvia::prueba::escribir_archivo(carpeta_ / ("suelta-" + std::to_string(n)), "");
    }

  private:
    std::filesystem::path carpeta_;
    std::vector<std::pair<std::string, std::string>> antes_;
};

// Asks for the connection; the answer once the attempt has ended (or its
// time limit, GIO's own being far longer).
GDBusConnection* pedir_y_esperar() {
    bool llegada = false;
    GDBusConnection* bus = nullptr;
    bus_sesion::pedir([&](GDBusConnection* c) {
        llegada = true;
        bus = c;
    });
    EXPECT_TRUE(girar_hasta([&] { return llegada; }, 40));
    return bus;
}

// Whether the connection is the one every g_bus_get in the process gets.
bool es_la_compartida(GDBusConnection* bus) {
    g_autoptr(GDBusConnection) compartida = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return compartida == bus;
}

}  // namespace

// One test walks the states in order.  A bus that ends would end this
// process too, were exit-on-close left on.
TEST(BusSesion, OutlivesItsBusAndConnectsAgainWhenAsked) {
    const drenvia::prueba::CarpetaTemporal carpeta;
    DemonioBus primero(carpeta.ruta / "bus-1");

    // Requests made before the connection is there share one attempt.  The
    // connection is the program's own, not GIO's shared one.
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
    EXPECT_FALSE(es_la_compartida(bus));
    // GIO's shared connection is taken once the bus has answered.
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::compartida() != nullptr; }));
    GDBusConnection* compartida = bus_sesion::compartida();
    EXPECT_TRUE(es_la_compartida(compartida));
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(compartida));

    // Another user in the process still holds the shared connection when the
    // bus ends.
    g_autoptr(GDBusConnection) otro_usuario = G_DBUS_CONNECTION(g_object_ref(compartida));
    primero.detener();
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::perdido(); }));
    EXPECT_EQ(bus_sesion::abierta(), nullptr);
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::compartida() == nullptr; }));
    // The closed connection is still what GIO hands out, so no one in the
    // process waits meanwhile for a new one.
    EXPECT_TRUE(es_la_compartida(otro_usuario));

    DemonioBus segundo(carpeta.ruta / "bus-2");
    GDBusConnection* nuevo = pedir_y_esperar();
    ASSERT_NE(nuevo, nullptr);
    EXPECT_FALSE(g_dbus_connection_is_closed(nuevo));
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(nuevo));
    EXPECT_FALSE(bus_sesion::perdido());
    // GIO answers the closed shared connection while anyone holds it; once
    // the other user has let go, a request takes a new one.
    girar_hasta([] { return false; }, 1);
    EXPECT_EQ(bus_sesion::compartida(), nullptr);
    g_clear_object(&otro_usuario);
    EXPECT_EQ(pedir_y_esperar(), nuevo);
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::compartida() != nullptr; }));
    EXPECT_TRUE(es_la_compartida(bus_sesion::compartida()));
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(bus_sesion::compartida()));
    segundo.detener();
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::perdido(); }));

    // A bus that cannot be reached: no connection, and the bus stays lost.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
    EXPECT_EQ(pedir_y_esperar(), nullptr);
    EXPECT_TRUE(bus_sesion::perdido());
    EXPECT_EQ(bus_sesion::abierta(), nullptr);
}

// A bus that accepts the connection and never answers its Hello: every
// request is answered at the time limit at the latest, the attempt ends
// there (its connection is closed), and GIO's shared connection is not
// asked for, whose Hello would wait 25 s.
TEST(BusSesion, ABusThatNeverAnswersIsGivenUpAtTheTimeLimit) {
    const drenvia::prueba::CarpetaTemporal carpeta;
    BusColgado bus(carpeta.ruta / "bus");
    const gint64 inicio = g_get_monotonic_time();
    std::vector<double> respuestas;  // seconds after the start
    const auto pedir = [&] {
        bus_sesion::pedir([&](GDBusConnection* c) {
            EXPECT_EQ(c, nullptr);
            respuestas.push_back(double(g_get_monotonic_time() - inicio) / G_USEC_PER_SEC);
        });
    };
    pedir();
    girar_hasta([] { return false; }, 4);
    pedir();  // joins the running attempt
    ASSERT_TRUE(girar_hasta([&] { return respuestas.size() == 2; }, 40));
    const double limite = std::chrono::duration<double>(bus_sesion::plazo).count();
    for (double r : respuestas) {
        EXPECT_GE(r, limite - 0.5);
        EXPECT_LE(r, limite + 1.5);
    }
    EXPECT_TRUE(bus_sesion::perdido());
    EXPECT_EQ(bus_sesion::compartida(), nullptr);
    // The attempt's connection was the only one the process made, and it is
    // closed; a second one would have come at once after the first.
    EXPECT_TRUE(
        girar_hasta([&] { return bus.salida().find("{\"cerrada\": 1}") != std::string::npos; }));
    girar_hasta([] { return false; }, 1);
    const std::string propia =
        "{\"conexion\": 1, \"pid\": " + std::to_string(getpid()) + ", \"regla\": \"colgado\"}";
    EXPECT_EQ(bus.conexiones(), std::vector<std::string>{propia}) << bus.salida();
}

// An attempt whose address step hangs in the autolaunch helper is given up
// at the time limit, and the next notification starts one of its own and
// goes out.  Never more than one attempt is left running: while one is, an
// attempt that reaches the limit ends every request at once, and is left in
// its place once the first has ended.  What a late attempt made is closed.
TEST(BusSesion, AnAttemptHungInTheAddressStepHoldsUpNoLaterOne) {
    const drenvia::prueba::CarpetaTemporal carpeta;
    DemonioBus primero(carpeta.ruta / "bus-1");
    const std::string direccion = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    Avisos avisos(direccion);
    DemonioBus segundo(carpeta.ruta / "bus-2");
    const std::string direccion_2 = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    AyudanteColgado ayudante(carpeta.ruta);
    ayudante.apuntar(direccion);

    // The facility connects at its start, and that attempt hangs; the
    // notification that waits for it is dropped at the time limit, and the
    // next one goes out.
    ayudante.colgar(true);
    Notificaciones notificaciones("Drenvia Riruvo");
    static_cast<void>(notificaciones.notificar("Sismo", "uno"));
    EXPECT_EQ(pedir_y_esperar(), nullptr);
    ayudante.colgar(false);
    static_cast<void>(notificaciones.notificar("Sismo", "dos"));
    ASSERT_TRUE(girar_hasta([&] { return !avisos.cuerpos().empty(); }))
        << "the notification after the hung attempt did not go out";
    EXPECT_EQ(avisos.cuerpos(), std::vector<std::string>{"dos"});
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::compartida() != nullptr; }));

    // The bus ends, and the next attempt hangs too while the first one still
    // does: it is kept, and a request meanwhile starts none.
    primero.detener();
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::perdido(); }));
    ayudante.apuntar(direccion_2);
    ayudante.colgar(true);
    const int llamadas = ayudante.llamadas();
    EXPECT_EQ(pedir_y_esperar(), nullptr);
    EXPECT_EQ(pedir_y_esperar(), nullptr);
    const int colgada = ayudante.llamadas();
    EXPECT_EQ(colgada, llamadas + 1);

    // Once the first one has ended, the kept one is given up in its place,
    // and a request starts afresh.
    ayudante.colgar(false);
    ayudante.soltar(1);
    GDBusConnection* bus = nullptr;
    ASSERT_TRUE(girar_hasta([&] { return (bus = pedir_y_esperar()) != nullptr; }));
    EXPECT_FALSE(bus_sesion::perdido());
    ASSERT_TRUE(girar_hasta([] { return bus_sesion::compartida() != nullptr; }));

    // The kept one's helper answers late; its attempt leaves no connection
    // open (the bus names each connection by a unique name).
    const auto nuestras = [bus] {
        std::vector<std::string> propias;
        const auto llamar = [bus](const char* metodo, GVariant* argumentos, const char* tipo) {
            return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", metodo, argumentos,
                                               G_VARIANT_TYPE(tipo), G_DBUS_CALL_FLAGS_NONE, 5000,
                                               nullptr, nullptr);
        };
        g_autoptr(GVariant) nombres = llamar("ListNames", nullptr, "(as)");
        g_autoptr(GVariantIter) it = nullptr;
        if (nombres != nullptr) g_variant_get(nombres, "(as)", &it);
        for (const gchar* n; it != nullptr && g_variant_iter_next(it, "&s", &n);) {
            if (n[0] != ':') continue;
            g_autoptr(GVariant) pid =
                llamar("GetConnectionUnixProcessID", g_variant_new("(s)", n), "(u)");
            guint32 p = 0;
            if (pid != nullptr) g_variant_get(pid, "(u)", &p);
            if (p == guint32(getpid())) propias.emplace_back(n);
        }
        return propias;
    };
    const auto antes = nuestras();
    EXPECT_EQ(antes.size(), 2u);  // the program's own and GIO's shared one
    ayudante.soltar(colgada);
    girar_hasta([] { return false; }, 2);
    EXPECT_EQ(nuestras(), antes);
}

// GIO's shared connections have exit-on-close on; one that another user in
// the process made ends nothing when its bus ends.
TEST(BusSesion, NoConnectionInTheProcessEndsItWhenItsBusEnds) {
    const drenvia::prueba::CarpetaTemporal carpeta;
    DemonioBus demonio(carpeta.ruta / "bus");
    ASSERT_NE(pedir_y_esperar(), nullptr);
    g_autoptr(GError) fallo = nullptr;
    g_autoptr(GDBusConnection) ajena = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &fallo);
    ASSERT_NE(ajena, nullptr) << fallo->message;
    g_dbus_connection_set_exit_on_close(ajena, TRUE);
    bool cerrada = false;
    g_signal_connect(ajena, "closed",
                     G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer d) {
                         *static_cast<bool*>(d) = true;
                     }),
                     &cerrada);
    demonio.detener();
    ASSERT_TRUE(girar_hasta([&] { return cerrada; }));
    // Still here after the signal's own handler: the process was not ended.
    girar_hasta([] { return false; }, 1);
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(ajena));
}
