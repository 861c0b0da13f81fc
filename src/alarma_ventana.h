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

// How long hilo_cierre_alarma waits: `cierre_alarma`.  A test build made with
// DRENVIA_CIERRE_AJUSTABLE takes it from the environment variable
// DRENVIA_CIERRE_ALARMA_MS instead, read once at the first alarm call, so
// that the desktop tests can watch whole alarms; the release build has no
// such setting.
std::chrono::milliseconds plazo_cierre_alarma();

// Host command: brings the main window to the front in full screen and always
// on top, marks the alarm active and starts the two alarm threads.  Answers
// "Fenster fehlt", or the error of show, always on top or focus.  Main thread.
//
// `reanudada`: the call of a page that took its alarm up again after a reload
// of its dead process.  While the shell's alarm is still on, it keeps that
// alarm's generation, and with it its first close and its re-assert passes:
// only the window steps run again.  When the alarm that was on at the page's
// death has been ended meanwhile (its close came while the page was down),
// the page is told to end it too and the window stays as it is.  Otherwise it
// is an alarm call like any other.
Resultado<> alarma_al_frente(plataforma::Aplicacion& app, bool reanudada = false);

// Host command: the page has left its alarm view.  Restores the window when an
// alarm was active and moves the generation on.  Main thread.
Resultado<> alarma_terminada(plataforma::Aplicacion& app);

// The page's process ended (a reload follows): an active alarm's generation
// is noted.  With no alarm active, an alarm noted at an earlier death that no
// page has spoken of since stays noted.  Main thread.
void alarma_pagina_terminada();

// Asked as the page is reloaded after its process ended: true when the alarm
// noted at the death has been ended since (its close came while the page was
// down or its reload paused).  The reloaded page then takes none up and
// counts its events as ended.  Main thread.
bool alarma_cerrada_para_recarga();

// The reloaded page's grace time ran out.  When the alarm noted at the page's
// death is still active and nothing came from the page since (no alarm call,
// no end of alarm), the page did not take it up: the takeover ends as at a
// normal close.  Main thread.
void alarma_plazo_recarga_vencido(plataforma::Ventana& ventana);

// The end-of-alarm window steps; every error is dropped.  Main thread.
void restaurar_tras_alarma(plataforma::Ventana& ventana);

// Thread bodies started by alarma_al_frente for its generation g.  Each ends
// as soon as its alarm has ended or a later alarm call has overtaken it.
void hilo_reforzar_alarma(plataforma::Aplicacion& app, std::uint64_t g);
void hilo_cierre_alarma(plataforma::Aplicacion& app, std::uint64_t g);

}  // namespace drenvia
