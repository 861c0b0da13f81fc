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
    NotifyNotification* aviso = notify_notification_new(titulo.c_str(), cuerpo.c_str(), nullptr);
    if (aviso == nullptr) return error("Benachrichtigung konnte nicht erstellt werden");
    GError* fallo = nullptr;
    const bool hecho = notify_notification_show(aviso, &fallo);
    g_object_unref(aviso);
    if (!hecho) {
        std::string texto = fallo != nullptr ? fallo->message : "Benachrichtigung fehlgeschlagen";
        g_clear_error(&fallo);
        return error(std::move(texto));
    }
    return {};
}

}  // namespace drenvia::plataforma::gtk
