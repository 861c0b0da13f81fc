#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>

#include "actualizacion/actualizador.h"
#include "config/resultado.h"
#include "plataforma/aplicacion.h"

namespace drenvia::actualizacion {

inline constexpr std::chrono::seconds primera_espera{60};
inline constexpr std::chrono::seconds pausa{21600};

// Everything the update thread and its passes use from the program and the
// system.  `entorno_del_programa` gives the real steps; tests replace them.
struct Entorno {
    Ajustes ajustes;
    Instalacion instalacion;
    std::function<void(std::chrono::seconds)> dormir;
    std::function<void(std::string_view)> registrar;     // one log line
    std::function<std::filesystem::path()> ruta_estado;  // the window-state path
    std::function<plataforma::Ventana*(plataforma::Aplicacion&)>
        ventana;                             // the main window, or none
    std::function<Resultado<>()> reiniciar;  // restart the program
    std::ostream* errores = nullptr;         // standard error
};

// The real steps: the updater settings of the application's configuration
// record, the shell's log, window-state path and main window, the shell's
// sleep, and the application's end as the exit after an installer start.
Entorno entorno_del_programa(plataforma::Aplicacion& app);

// The body of the detached update thread: waits 60 s, then runs a pass, prints
// "[Aktualisierung] " and its error text on standard error when it failed,
// waits 21600 s after the end of each pass.  Never returns.
[[noreturn]] void hilo_actualizacion(plataforma::Aplicacion& app, const Entorno& entorno);
// The same with the real steps.
[[noreturn]] void hilo_actualizacion(plataforma::Aplicacion& app);

// Starts `hilo_actualizacion` on a detached thread (setup step).
void iniciar_hilo_actualizacion(plataforma::Aplicacion& app);

// One update pass.  Skipped when an alarm is active at its start.
Resultado<> tarea_actualizacion(plataforma::Aplicacion& app, const Entorno& entorno);

// The download-finished step: writes "oculta" or "visible" to `ruta` and
// logs the main window's visibility and the outcome.
void guardar_estado_ventana(plataforma::Aplicacion& app, const std::filesystem::path& ruta,
                            const Entorno& entorno);

}  // namespace drenvia::actualizacion
