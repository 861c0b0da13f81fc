#pragma once

#include <functional>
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

    // Runs tarea on the main thread, after every window operation that the
    // calling thread posted before it; called on the main thread, it runs at
    // once.  Nothing else runs on the main thread while tarea runs, so a test
    // of shared state and the window steps that depend on it, done together
    // inside one tarea, cannot be split by a host command.
    virtual void en_hilo_principal(std::function<void()> tarea) = 0;
};

}  // namespace drenvia::plataforma
