#pragma once

#include <string_view>

#include "plataforma/ventana.h"

namespace drenvia::plataforma {

// The running application.  The Linux layer implements it with GTK; tests use
// a fake.  The desktop-shell work extends this interface with the facilities
// it needs (tray, notifications, start at login, exit, ...).
class Aplicacion {
public:
    virtual ~Aplicacion() = default;

    // The window with this label, or nullptr when there is none.
    virtual Ventana* ventana(std::string_view etiqueta) = 0;
};

}  // namespace drenvia::plataforma
