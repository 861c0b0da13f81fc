#include "plataforma/linux/notificaciones.h"

#include <libnotify/notify.h>

namespace drenvia::plataforma::gtk {

Notificaciones::Notificaciones(const std::string& nombre_aplicacion) {
    notify_init(nombre_aplicacion.c_str());
}

Notificaciones::~Notificaciones() {
    if (notify_is_initted()) notify_uninit();
}

Resultado<> Notificaciones::notificar(const std::string& titulo, const std::string& cuerpo) {
    if (!notify_is_initted()) return error("Benachrichtigungen nicht initialisiert");
    g_autoptr(NotifyNotification) aviso =
        notify_notification_new(titulo.c_str(), cuerpo.c_str(), nullptr);
    g_autoptr(GError) fallo = nullptr;
    if (!notify_notification_show(aviso, &fallo)) {
        return error(fallo != nullptr ? fallo->message : "Benachrichtigung fehlgeschlagen");
    }
    return {};
}

}  // namespace drenvia::plataforma::gtk
