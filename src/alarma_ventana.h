#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "config/resultado.h"
#include "plataforma/aplicacion.h"
#include "plataforma/ventana.h"

namespace drenvia {

// The answer of a window command while the main window is missing.
inline constexpr std::string_view error_fenster_fehlt = "Fenster fehlt";

// When the window is put back in front after an alarm call, and when a
// forgotten alarm is ended.
inline constexpr std::chrono::milliseconds primera_pasada_refuerzo{300};
inline constexpr std::chrono::milliseconds segunda_pasada_refuerzo{1200};
inline constexpr std::chrono::seconds cierre_alarma{300};

// Host command: brings the main window to the front in full screen and always
// on top, marks the alarm active and starts the two alarm threads.  Answers
// "Fenster fehlt", or the error of show, always on top or focus.  Main thread.
Resultado<> alarma_al_frente(plataforma::Aplicacion& app);

// Host command: the page has left its alarm view.  Restores the window when an
// alarm was active and moves the generation on.  Main thread.
Resultado<> alarma_terminada(plataforma::Aplicacion& app);

// The page's process ended (a reload follows): an active alarm's generation
// is noted.  Main thread.
void alarma_pagina_terminada();

// The reloaded page has been up for a while.  When the alarm noted at the
// page's death is still active and nothing moved its generation since (no
// alarm call, no end of alarm), the page did not take it up: the takeover
// ends as at a normal close.  Main thread.
void alarma_pagina_recargada(plataforma::Ventana& ventana);

// The end-of-alarm window steps; every error is dropped.  Main thread.
void restaurar_tras_alarma(plataforma::Ventana& ventana);

// Thread bodies started by alarma_al_frente for its generation g.
void hilo_reforzar_alarma(plataforma::Aplicacion& app, std::uint64_t g);
void hilo_cierre_alarma(plataforma::Aplicacion& app, std::uint64_t g);

}  // namespace drenvia
