#pragma once

#include <string>

#include "plataforma/resultado.h"

namespace drenvia::plataforma::gtk {

// Native notifications through the freedesktop notification service
// (libnotify).  The permission is always granted.
class Notificaciones {
  public:
    explicit Notificaciones(const std::string& nombre_aplicacion);
    ~Notificaciones();
    Notificaciones(const Notificaciones&) = delete;
    Notificaciones& operator=(const Notificaciones&) = delete;

    Resultado<> notificar(const std::string& titulo, const std::string& cuerpo);
    bool permiso_concedido() const { return true; }
    std::string pedir_permiso() const { return "granted"; }
};

}  // namespace drenvia::plataforma::gtk
