#pragma once

#include <string>
#include <string_view>

#include "plataforma/aplicacion.h"

// The tray icon "bandeja" and its menu `menu_bandeja`.
namespace drenvia {

// The icon and its menu for the program's version: "Abrir", "Probar la
// alarma", the disabled "Version <version>" and "Salir", with the two handlers.
plataforma::IconoBandeja icono_bandeja(std::string_view version);

// Builds the menu and the icon; answers the first error.
Resultado<> crear_bandeja(plataforma::Aplicacion& app);

// A menu item was chosen (by its id).
void evento_menu_bandeja(plataforma::Aplicacion& app, std::string_view id);

// The pointer did something over the icon.
void evento_icono_bandeja(plataforma::Aplicacion& app,
                          const plataforma::EventoIconoBandeja& evento);

}  // namespace drenvia
