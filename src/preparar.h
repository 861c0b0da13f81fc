#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "plataforma/aplicacion.h"

// The setup step and the main window's start state, close to tray and the
// second start.
namespace drenvia {

// The start argument of a login start.
inline constexpr std::string_view argumento_minimizado = "--minimizado";

// True when one of the arguments, the program path included, is exactly
// "--minimizado".
bool arranque_minimizado(std::span<const std::string> argumentos);
// The same for the process's own arguments.
bool arranque_minimizado();

// The start state that the saved window state and the start argument give.
struct InicioVentana {
    bool iniciar_oculta = false;
    bool borrar_estado = false;  // the state file was read: delete it
    std::string linea_registro;  // the start line of the log
};

// `lectura` is the state file's text, or the kind of its read failure.
InicioVentana decidir_inicio(const std::expected<std::string, std::string>& lectura,
                             bool minimizado, const std::filesystem::path& ruta);

// The setup step, once at start on the main thread: tray, background threads,
// start state.  Answers the error of building the tray.
Resultado<> preparar_app(plataforma::Aplicacion& app);
// The same with the given process arguments.
Resultado<> preparar_app(plataforma::Aplicacion& app, std::span<const std::string> argumentos);

// The window-event handler: a close request is refused and the window hidden;
// a network change is told to the page; a dead page process, its reload (and
// the fragment of the reload's address) and the reloaded page's grace time go
// to the alarm window control.
void evento_ventana(plataforma::Ventana& ventana, plataforma::EventoVentana& evento);

// A second copy was started: show the main window, whatever its arguments.
void otra_instancia(plataforma::Aplicacion& app, const std::vector<std::string>& argumentos,
                    const std::string& carpeta);

}  // namespace drenvia
