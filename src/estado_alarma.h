#pragma once

#include <atomic>
#include <cstdint>

namespace drenvia {

// The only state the threads share: bumped by every alarm call that passes its
// window steps and by every end-of-alarm call that finds the main window.
// `generacion_pagina_terminada` is the generation of the alarm that was active
// when the page process ended, until the reloaded page speaks (an alarm call,
// an end of alarm) or its grace time runs out; 0 for none.  Only the main
// thread uses it.
struct EstadoAlarma {
    std::atomic<std::uint64_t> generacion_alarma{0};
    std::atomic<bool> alarma_activa{false};
    std::atomic<bool> oculta_antes_de_alarma{false};
    std::atomic<std::uint64_t> generacion_pagina_terminada{0};
};

// The one process-wide instance.
EstadoAlarma& estado_alarma();

}  // namespace drenvia
