// The pause before the reload of a dead page process.
#include "plataforma/linux/recuperacion_pagina.h"

#include <gtest/gtest.h>

using namespace drenvia::plataforma::gtk;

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
