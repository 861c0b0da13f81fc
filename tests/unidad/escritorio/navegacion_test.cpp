// The main window's navigation rule: the bundle loads, links and new windows
// to the web go to the browser, anything else is refused.
#include "plataforma/linux/navegacion.h"

#include <gtest/gtest.h>

using namespace drenvia::plataforma::gtk;

TEST(Navegacion, EachRequestByTheRule) {
    struct Caso {
        bool nueva, enlace;
        const char* direccion;
        Navegacion esperada;
    };
    using N = Navegacion;
    for (const Caso& c : {
             Caso{false, false, "drenvia://localhost/index.html", N::cargar},
             Caso{false, true, "drenvia://localhost/index.html#x", N::cargar},
             Caso{false, false, "DRENVIA://LOCALHOST/", N::cargar},
             // The page's own move of its top frame elsewhere.
             Caso{false, false, "https://leafletjs.com/", N::rechazar},
             Caso{false, false, "http://127.0.0.1:8790/pwa/", N::rechazar},
             Caso{false, false, "drenvia://otro/index.html", N::rechazar},
             Caso{false, false, "drenvia://localhost:81/index.html", N::rechazar},
             Caso{false, false, "about:blank", N::rechazar},
             // Links and new windows.
             Caso{false, true, "https://leafletjs.com", N::navegador},
             Caso{true, false, "http://example.org/a?b#c", N::navegador},
             Caso{true, false, "drenvia://localhost/index.html", N::rechazar},
             Caso{false, true, "file:///etc/passwd", N::rechazar},
             Caso{false, true, "javascript:alert(1)", N::rechazar},
             Caso{true, true, "data:text/html,<b>x</b>", N::rechazar},
             Caso{false, true, "mailto:a@b.c", N::rechazar},
             Caso{false, true, "https://", N::rechazar},
             Caso{false, true, "", N::rechazar},
             Caso{false, true, "no es una dirección", N::rechazar},
         }) {
        EXPECT_EQ(decidir_navegacion(c.nueva, c.enlace, c.direccion), c.esperada) << c.direccion;
    }
}

// The pauses before the reloads of a page process that keeps dying, one death
// after another: each step gives how long the page had been loaded when it
// died, and the pause the next reload waits.
TEST(PausaRecarga, GrowsToTheCapHoldsThereAndStartsAgainOnlyAfterAPageThatStayedUp) {
    using namespace std::chrono_literals;
    using ms = std::chrono::milliseconds;
    struct Paso {
        ms arriba;
        ms pausa;
    };
    const Paso pasos[] = {
        {3h, 0ms},  // the first death since the start: at once
        {0ms, 1000ms},
        {500ms, 2000ms},
        {4s, 4000ms},
        {0ms, 8000ms},
        {30s, 16000ms},
        {0ms, 32000ms},
        {1s, 60000ms},
        // At the cap it stays, also when the deaths are a minute and more
        // apart because the pause was a minute.
        {0ms, 60000ms},
        {1s, 60000ms},
        {119s, 60000ms},
        // A page that stayed up for two minutes: the next death is a first one.
        {120s, 0ms},
        {10s, 1000ms},
        {2s, 2000ms},
        // The page may die during its reload's load: it was never up.
        {0ms, 4000ms},
        {5min, 0ms},
        {5min, 0ms},
    };
    std::optional<ms> anterior;
    int i = 0;
    for (const Paso& p : pasos) {
        const ms pausa = pausa_recarga(anterior, p.arriba);
        EXPECT_EQ(pausa, p.pausa) << "step " << i;
        anterior = pausa;
        ++i;
    }
    // Before the first reload the pause is none, however short the page was up.
    EXPECT_EQ(pausa_recarga(std::nullopt, 0ms), 0ms);
}
