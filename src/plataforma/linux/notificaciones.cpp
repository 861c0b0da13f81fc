#include "plataforma/linux/notificaciones.h"

#include <gio/gio.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

namespace drenvia::plataforma::gtk {

// Shared with the bus connection's callback, which may come after the
// facility is gone.
struct Notificaciones::Estado {
    std::string nombre;
    std::mutex m;
    // The session bus once connected; whether connecting failed; the
    // notifications posted before.
    GDBusConnection* bus = nullptr;
    bool sin_bus = false;
    std::vector<std::pair<std::string, std::string>> pendientes;

    ~Estado() {
        if (bus != nullptr) g_object_unref(bus);
    }

    // org.freedesktop.Notifications.Notify, without waiting for the answer.
    void enviar(const std::string& titulo, const std::string& cuerpo) {
        GVariantBuilder pistas;
        g_variant_builder_init(&pistas, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&pistas, "{sv}", "sender-pid",
                              g_variant_new_int64(static_cast<gint64>(getpid())));
        g_dbus_connection_call(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify",
            g_variant_new("(susss@asa{sv}i)", nombre.c_str(), 0u, "", titulo.c_str(),
                          cuerpo.c_str(), g_variant_new_strv(nullptr, 0), &pistas, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* fuente, GAsyncResult* r, gpointer) {
                // The answer (the notification's id, or an error) is not used.
                g_autoptr(GVariant) v =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), r, nullptr);
            },
            nullptr);
    }
};

Notificaciones::Notificaciones(const std::string& nombre_aplicacion)
    : estado_(std::make_shared<Estado>()) {
    estado_->nombre = nombre_aplicacion;
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* r, gpointer datos) {
            std::unique_ptr<std::shared_ptr<Estado>> e(
                static_cast<std::shared_ptr<Estado>*>(datos));
            GDBusConnection* bus = g_bus_get_finish(r, nullptr);
            std::lock_guard bloqueo((*e)->m);
            if (bus == nullptr) {
                (*e)->sin_bus = true;
                (*e)->pendientes.clear();
                return;
            }
            (*e)->bus = bus;
            for (const auto& [titulo, cuerpo] : (*e)->pendientes) (*e)->enviar(titulo, cuerpo);
            (*e)->pendientes.clear();
        },
        new std::shared_ptr<Estado>(estado_));
}

Notificaciones::~Notificaciones() = default;

Resultado<> Notificaciones::notificar(const std::string& titulo, const std::string& cuerpo) {
    std::lock_guard bloqueo(estado_->m);
    if (estado_->sin_bus) return error("Sitzungsbus nicht erreichbar");
    if (estado_->bus == nullptr) {
        estado_->pendientes.emplace_back(titulo, cuerpo);
        return {};
    }
    estado_->enviar(titulo, cuerpo);
    return {};
}

}  // namespace drenvia::plataforma::gtk
