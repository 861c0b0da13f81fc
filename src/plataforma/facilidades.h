#pragma once

#include <string>

#include "config/resultado.h"

// The platform facilities that answer the page's facility commands.  Each
// platform layer implements them; the routing of a page call (llamadas.h)
// sees only these interfaces.
namespace drenvia::plataforma {

// Native notifications.
class FacilidadNotificaciones {
  public:
    virtual ~FacilidadNotificaciones() = default;

    // Shows a notification with this title and body.
    virtual Resultado<> notificar(const std::string& titulo, const std::string& cuerpo) = 0;
    virtual bool permiso_concedido() const = 0;
    // The permission after asking: "granted", "denied" or "default".
    virtual std::string pedir_permiso() const = 0;
};

// Start at login.
class FacilidadInicioSesion {
  public:
    virtual ~FacilidadInicioSesion() = default;

    virtual Resultado<> activar() const = 0;
    virtual Resultado<> desactivar() const = 0;
    virtual Resultado<bool> esta_activado() const = 0;
};

// The facilities of a running application; one that was not registered is
// nullptr and its commands are not found.
struct Facilidades {
    FacilidadNotificaciones* notificaciones = nullptr;
    FacilidadInicioSesion* inicio_sesion = nullptr;
};

}  // namespace drenvia::plataforma
