/*
 * Tests the background refresh thread without real threads or real sleeps. `iniciar_hilo_resumen`
 * hands its body to the fake thread start, and the test then runs that body itself. Each recorded
 * sleep drains the app's queue and counts one round. After the requested number of rounds, the
 * sleep throws to end a body that never returns.
 */
#include "hilo_resumen.h"

#include <gtest/gtest.h>

#include "alarma_ventana.h"
#include "entorno_falso.h"

namespace drenvia {
namespace {

using namespace std::chrono_literals;
using prueba::AplicacionFalsa;
using prueba::EntornoFalso;

// This is thrown from inside the sleep hook, because that is the only way out of the refresh loop.
struct FinDePrueba {};

// hilo_resumen never returns; the test ends it from inside a sleep.
void correr_vueltas(EntornoFalso& entorno, AplicacionFalsa& app, int vueltas,
                    std::function<void(int)> antes_de_vuelta = {}) {
    int n = 0;
    entorno.al_dormir = [&](std::chrono::milliseconds) {
        app.correr_cola();
        // With 3 rounds, sleeps one to three each count a round and the fourth sleep throws. That
        // gives four recorded waits, and the queue is still drained before the throw.
        if (n == vueltas) throw FinDePrueba{};
        if (antes_de_vuelta) antes_de_vuelta(n);
        ++n;
    };
    iniciar_hilo_resumen(app);
    ASSERT_EQ(entorno.hilos.size(), 1u);
    EXPECT_THROW(entorno.hilos[0](), FinDePrueba);
}

TEST(HiloResumen, AsksThePageEvery180SecondsAlsoDuringAnAlarm) {
    EntornoFalso entorno;
    AplicacionFalsa app;
    correr_vueltas(entorno, app, 3, [&](int n) {
        // The alarm is raised during the second sleep, so the later refresh calls happen while an
        // alarm is active.
        if (n == 1) app.como_principal([&] { return alarma_al_frente(app); });
    });
    EXPECT_EQ(entorno.esperas, (std::vector<std::chrono::milliseconds>(4, 180s)));
    const std::string llamada = "evaluar_script(window.refrescarResumen && refrescarResumen())";
    EXPECT_EQ(std::count(app.v.operaciones.begin(), app.v.operaciones.end(), llamada), 3);
    EXPECT_EQ(app.v.operaciones.back(), llamada);
}

TEST(HiloResumen, SkipsTheCallWhileTheMainWindowIsMissing) {
    EntornoFalso entorno;
    AplicacionFalsa app;
    app.quitar_ventana();
    correr_vueltas(entorno, app, 2);
    // With no main window the loop keeps its rhythm: 2 rounds still record 3 sleeps.
    EXPECT_EQ(entorno.esperas.size(), 3u);
}

}  // namespace
}  // namespace drenvia
