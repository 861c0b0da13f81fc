// The main window's web view on an X server of the test's own: what its page
// hears of a network change, and that nothing of the window's page work runs
// on a view that is gone.  The network monitor is a fake one put in place of
// the kernel's, so that the test makes the changes; every script the program
// hands to a web view is recorded on its way to the engine.
#include "plataforma/linux/ventana_gtk.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ayudas/archivos.h"
#include "plataforma/constructor_datos.h"
#include "plataforma/linux/aplicacion_gtk.h"
#include "plataforma/linux/hilo_principal.h"
#include "preparar.h"

using namespace drenvia;
using namespace drenvia::plataforma;
using namespace drenvia::plataforma::gtk;
using namespace std::chrono_literals;

namespace {

// The scripts handed to web views, in order.
std::vector<std::string> guiones;

}  // namespace

// Every evaluation the program asks of the engine passes here first.
extern "C" void webkit_web_view_evaluate_javascript(WebKitWebView* vista, const char* guion,
                                                    gssize largo, const char* mundo,
                                                    const char* origen, GCancellable* cancelar,
                                                    GAsyncReadyCallback listo, gpointer datos) {
    using Real = void (*)(WebKitWebView*, const char*, gssize, const char*, const char*,
                          GCancellable*, GAsyncReadyCallback, gpointer);
    static const auto real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "webkit_web_view_evaluate_javascript"));
    guiones.emplace_back(guion, largo < 0 ? std::strlen(guion) : static_cast<std::size_t>(largo));
    real(vista, guion, largo, mundo, origen, cancelar, listo, datos);
}

namespace {

// The fake monitor: GIO's base monitor, which watches nothing, registered
// under the kernel monitor's name with a higher priority, so that the
// program's lookup of that monitor finds it.  The newest one made is kept.
GNetworkMonitor* monitor_falso = nullptr;

void registrar_monitor_falso() {
    g_vfs_get_default();  // GIO's own monitors are registered
    GIOExtensionPoint* punto = g_io_extension_point_lookup(G_NETWORK_MONITOR_EXTENSION_POINT_NAME);
    const GType base =
        g_io_extension_get_type(g_io_extension_point_get_extension_by_name(punto, "base"));
    GTypeQuery medidas;
    g_type_query(base, &medidas);
    const GType tipo = g_type_register_static_simple(
        base, "DrenviaMonitorFalso", medidas.class_size, nullptr, medidas.instance_size,
        [](GTypeInstance* instancia, gpointer) { monitor_falso = G_NETWORK_MONITOR(instancia); },
        static_cast<GTypeFlags>(0));
    g_io_extension_point_implement(G_NETWORK_MONITOR_EXTENSION_POINT_NAME, tipo, "netlink", 1000);
}

// Starts an X server that ends with this process and points the toolkit at
// it; the engine's folders go to a temporary folder.  Once per process.
std::optional<std::string> preparar_pantalla() {
    static std::optional<std::string> fallo = []() -> std::optional<std::string> {
        static prueba::CarpetaTemporal carpeta;
        for (const char* v :
             {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const auto ruta = carpeta.ruta / v;
            std::filesystem::create_directories(ruta);
            setenv(v, ruta.c_str(), 1);
        }
        setenv("NO_AT_BRIDGE", "1", 1);
        int tubo[2];
        if (pipe(tubo) != 0) return "pipe";
        // The display number comes on fd 3; it is one no other X server of
        // the machine has, whatever namespace this test runs in.
        const std::string orden = DRENVIA_DIR_FUENTES "/tools/pantalla";
        const pid_t pid = fork();
        if (pid < 0) return "fork";
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(tubo[0]);
            if (dup2(tubo[1], 3) < 0) _exit(127);
            execl(orden.c_str(), orden.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(tubo[1]);
        std::string numero;
        char c;
        while (read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
        close(tubo[0]);
        if (numero.empty()) return "Xvfb gave no display";
        setenv("DISPLAY", (":" + numero).c_str(), 1);
        if (!gtk_init_check(nullptr, nullptr)) return "no display at :" + numero;
        registrar_monitor_falso();
        fijar_hilo_principal();
        return std::nullopt;
    }();
    return fallo;
}

// Runs the main loop until `hecho` holds or `limite` has passed; whether it
// holds.
bool esperar(const std::function<bool()>& hecho, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    const guint latido = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!hecho() && std::chrono::steady_clock::now() < fin)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(latido);
    return hecho();
}

// Runs the main loop for `tiempo`: what was due before then has run.
void dejar_correr(std::chrono::milliseconds tiempo) {
    bool listo = false;
    g_timeout_add(
        static_cast<guint>(tiempo.count()),
        [](gpointer l) -> gboolean {
            *static_cast<bool*>(l) = true;
            return G_SOURCE_REMOVE;
        },
        &listo);
    while (!listo) g_main_context_iteration(nullptr, TRUE);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

constexpr std::string_view guion_red = "window.redCambiada && window.redCambiada()";

class VentanaConVista : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto fallo = preparar_pantalla()) FAIL() << "no X server for the web view: " << *fallo;
        conf_.identidad.identificador = "ve.drenvia.prueba";
        conf_.ventana.etiqueta = "principal";
        conf_.ventana.pagina = "index.html";
        datos_.eventos_ventana = [this](Ventana& v, EventoVentana& e) {
            eventos.push_back(e.tipo);
            evento_ventana(v, e);
        };
        app_.emplace(conf_, datos_);
        monitor_falso = nullptr;
        auto v = VentanaGtk::crear(*app_);
        ASSERT_TRUE(v) << v.error();
        ventana = std::move(*v);
        ASSERT_NE(monitor_falso, nullptr) << "the window watches no network";
        monitor = G_NETWORK_MONITOR(g_object_ref(monitor_falso));
        guiones.clear();
    }
    void TearDown() override {
        ventana.reset();
        app_.reset();
        if (monitor != nullptr) g_object_unref(monitor);
    }

    void cambiar_red() { g_signal_emit_by_name(monitor, "network-changed", TRUE); }
    long contar(EventoVentana::Tipo tipo) const { return std::ranges::count(eventos, tipo); }

    std::unique_ptr<VentanaGtk> ventana;
    GNetworkMonitor* monitor = nullptr;
    std::vector<EventoVentana::Tipo> eventos;

  private:
    config::ConfiguracionIntegrada conf_;
    ConstructorAplicacion::Datos datos_;
    std::optional<AplicacionGtk> app_;
};

}  // namespace

// A burst of changes reaches the page once, a second after its first change,
// with the page's own script.
TEST_F(VentanaConVista, ABurstOfNetworkChangesIsToldToThePageOnceASecondLater) {
    const auto inicio = std::chrono::steady_clock::now();
    cambiar_red();
    cambiar_red();
    dejar_correr(500ms);
    cambiar_red();
    EXPECT_TRUE(guiones.empty());
    ASSERT_TRUE(esperar([] { return !guiones.empty(); }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 1000ms);
    dejar_correr(1500ms);
    EXPECT_EQ(guiones, std::vector<std::string>{std::string(guion_red)});
    EXPECT_EQ(contar(EventoVentana::Tipo::red_cambiada), 1);

    // The next change is a burst of its own.
    cambiar_red();
    dejar_correr(1500ms);
    EXPECT_EQ(guiones.size(), 2u);
}

// The toolkit destroyed the window (and with it its view): the window answers
// that it is gone, and a change waiting for its second is not told.
TEST_F(VentanaConVista, AWindowTheToolkitDestroyedAnswersThatItIsGone) {
    cambiar_red();
    gtk_widget_destroy(ventana->widget());
    dejar_correr(1500ms);
    EXPECT_TRUE(eventos.empty());
    for (const auto& r : {ventana->mostrar(), ventana->evaluar_script("1")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Fenster zerstört");
    }
    EXPECT_TRUE(guiones.empty());
}

// The web view is destroyed while the view lives on (something still holds
// it) and a change is waiting for its second: nothing of the window's page
// work runs on that view any more.
TEST_F(VentanaConVista, NothingRunsOnAViewThatIsGone) {
    WebKitWebView* vista = WEBKIT_WEB_VIEW(g_object_ref(ventana->vista()));
    cambiar_red();
    gtk_widget_destroy(GTK_WIDGET(vista));
    cambiar_red();
    dejar_correr(1500ms);
    EXPECT_TRUE(guiones.empty()) << "told to a destroyed view: " << guiones.front();
    EXPECT_FALSE(ventana->evaluar_script("1"));
    EXPECT_TRUE(guiones.empty());
    g_object_unref(vista);
}

// A page process that keeps dying is reloaded after a growing pause; the view
// is destroyed while the second reload waits for its pause: it never comes.
TEST_F(VentanaConVista, APendingReloadOfADeadPageDoesNotRunOnAViewThatIsGone) {
    using Tipo = EventoVentana::Tipo;
    WebKitWebView* vista = WEBKIT_WEB_VIEW(g_object_ref(ventana->vista()));
    int cargas = 0;
    g_signal_connect(vista, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer n) {
                         if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(n);
                     }),
                     &cargas);
    ASSERT_TRUE(esperar([&] { return cargas == 1; }, 30s));

    // The first death: reloaded at once, at the address the shell chose.
    webkit_web_view_terminate_web_process(vista);
    ASSERT_TRUE(esperar([&] { return contar(Tipo::recarga_pagina) == 1; }, 30s));
    EXPECT_EQ(contar(Tipo::proceso_pagina_terminado), 1);
    const std::string direccion = webkit_web_view_get_uri(vista);
    EXPECT_TRUE(direccion.ends_with("/index.html#reanudar")) << direccion;
    ASSERT_TRUE(esperar([&] { return cargas == 2; }, 30s));

    // The second, right after: the reload waits a second.
    webkit_web_view_terminate_web_process(vista);
    ASSERT_TRUE(esperar([&] { return contar(Tipo::proceso_pagina_terminado) == 2; }, 30s));
    EXPECT_EQ(contar(Tipo::recarga_pagina), 1);
    gtk_widget_destroy(GTK_WIDGET(vista));
    dejar_correr(1500ms);
    EXPECT_EQ(contar(Tipo::recarga_pagina), 1) << "reloaded a destroyed view";
    g_object_unref(vista);
}
