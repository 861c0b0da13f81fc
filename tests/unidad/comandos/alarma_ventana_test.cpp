#include "alarma_ventana.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comandos.h"
#include "entorno_falso.h"
#include "estado_alarma.h"

namespace drenvia {
namespace {

using namespace std::chrono_literals;
using plataforma::Atencion;
using prueba::AplicacionFalsa;
using prueba::EntornoFalso;
using Operaciones = std::vector<std::string>;

const std::string script_cerrar = "evaluar_script(window.cerrarAlarma && window.cerrarAlarma())";

class AlarmaVentana : public ::testing::Test {
  protected:
    EntornoFalso entorno;
    AplicacionFalsa app;
    EstadoAlarma& estado = estado_alarma();

    Resultado<> al_frente() {
        return app.como_principal([&] { return alarma_al_frente(app); });
    }
    Resultado<> terminada() {
        return app.como_principal([&] { return alarma_terminada(app); });
    }
    // The alarm call of a page that took its alarm up after a reload.
    Resultado<nlohmann::json> reanudada() {
        return app.como_principal([&] {
            return manejador_comandos(app, "alarma_al_frente", {{"reanudada", true}});
        });
    }
    void muerte() {
        app.como_principal([] { alarma_pagina_terminada(); });
    }
    // Runs the thread body started in position i as its own thread would,
    // then gives the main thread its turn.
    void correr_hilo(std::size_t i) {
        ASSERT_LT(i, entorno.hilos.size());
        entorno.hilos[i]();
        app.correr_cola();
    }
    Operaciones tomar_operaciones() { return std::exchange(app.v.operaciones, {}); }
};

TEST_F(AlarmaVentana, AlFrenteBringsTheWindowForwardInItsOrder) {
    ASSERT_TRUE(al_frente().has_value());
    EXPECT_EQ(tomar_operaciones(),
              (Operaciones{"es_visible", "desminimizar", "mostrar", "siempre_encima(1)", "enfocar",
                           "pedir_atencion(critica)", "pantalla_completa(1)"}));
    auto& v = app.v;
    EXPECT_TRUE(v.visible && v.encima && v.completa && v.enfocada);
    EXPECT_EQ(v.atencion, Atencion::critica);
    EXPECT_TRUE(estado.alarma_activa.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 1u);
    EXPECT_EQ(entorno.hilos.size(), 2u);
}

// The state before the alarm, as the two queries answer it, and what the end
// of the alarm makes of the window.
struct CasoEstadoPrevio {
    const char* nombre;
    bool visible;
    bool minimizada;
    std::set<std::string> fallan;
    bool oculta_antes;
};
void PrintTo(const CasoEstadoPrevio& caso, std::ostream* os) {
    *os << caso.nombre;
}

class EstadoPrevio : public AlarmaVentana,
                     public ::testing::WithParamInterface<CasoEstadoPrevio> {};

TEST_P(EstadoPrevio, IsRememberedAndRestoredAtTheEnd) {
    const auto& caso = GetParam();
    auto& v = app.v;
    v.visible = caso.visible;
    v.minimizada = caso.minimizada;
    v.fallan = caso.fallan;

    ASSERT_TRUE(al_frente().has_value());
    EXPECT_EQ(estado.oculta_antes_de_alarma.load(), caso.oculta_antes);
    EXPECT_FALSE(v.minimizada);
    tomar_operaciones();

    ASSERT_TRUE(terminada().has_value());
    const char* ultimo = caso.oculta_antes ? "ocultar" : "maximizar";
    EXPECT_EQ(tomar_operaciones(), (Operaciones{"pantalla_completa(0)", "siempre_encima(0)",
                                                "pedir_atencion(ninguna)", ultimo}));
    EXPECT_FALSE(v.completa || v.encima);
    EXPECT_EQ(v.atencion, Atencion::ninguna);
    EXPECT_EQ(v.visible, !caso.oculta_antes);
    EXPECT_EQ(v.maximizada, !caso.oculta_antes);
    EXPECT_FALSE(estado.alarma_activa.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EstadoPrevio,
    ::testing::Values(
        CasoEstadoPrevio{"hidden", false, false, {}, true},
        CasoEstadoPrevio{"minimised", true, true, {}, true},
        CasoEstadoPrevio{"hidden_and_minimised", false, true, {}, true},
        CasoEstadoPrevio{"in_view", true, false, {}, false},
        CasoEstadoPrevio{"visibility_failed_minimised", false, true, {"es_visible"}, true},
        CasoEstadoPrevio{"visibility_failed", false, false, {"es_visible"}, false},
        CasoEstadoPrevio{"minimisation_failed", true, true, {"esta_minimizada"}, false}),
    [](const auto& caso) { return std::string(caso.param.nombre); });

// A failing show, always on top or focus is answered and stops the call; the
// hidden-before-alarm state is already taken and the window unminimised.
struct CasoFallo {
    const char* operacion;
    Operaciones operaciones;
};
void PrintTo(const CasoFallo& caso, std::ostream* os) {
    *os << caso.operacion;
}

class FalloAlFrente : public AlarmaVentana, public ::testing::WithParamInterface<CasoFallo> {};

TEST_P(FalloAlFrente, AnswersTheErrorAndStartsNothing) {
    const auto& caso = GetParam();
    app.v.fallan = {caso.operacion};
    auto r = al_frente();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), std::string(caso.operacion) + " fallo");
    EXPECT_EQ(tomar_operaciones(), caso.operaciones);
    EXPECT_TRUE(estado.oculta_antes_de_alarma.load());
    EXPECT_FALSE(estado.alarma_activa.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 0u);
    EXPECT_TRUE(entorno.hilos.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FalloAlFrente,
    ::testing::Values(
        CasoFallo{"mostrar", {"es_visible", "desminimizar", "mostrar"}},
        CasoFallo{"siempre_encima", {"es_visible", "desminimizar", "mostrar", "siempre_encima(1)"}},
        CasoFallo{"enfocar",
                  {"es_visible", "desminimizar", "mostrar", "siempre_encima(1)", "enfocar"}}),
    [](const auto& caso) { return std::string(caso.param.operacion); });

TEST_F(AlarmaVentana, IgnoresTheOtherWindowErrors) {
    app.v.fallan = {"desminimizar", "pedir_atencion", "pantalla_completa"};
    EXPECT_TRUE(al_frente().has_value());
    EXPECT_TRUE(estado.alarma_activa.load());
    EXPECT_EQ(entorno.hilos.size(), 2u);
    app.v.fallan = {"pantalla_completa", "siempre_encima", "pedir_atencion", "maximizar"};
    EXPECT_TRUE(terminada().has_value());
    EXPECT_FALSE(estado.alarma_activa.load());
}

TEST_F(AlarmaVentana, WithoutTheMainWindowTheCommandsAnswerFensterFehlt) {
    ASSERT_TRUE(al_frente().has_value());
    app.quitar_ventana();
    for (auto r : {al_frente(), terminada()}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "Fenster fehlt");
    }
    // The alarm stays active as far as the shell knows, until the timeout.
    EXPECT_TRUE(estado.alarma_activa.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 1u);
    EXPECT_EQ(entorno.hilos.size(), 2u);

    correr_hilo(0);  // re-assert passes skip their window steps
    correr_hilo(1);
    EXPECT_FALSE(estado.alarma_activa.load());
}

TEST_F(AlarmaVentana, TerminadaWithoutAlarmOnlyMovesTheGeneration) {
    app.v.visible = true;
    ASSERT_TRUE(terminada().has_value());
    EXPECT_TRUE(app.v.operaciones.empty());
    EXPECT_EQ(estado.generacion_alarma.load(), 1u);
    EXPECT_FALSE(estado.alarma_activa.load());
}

// The page calls alarma_al_frente twice at an alarm start; a second, different
// alarm while one is on screen is the same case for the shell.
TEST_F(AlarmaVentana, ASecondCallKeepsTheFirstStateAndOvertakesItsThreads) {
    ASSERT_TRUE(al_frente().has_value());  // the window was hidden
    ASSERT_TRUE(al_frente().has_value());  // now it is shown
    EXPECT_TRUE(estado.oculta_antes_de_alarma.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 2u);
    ASSERT_EQ(entorno.hilos.size(), 4u);
    EXPECT_EQ(tomar_operaciones(),
              (Operaciones{"es_visible", "desminimizar", "mostrar", "siempre_encima(1)", "enfocar",
                           "pedir_atencion(critica)", "pantalla_completa(1)", "desminimizar",
                           "mostrar", "siempre_encima(1)", "enfocar", "pedir_atencion(critica)",
                           "pantalla_completa(1)"}));

    app.v.completa = false;
    correr_hilo(0);  // the first call's threads stand down
    correr_hilo(1);
    EXPECT_TRUE(tomar_operaciones().empty());
    EXPECT_TRUE(estado.alarma_activa.load());
    EXPECT_EQ(entorno.esperas, (std::vector<std::chrono::milliseconds>{300ms, 300s}));

    correr_hilo(2);  // the second call's re-assert acts
    EXPECT_TRUE(app.v.completa);
    correr_hilo(3);  // and its timeout ends the alarm
    EXPECT_FALSE(estado.alarma_activa.load());
    EXPECT_FALSE(app.v.visible);
}

TEST_F(AlarmaVentana, ReassertPassesPutTheWindowBackOnlyWhenItLeftFullScreen) {
    ASSERT_TRUE(al_frente().has_value());
    tomar_operaciones();
    auto& v = app.v;
    // Someone takes the window out of full screen before the first pass; it is
    // still in full screen at the second.
    entorno.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 300ms) v.completa = v.encima = v.enfocada = false;
    };
    correr_hilo(0);
    EXPECT_EQ(entorno.esperas, (std::vector<std::chrono::milliseconds>{300ms, 1200ms}));
    EXPECT_EQ(tomar_operaciones(),
              (Operaciones{"es_pantalla_completa", "mostrar", "pantalla_completa(1)",
                           "siempre_encima(1)", "enfocar", "es_pantalla_completa"}));
    EXPECT_TRUE(v.completa && v.encima && v.enfocada);
}

TEST_F(AlarmaVentana, ReassertRunsItsStepsWhenTheQueryFails) {
    ASSERT_TRUE(al_frente().has_value());
    tomar_operaciones();
    app.v.fallan = {"es_pantalla_completa"};
    correr_hilo(0);
    EXPECT_EQ(tomar_operaciones(),
              (Operaciones{"es_pantalla_completa", "mostrar", "pantalla_completa(1)",
                           "siempre_encima(1)", "enfocar", "es_pantalla_completa", "mostrar",
                           "pantalla_completa(1)", "siempre_encima(1)", "enfocar"}));
}

TEST_F(AlarmaVentana, ReassertEndsWhenTheAlarmEndsBetweenThePasses) {
    ASSERT_TRUE(al_frente().has_value());
    tomar_operaciones();
    entorno.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 1200ms) {
            app.correr_cola();
            EXPECT_TRUE(terminada().has_value());
            app.v.operaciones.clear();
        }
    };
    app.v.completa = false;
    correr_hilo(0);
    EXPECT_EQ(entorno.esperas, (std::vector<std::chrono::milliseconds>{300ms, 1200ms}));
    EXPECT_TRUE(tomar_operaciones().empty());
}

TEST_F(AlarmaVentana, TimeoutEndsAForgottenAlarmAndTheLateEndChangesNothing) {
    app.v.visible = true;
    ASSERT_TRUE(al_frente().has_value());
    tomar_operaciones();
    correr_hilo(1);
    EXPECT_EQ(entorno.esperas, (std::vector<std::chrono::milliseconds>{300s}));
    EXPECT_EQ(tomar_operaciones(),
              (Operaciones{script_cerrar, "pantalla_completa(0)", "siempre_encima(0)",
                           "pedir_atencion(ninguna)", "maximizar"}));
    EXPECT_FALSE(estado.alarma_activa.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 1u);

    // The page's cerrarAlarma then sends alarma_terminada.
    ASSERT_TRUE(terminada().has_value());
    EXPECT_TRUE(tomar_operaciones().empty());
    EXPECT_EQ(estado.generacion_alarma.load(), 2u);
}

TEST_F(AlarmaVentana, TimeoutAfterAnEndDoesNothing) {
    ASSERT_TRUE(al_frente().has_value());
    ASSERT_TRUE(terminada().has_value());
    tomar_operaciones();
    correr_hilo(0);
    correr_hilo(1);
    EXPECT_TRUE(tomar_operaciones().empty());
    EXPECT_FALSE(estado.alarma_activa.load());
}

// With the real sleeps, the threads of an alarm that has ended (by the page,
// or by its own close), or that a later alarm call has overtaken, end at
// once: none holds its stack for the rest of its 300 s.
TEST_F(AlarmaVentana, TheThreadsOfAnEndedOrOvertakenAlarmEndAtOnce) {
    enum class Fin { terminada, adelantada, vencida };
    // The alarm's two threads run on threads of their own and wait in the
    // real, wakeable wait, stretched to a minute, so that only a wake-up ends
    // them within the test's bounds.  When the close is to come (`vencida`),
    // the close thread's wait ends when the test says, without a wake-up.
    struct Hilos {
        std::mutex m;
        std::condition_variable cv;
        Fin fin = Fin::terminada;
        bool vencer = false;
        std::set<std::thread::id> esperando;
        // The case being run, and how many of its threads have ended.
        int vuelta = 0;
        int terminados = 0;
        void espera_empezada() {
            esperando.insert(std::this_thread::get_id());
            cv.notify_all();
        }
    };
    auto hilos = std::make_shared<Hilos>();
    const auto recoger = entorno_hilos().lanzar;
    entorno_hilos() = entorno.reales();
    entorno_hilos().lanzar = recoger;
    entorno_hilos().esperar = [real = entorno.reales().esperar, hilos](
                                  std::chrono::milliseconds t, const std::function<bool()>& basta) {
        std::unique_lock bloqueo(hilos->m);
        if (t == plazo_cierre_alarma() && hilos->fin == Fin::vencida) {
            hilos->espera_empezada();
            hilos->cv.wait(bloqueo, [&] { return hilos->vencer; });
            return;
        }
        bloqueo.unlock();
        // `basta` is asked with the wait's lock held, so once it has answered
        // false the thread is in its wait before any wake-up can come.
        real(60s, [&] {
            const bool listo = basta();
            if (!listo) {
                std::lock_guard b(hilos->m);
                hilos->espera_empezada();
            }
            return listo;
        });
    };
    for (const auto& [nombre, fin] :
         {std::pair{"ended by the page", Fin::terminada}, std::pair{"overtaken", Fin::adelantada},
          std::pair{"ended by its close", Fin::vencida}}) {
        SCOPED_TRACE(nombre);
        entorno.hilos.clear();
        {
            std::lock_guard bloqueo(hilos->m);
            hilos->fin = fin;
            hilos->vencer = false;
            hilos->esperando.clear();
            ++hilos->vuelta;
            hilos->terminados = 0;
        }
        ASSERT_TRUE(al_frente().has_value());
        ASSERT_EQ(entorno.hilos.size(), 2u);
        // The call's re-assert and close, started before the alarm ends.
        for (std::size_t i = 0; i < 2; ++i) {
            std::thread([cuerpo = entorno.hilos[i], hilos, vuelta = hilos->vuelta] {
                cuerpo();
                std::lock_guard bloqueo(hilos->m);
                if (hilos->vuelta == vuelta) ++hilos->terminados;
                hilos->cv.notify_all();
            }).detach();
        }
        {
            std::unique_lock bloqueo(hilos->m);
            ASSERT_TRUE(
                hilos->cv.wait_for(bloqueo, 10s, [&] { return hilos->esperando.size() == 2; }))
                << hilos->esperando.size() << " of the 2 threads began to wait";
        }
        if (fin == Fin::vencida) {
            std::lock_guard bloqueo(hilos->m);
            hilos->vencer = true;
            hilos->cv.notify_all();
        } else {
            ASSERT_TRUE((fin == Fin::terminada ? terminada() : al_frente()).has_value());
        }
        std::unique_lock bloqueo(hilos->m);
        EXPECT_TRUE(hilos->cv.wait_for(bloqueo, 5s, [&] { return hilos->terminados == 2; }))
            << hilos->terminados << " of the 2 threads ended";
        EXPECT_EQ(estado.alarma_activa.load(), fin == Fin::adelantada);
    }
}

// An end of alarm that the main thread handles after the re-assert thread
// tested the generation, but before its window steps, must not put the ended
// alarm's window back into full screen.
TEST_F(AlarmaVentana, EndHandledDuringAReassertPassIsNotUndone) {
    app.v.visible = true;
    ASSERT_TRUE(al_frente().has_value());
    app.v.completa = false;  // someone took it out of full screen
    entorno.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 300ms) app.encolar([&] { EXPECT_TRUE(alarma_terminada(app).has_value()); });
    };
    correr_hilo(0);
    const auto& v = app.v;
    EXPECT_FALSE(v.completa);
    EXPECT_FALSE(v.encima);
    EXPECT_TRUE(v.maximizada);
    EXPECT_EQ(v.operaciones.back(), "maximizar");
}

// An alarm call that the main thread handles after the timeout thread tested
// the generation, but before its closing steps, must not be ended by it.
TEST_F(AlarmaVentana, NewAlarmHandledDuringTheTimeoutIsNotEnded) {
    ASSERT_TRUE(al_frente().has_value());
    entorno.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 300s) app.encolar([&] { EXPECT_TRUE(alarma_al_frente(app).has_value()); });
    };
    app.v.operaciones.clear();
    correr_hilo(1);
    const auto& v = app.v;
    EXPECT_TRUE(estado.alarma_activa.load());
    EXPECT_EQ(estado.generacion_alarma.load(), 2u);
    EXPECT_TRUE(v.completa && v.encima && v.visible);
    EXPECT_EQ(std::count(v.operaciones.begin(), v.operaciones.end(), script_cerrar), 0);
}

// A page process that dies during an alarm and takes the alarm up again
// after its reload: the alarm keeps its first close and its re-assert passes;
// only a genuinely new alarm call starts the count again.
TEST_F(AlarmaVentana, ATakeUpKeepsTheFirstCloseAndItsPasses) {
    ASSERT_TRUE(al_frente().has_value());
    muerte();
    tomar_operaciones();
    ASSERT_TRUE(reanudada().has_value());
    EXPECT_EQ(tomar_operaciones(),
              (Operaciones{"desminimizar", "mostrar", "siempre_encima(1)", "enfocar",
                           "pedir_atencion(critica)", "pantalla_completa(1)"}));
    EXPECT_EQ(entorno.hilos.size(), 2u) << "the take-up started alarm threads";
    EXPECT_EQ(estado.generacion_alarma.load(), 1u);

    // Another death and take-up change nothing either; the first close ends it.
    muerte();
    ASSERT_TRUE(reanudada().has_value());
    ASSERT_EQ(entorno.hilos.size(), 2u);
    tomar_operaciones();
    correr_hilo(1);
    EXPECT_EQ(entorno.esperas, (std::vector<std::chrono::milliseconds>{300s}));
    EXPECT_EQ(tomar_operaciones(),
              (Operaciones{script_cerrar, "pantalla_completa(0)", "siempre_encima(0)",
                           "pedir_atencion(ninguna)", "ocultar"}));
    EXPECT_FALSE(estado.alarma_activa.load());
}

TEST_F(AlarmaVentana, ANewAlarmAfterATakeUpStartsTheCountAgain) {
    ASSERT_TRUE(al_frente().has_value());
    muerte();
    ASSERT_TRUE(reanudada().has_value());
    ASSERT_TRUE(al_frente().has_value());  // a new event on the reloaded page
    ASSERT_EQ(entorno.hilos.size(), 4u);
    EXPECT_EQ(estado.generacion_alarma.load(), 2u);
    correr_hilo(1);  // the first close stands down
    EXPECT_TRUE(estado.alarma_activa.load());
    correr_hilo(3);
    EXPECT_FALSE(estado.alarma_activa.load());
}

// The close came while the page was down (or its reload paused), so the
// alarm has ended for good: a take-up after it brings nothing to the front
// and the page is told to end it too.
TEST_F(AlarmaVentana, ATakeUpAfterACloseWhileThePageWasDownEndsItInThePage) {
    ASSERT_TRUE(al_frente().has_value());
    muerte();
    correr_hilo(1);
    ASSERT_FALSE(estado.alarma_activa.load());
    tomar_operaciones();
    ASSERT_TRUE(reanudada().has_value());
    EXPECT_EQ(tomar_operaciones(), (Operaciones{script_cerrar}));
    EXPECT_FALSE(estado.alarma_activa.load());
    EXPECT_FALSE(app.v.completa || app.v.encima || app.v.visible);
    EXPECT_EQ(entorno.hilos.size(), 2u);
    // The page's end of alarm that follows changes nothing on the window.
    ASSERT_TRUE(terminada().has_value());
    EXPECT_TRUE(tomar_operaciones().empty());
}

// A dead page process during an alarm: the shell keeps its takeover while the
// page reloads.  The reload hears whether the alarm on screen at the death
// has ended since; when the reloaded page's grace time runs out and nothing
// came from it (no alarm call, no end), the takeover ends as at a normal
// close.
TEST(PaginaRecargada, TheReloadHearsOfAnEndedAlarmAndTheGraceEndsOneNotTakenUp) {
    const Operaciones restaurada{"pantalla_completa(0)", "siempre_encima(0)",
                                 "pedir_atencion(ninguna)", "ocultar"};
    struct Caso {
        const char* nombre;
        std::vector<std::string> pasos;  // until the grace time runs out
        bool cerrada;                    // what the reload hears
        bool restaurada;                 // the end of the grace ends the takeover
        bool activa;                     // the alarm as the shell sees it afterwards
    };
    for (const Caso& c : {
             Caso{"nothing taken up", {"alarma", "muerte", "recarga"}, false, true, false},
             Caso{"two deaths, one alarm",
                  {"alarma", "muerte", "muerte", "recarga"},
                  false,
                  true,
                  false},
             Caso{"the page took the alarm up",
                  {"alarma", "muerte", "recarga", "reanudada"},
                  false,
                  false,
                  true},
             Caso{"a new alarm on the reloaded page",
                  {"alarma", "muerte", "recarga", "alarma"},
                  false,
                  false,
                  true},
             Caso{"the page ended the alarm",
                  {"alarma", "muerte", "recarga", "terminada"},
                  false,
                  false,
                  false},
             Caso{"an alarm only after the death",
                  {"muerte", "recarga", "alarma"},
                  false,
                  false,
                  true},
             Caso{"no alarm", {"muerte", "recarga"}, false, false, false},
             Caso{"no death", {"alarma"}, false, false, true},
             Caso{"closed while the page was down",
                  {"alarma", "muerte", "cierre", "recarga"},
                  true,
                  false,
                  false},
             Caso{"closed while down, then a second death",
                  {"alarma", "muerte", "cierre", "muerte", "recarga"},
                  true,
                  false,
                  false},
             Caso{"closed during the reload, then the take-up",
                  {"alarma", "muerte", "recarga", "cierre", "reanudada"},
                  false,
                  false,
                  false},
         }) {
        SCOPED_TRACE(c.nombre);
        EntornoFalso entorno;
        AplicacionFalsa app;
        EstadoAlarma& estado = estado_alarma();
        bool cerrada = false;
        auto plazo = [&] { app.como_principal([&] { alarma_plazo_recarga_vencido(app.v); }); };
        for (const std::string& paso : c.pasos) {
            if (paso == "alarma") {
                ASSERT_TRUE(app.como_principal([&] { return alarma_al_frente(app); }));
            } else if (paso == "reanudada") {
                ASSERT_TRUE(app.como_principal([&] { return alarma_al_frente(app, true); }));
            } else if (paso == "terminada") {
                ASSERT_TRUE(app.como_principal([&] { return alarma_terminada(app); }));
            } else if (paso == "cierre") {
                entorno.hilos.back()();  // the latest alarm call's close
                app.correr_cola();
            } else if (paso == "recarga") {
                cerrada = app.como_principal([] { return alarma_cerrada_para_recarga(); });
            } else {
                app.como_principal([] { alarma_pagina_terminada(); });
            }
        }
        EXPECT_EQ(cerrada, c.cerrada);
        const auto generacion = estado.generacion_alarma.load();
        app.v.operaciones.clear();
        plazo();
        EXPECT_EQ(app.v.operaciones, c.restaurada ? restaurada : Operaciones{});
        EXPECT_EQ(estado.alarma_activa.load(), c.activa);
        EXPECT_EQ(estado.generacion_alarma.load(), generacion + (c.restaurada ? 1 : 0));
        // A later report without a new death changes nothing.
        app.v.operaciones.clear();
        plazo();
        EXPECT_TRUE(app.v.operaciones.empty());
    }
}

}  // namespace
}  // namespace drenvia
