// The start state: the decision from the saved window state and the start
// argument, the setup step against a fake platform, close to tray and the
// second start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ayudas/aplicacion_falsa.h"
#include "ayudas/archivos.h"
#include "estado_alarma.h"
#include "estado_ventana.h"
#include "hilos.h"
#include "preparar.h"
#include "ventana_principal.h"

namespace fs = std::filesystem;
using namespace drenvia;
using prueba::AplicacionFalsa;
using Ops = std::vector<std::string>;

namespace {

// The four steps, in order, that showing the main window sends to the fake window.
const Ops pasos_mostrar = {"desminimizar", "mostrar", "maximizar", "enfocar"};

// A successful read of the saved window state with the given text.
std::expected<std::string, std::string> leido(std::string texto) {
    return texto;
}
// A failed read that carries the failure kind as leer_estado_ventana reports it.
std::expected<std::string, std::string> fallo(std::string tipo) {
    return std::unexpected(std::move(tipo));
}

}  // namespace

// Every argument is scanned, the program path included, and only a whole, exact "--minimizado"
// counts. A change of case, an attached value, a leading space or a single dash does not.
TEST(ArranqueMinimizado, OnlyTheExactArgument) {
    struct Caso {
        std::vector<std::string> argumentos;
        bool minimizado;
    };
    const Caso casos[] = {
        {{"/opt/drenvia-alerta"}, false},
        {{"/opt/drenvia-alerta", "--minimizado"}, true},
        {{"/opt/drenvia-alerta", "x", "--minimizado", "y"}, true},
        {{"--minimizado"}, true},  // the program path counts too
        {{"/opt/drenvia-alerta", "--Minimizado"}, false},
        {{"/opt/drenvia-alerta", "--minimizado=1"}, false},
        {{"/opt/drenvia-alerta", " --minimizado"}, false},
        {{"/opt/drenvia-alerta", "-minimizado"}, false},
        {{}, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(arranque_minimizado(c.argumentos), c.minimizado)
            << testing::PrintToString(c.argumentos);
    }
}

// decidir_inicio trims the saved text and starts hidden only when the result is exactly "oculta".
// Any other readable text starts visible even with --minimizado, and the file is deleted. When the
// read fails, the argument decides and the file is kept. For example, "  \t oculta \r\n" without
// the argument starts hidden and deletes the file.
TEST(DecidirInicio, TableOfSavedStateAndArgument) {
    const fs::path ruta = "/home/u/.config/ve.drenvia.revezo/estado_ventana";
    struct Caso {
        std::expected<std::string, std::string> lectura;
        bool minimizado;
        bool oculta;
        bool borrar;
        std::string linea;
    };
    const std::string r = ruta.string();
    const Caso casos[] = {
        {leido("oculta\n"), false, true, true, "Start: 'oculta' aus " + r},
        {leido("oculta"), true, true, true, "Start: 'oculta' aus " + r},
        {leido("  \t oculta \r\n"), false, true, true, "Start: 'oculta' aus " + r},
        {leido("visible"), true, false, true, "Start: 'visible' aus " + r},
        {leido("Oculta"), true, false, true, "Start: 'Oculta' aus " + r},
        {leido("OCULTA\n"), false, false, true, "Start: 'OCULTA' aus " + r},
        {leido(""), true, false, true, "Start: '' aus " + r},
        {leido("oculta ya"), true, false, true, "Start: 'oculta ya' aus " + r},
        {fallo("entity not found"), false, false, false,
         "Start: kein Zustand (entity not found) in " + r},
        {fallo("entity not found"), true, true, false,
         "Start: kein Zustand (entity not found) in " + r},
        {fallo("invalid data"), true, true, false, "Start: kein Zustand (invalid data) in " + r},
        {fallo("permission denied"), false, false, false,
         "Start: kein Zustand (permission denied) in " + r},
    };
    for (const auto& c : casos) {
        const auto inicio = decidir_inicio(c.lectura, c.minimizado, ruta);
        // Labels a failure with the quoted text or with the failure kind.
        const std::string cual = c.lectura ? "'" + *c.lectura + "'" : c.lectura.error();
        EXPECT_EQ(inicio.iniciar_oculta, c.oculta) << cual << " min=" << c.minimizado;
        EXPECT_EQ(inicio.borrar_estado, c.borrar) << cual;
        EXPECT_EQ(inicio.linea_registro, c.linea) << cual;
    }
}

// Path bytes that are not UTF-8 reach the log line as the replacement sequence, so the line stays
// valid text.
TEST(DecidirInicio, NonUnicodePathWithReplacementCharacter) {
    const fs::path ruta = std::string("/home/\xFFu/estado_ventana");
    EXPECT_EQ(decidir_inicio(fallo("entity not found"), false, ruta).linea_registro,
              "Start: kein Zustand (entity not found) in /home/\xEF\xBF\xBDu/estado_ventana");
}

namespace {

// The setup step in a home of its own: roaming data and temporary folder.
class Preparar : public prueba::CarpetaPrueba {
  protected:
    // Points XDG_CONFIG_HOME and TMPDIR into the test folder, so the state file and the log land
    // under raiz. tmp is created beforehand because the log writer creates no folders.
    void SetUp() override {
        CarpetaPrueba::SetUp();
        fs::create_directories(raiz / "tmp");
        setenv("XDG_CONFIG_HOME", (raiz / "config").c_str(), 1);
        setenv("TMPDIR", (raiz / "tmp").c_str(), 1);
        ruta = raiz / "config" / "ve.drenvia.revezo" / "estado_ventana";
        // The background threads of the setup step are counted, not started:
        // they would outlive the fake application.
        hilos_antes = entorno_hilos();
        entorno_hilos().lanzar = [this](std::function<void()>) { ++hilos_lanzados; };
    }
    // Puts back the saved thread launcher and clears both variables, so later tests see neither
    // variable set.
    void TearDown() override {
        entorno_hilos() = hilos_antes;
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("TMPDIR");
        CarpetaPrueba::TearDown();
    }
    // Writes in binary, so the bytes, invalid UTF-8 included, reach the file unchanged.
    void guardar(std::string_view estado) {
        fs::create_directories(ruta.parent_path());
        std::ofstream(ruta, std::ios::binary) << estado;
    }
    std::string registro() const { return leer(raiz / "tmp" / "drenvia_actualizacion.log"); }
    Resultado<> preparar(std::vector<std::string> argumentos) {
        return preparar_app(app, argumentos);
    }

    fs::path ruta;
    AplicacionFalsa app;
    EntornoHilos hilos_antes;
    int hilos_lanzados = 0;
};

}  // namespace

// With no saved state, the start creates one tray, hands two threads to the launcher, shows the
// window with all four steps and logs the missing state.
TEST_F(Preparar, FirstStartShowsAndLogsWithoutState) {
    ASSERT_TRUE(preparar({"/opt/drenvia-alerta"}));
    EXPECT_EQ(app.bandejas.size(), 1u);
    EXPECT_EQ(hilos_lanzados, 2);  // summary and update threads
    EXPECT_EQ(app.v.operaciones, pasos_mostrar);
    EXPECT_TRUE(
        registro().ends_with("\tStart: kein Zustand (entity not found) in " + ruta.string() + "\n"))
        << registro();
}

// Without a saved state the start argument decides, and hiding is the only window step.
TEST_F(Preparar, StartAtLoginStaysHidden) {
    ASSERT_TRUE(preparar({"/opt/drenvia-alerta", "--minimizado"}));
    EXPECT_EQ(app.v.operaciones, Ops{"ocultar"});
}

// A saved state beats the argument in both directions and is deleted once read. The second run
// uses a fresh fake application against the same folder.
TEST_F(Preparar, SavedStateWinsAndIsDeleted) {
    guardar("oculta\n");
    ASSERT_TRUE(preparar({"/opt/drenvia-alerta"}));
    EXPECT_EQ(app.v.operaciones, Ops{"ocultar"});
    EXPECT_FALSE(fs::exists(ruta));
    EXPECT_TRUE(registro().ends_with("\tStart: 'oculta' aus " + ruta.string() + "\n"));

    AplicacionFalsa otra;
    guardar("visible");
    ASSERT_TRUE(preparar_app(otra, std::vector<std::string>{"x", "--minimizado"}));
    EXPECT_EQ(otra.v.operaciones, pasos_mostrar);
    EXPECT_FALSE(fs::exists(ruta));
}

// A state that is not UTF-8 counts as a failed read: the file stays, and the argument hides the
// window.
TEST_F(Preparar, NonUtf8StateStaysAndTheArgumentDecides) {
    guardar("ocult\xE1");
    ASSERT_TRUE(preparar({"x", "--minimizado"}));
    EXPECT_EQ(app.v.operaciones, Ops{"ocultar"});
    EXPECT_TRUE(fs::exists(ruta));
    EXPECT_TRUE(
        registro().ends_with("\tStart: kein Zustand (invalid data) in " + ruta.string() + "\n"));
}

// Even without a window, the decision is still logged and the state file is still removed.
TEST_F(Preparar, WithoutWindowStillLogsAndDeletes) {
    app.con_ventana = false;
    guardar("oculta");
    ASSERT_TRUE(preparar({"x"}));
    EXPECT_FALSE(fs::exists(ruta));
    EXPECT_NE(registro().find("Start: 'oculta' aus "), std::string::npos);
}

// A failing tray returns its error text unchanged and nothing else happens: no thread is launched,
// no window step is taken, the state file stays and no log line is written.
TEST_F(Preparar, TrayFailureStopsEverything) {
    app.fallo_bandeja = "Infobereich kaputt";
    guardar("oculta");
    const auto hecho = preparar({"x"});
    ASSERT_FALSE(hecho);
    EXPECT_EQ(hecho.error(), "Infobereich kaputt");
    EXPECT_EQ(hilos_lanzados, 0);
    EXPECT_TRUE(app.v.operaciones.empty());
    EXPECT_TRUE(fs::exists(ruta));
    EXPECT_EQ(registro(), "");
}

// A log that cannot be written does not stop the start.
TEST_F(Preparar, WithoutTemporaryFolderTheStartGoesOn) {
    setenv("TMPDIR", (raiz / "no-existe").c_str(), 1);
    ASSERT_TRUE(preparar({"x"}));
    EXPECT_EQ(app.v.operaciones, pasos_mostrar);
}

// Each step is tried in turn even after a failure, so the window always receives all four.
TEST(MostrarVentanaPrincipal, EachStepEvenWhenTheEarlierOnesFail) {
    for (const std::string falla : {"", "desminimizar", "mostrar", "maximizar", "enfocar"}) {
        prueba::VentanaFalsa v;
        if (!falla.empty()) v.fallan.insert(falla);
        mostrar_ventana_principal(v);
        EXPECT_EQ(v.operaciones, pasos_mostrar) << falla;
    }
}

// A close request is always refused and turned into hiding. Other events leave the window alone.
TEST(EventoVentana, CloseIsRefusedAndHides) {
    prueba::VentanaFalsa v;
    plataforma::EventoVentana cierre{plataforma::EventoVentana::Tipo::cierre_pedido};
    evento_ventana(v, cierre);
    EXPECT_TRUE(cierre.cierre_impedido);
    EXPECT_EQ(v.operaciones, Ops{"ocultar"});

    // Refused even when hiding fails: the program never ends by its window.
    prueba::VentanaFalsa rota;
    rota.fallan.insert("ocultar");
    plataforma::EventoVentana otro_cierre{plataforma::EventoVentana::Tipo::cierre_pedido};
    evento_ventana(rota, otro_cierre);
    EXPECT_TRUE(otro_cierre.cierre_impedido);

    prueba::VentanaFalsa quieta;
    plataforma::EventoVentana otro{plataforma::EventoVentana::Tipo::otro};
    evento_ventana(quieta, otro);
    EXPECT_FALSE(otro.cierre_impedido);
    EXPECT_TRUE(quieta.operaciones.empty());
}

// A network change is told to the page with its own script.
TEST(EventoVentana, ANetworkChangeIsToldToThePage) {
    prueba::VentanaFalsa v;
    plataforma::EventoVentana red{plataforma::EventoVentana::Tipo::red_cambiada};
    evento_ventana(v, red);
    EXPECT_EQ(v.operaciones, Ops{"evaluar_script(window.redCambiada && window.redCambiada())"});
    EXPECT_FALSE(red.cierre_impedido);
    EXPECT_EQ(red.fragmento_recarga, "");

    // A window that fails to run it changes nothing else.
    prueba::VentanaFalsa rota;
    rota.fallan.insert("evaluar_script");
    // The same event is reused, and the failing script run is the only operation recorded.
    evento_ventana(rota, red);
    EXPECT_EQ(rota.operaciones.size(), 1u);
}

// A dead page process, its reload and the reloaded page's grace time reach
// the alarm window control: the reload's address tells the page whether the
// alarm on screen at the death has ended since, and an alarm that the
// reloaded page did not take up ends as at a normal close.
TEST(EventoVentana, ADeadPageItsReloadAndItsGraceTimeGoToTheAlarm) {
    using Tipo = plataforma::EventoVentana::Tipo;
    // estado_alarma() returns the shared alarm state that evento_ventana reads and changes. Here
    // it holds an active alarm of generation 7 that was shown while the window was not hidden.
    EstadoAlarma& estado = estado_alarma();
    estado.alarma_activa = true;
    estado.generacion_alarma = 7;
    estado.oculta_antes_de_alarma = false;
    prueba::VentanaFalsa v;
    for (Tipo tipo :
         {Tipo::proceso_pagina_terminado, Tipo::recarga_pagina, Tipo::plazo_recarga_vencido}) {
        plataforma::EventoVentana e{tipo};
        evento_ventana(v, e);
        EXPECT_FALSE(e.cierre_impedido);
        EXPECT_EQ(e.fragmento_recarga, tipo == Tipo::recarga_pagina ? "#reanudar" : "");
    }
    // Across the three events the window gets only these steps: full screen and always on top
    // turned off, the attention request cleared and a maximize. The alarm then turns inactive, and
    // its generation rises from 7 to 8.
    EXPECT_EQ(v.operaciones, (Ops{"pantalla_completa(0)", "siempre_encima(0)",
                                  "pedir_atencion(ninguna)", "maximizar"}));
    EXPECT_FALSE(estado.alarma_activa.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 8u);

    // An alarm whose close came while the page was down.
    estado.alarma_activa = true;
    plataforma::EventoVentana muerte{Tipo::proceso_pagina_terminado};
    evento_ventana(v, muerte);
    // The alarm ends between the death and the reload, so the reload's fragment tells the page it
    // is already closed.
    estado.alarma_activa = false;
    plataforma::EventoVentana recarga{Tipo::recarga_pagina};
    evento_ventana(v, recarga);
    EXPECT_EQ(recarga.fragmento_recarga, "#reanudar-cerrada");
    plataforma::EventoVentana plazo{Tipo::plazo_recarga_vencido};
    evento_ventana(v, plazo);
    // estado_alarma() is shared with every other test, so both generation counters go back to zero
    // here.
    estado.generacion_alarma = 0;
    estado.generacion_pagina_terminada = 0;

    // No alarm was on screen at the death: the page takes up what it kept.
    plataforma::EventoVentana sin_alarma{Tipo::recarga_pagina};
    evento_ventana(v, sin_alarma);
    EXPECT_EQ(sin_alarma.fragmento_recarga, "#reanudar");
}

// otra_instancia ignores the second start's arguments and folder and always shows the window.
// Without a window it does nothing.
TEST(OtraInstancia, ShowsTheWindowWhateverItsArguments) {
    AplicacionFalsa app;
    otra_instancia(app, {"/otro/drenvia-alerta", "--minimizado"}, "/otra/carpeta");
    EXPECT_EQ(app.v.operaciones, pasos_mostrar);

    AplicacionFalsa sin_ventana;
    sin_ventana.con_ventana = false;
    otra_instancia(sin_ventana, {}, "");
    EXPECT_TRUE(sin_ventana.v.operaciones.empty());
}
