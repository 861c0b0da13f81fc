#pragma once

#include <memory>
#include <string>

#include "config/resultado.h"
#include "plataforma/facilidades.h"

namespace drenvia::plataforma::gtk {

// Native notifications through the freedesktop notification service on the
// session bus.  Nothing waits for the service: a notification is posted as an
// asynchronous call, so a slow, hung or absent service holds up nothing (an
// alarm's window steps follow the notification at once).  The permission is
// always granted.
class Notificaciones final : public FacilidadNotificaciones {
  public:
    explicit Notificaciones(const std::string& nombre_aplicacion);
    ~Notificaciones();
    Notificaciones(const Notificaciones&) = delete;
    Notificaciones& operator=(const Notificaciones&) = delete;

    // Posts the notification; the service's answer is not awaited.
    Resultado<> notificar(const std::string& titulo, const std::string& cuerpo) override;
    bool permiso_concedido() const override { return true; }
    std::string pedir_permiso() const override { return "granted"; }

    struct Estado;

  private:
    std::shared_ptr<Estado> estado_;
};

}  // namespace drenvia::plataforma::gtk
