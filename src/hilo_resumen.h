#pragma once

#include <chrono>

#include "plataforma/aplicacion.h"

namespace drenvia {

inline constexpr std::chrono::seconds periodo_resumen{180};

// Thread body: every 180 s asks the page to reload its seven-day list and
// summary.  Never returns.
[[noreturn]] void hilo_resumen(plataforma::Aplicacion& app);

// Starts hilo_resumen on a detached thread (setup step).
void iniciar_hilo_resumen(plataforma::Aplicacion& app);

}  // namespace drenvia
