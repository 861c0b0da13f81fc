#pragma once

#include <memory>
#include <string>

#include "config/configuracion.h"
#include "config/resultado.h"
#include "plataforma/facilidades.h"

namespace drenvia::plataforma::gtk {

// Native notifications through the freedesktop notification service on the
// session bus.  Nothing waits for the service: a notification is posted as an
// asynchronous call, so a slow, hung or absent service holds up nothing (an
// alarm's window steps follow the notification at once).  The session bus is
// the program's own connection (bus_sesion.h): a bus that goes away ends
// nothing, the notification after it starts a new connection attempt, and
// one that does not answer holds a notification for bus_sesion::plazo at
// the most.  Every notification carries the program's icon as its image,
// since no icon file of the program need be installed where a notification
// service could find it.  The permission is always granted.
class Notificaciones final : public FacilidadNotificaciones {
  public:
    // icono: the program's icon, shown by the service beside each notification
    // (none when it is empty).
    explicit Notificaciones(const std::string& nombre_aplicacion,
                            const config::IconoRgba& icono = {});
    ~Notificaciones();
    Notificaciones(const Notificaciones&) = delete;
    Notificaciones& operator=(const Notificaciones&) = delete;

    // Posts the notification; the service's answer is not awaited.  Without
    // an open connection it waits for a connection attempt (posted when that
    // connects, dropped when not), and the answer is an error while the bus
    // is known to be gone.  Main thread only.
    Resultado<> notificar(const std::string& titulo, const std::string& cuerpo) override;
    bool permiso_concedido() const override { return true; }
    std::string pedir_permiso() const override { return "granted"; }

    struct Estado;

  private:
    std::shared_ptr<Estado> estado_;
};

}  // namespace drenvia::plataforma::gtk
