#pragma once

#include "plataforma/aplicacion.h"

namespace drenvia {

// The label of the program's only window.
inline constexpr std::string_view etiqueta_principal = "principal";

// The main window, the one that carries the page's web view, or nullptr when
// the application has not created it yet or it is gone.  Every native handler
// reaches the window through here.
plataforma::Ventana* ventana_principal(plataforma::Aplicacion& app);

// The one way the shell brings the main window back: unminimise, show,
// maximise, set focus; every step is tried and every error ignored.
void mostrar_ventana_principal(plataforma::Ventana& ventana);

}  // namespace drenvia
