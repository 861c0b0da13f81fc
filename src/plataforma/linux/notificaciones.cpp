#include "plataforma/linux/notificaciones.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

#include "plataforma/linux/bus_sesion.h"

namespace drenvia::plataforma::gtk {

namespace {

// Notifications held for a connection attempt at the most; further ones are
// refused until it ends.
constexpr std::size_t maximo_pendientes = 16;

// An RGBA image in the form of the freedesktop notification service's "image-data" hint: width,
// height, row stride, alpha, bits per sample, channels, the bytes.  Null for
// an image whose size and bytes do not agree.
GVariant* datos_imagen(const config::IconoRgba& icono) {
    const std::size_t fila = std::size_t{icono.ancho} * 4;
    if (icono.ancho == 0 || icono.alto == 0 || icono.rgba.size() != fila * icono.alto)
        return nullptr;
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icono.rgba.data(),
                                                icono.rgba.size(), sizeof(std::uint8_t));
    return g_variant_ref_sink(g_variant_new("(iiibii@ay)", static_cast<gint>(icono.ancho),
                                            static_cast<gint>(icono.alto), static_cast<gint>(fila),
                                            TRUE, 8, 4, bytes));
}

}  // namespace

// Shared with the connection attempt's callbacks, which may come after the
// facility is gone.
struct Notificaciones::Estado {
    std::string nombre;
    // The program's icon as the "image-data" hint, or null without one.
    GVariant* imagen = nullptr;
    // Notifications waiting for the running connection attempt.
    std::size_t pendientes = 0;

    Estado() = default;
    Estado(const Estado&) = delete;
    Estado& operator=(const Estado&) = delete;
    ~Estado() {
        if (imagen != nullptr) g_variant_unref(imagen);
    }

    // org.freedesktop.Notifications.Notify, without waiting for the answer.
    void enviar(GDBusConnection* bus, const std::string& titulo, const std::string& cuerpo) {
        GVariantBuilder pistas;
        g_variant_builder_init(&pistas, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&pistas, "{sv}", "sender-pid",
                              g_variant_new_int64(static_cast<gint64>(getpid())));
        if (imagen != nullptr) g_variant_builder_add(&pistas, "{sv}", "image-data", imagen);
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

Notificaciones::Notificaciones(const std::string& nombre_aplicacion, const config::IconoRgba& icono)
    : estado_(std::make_shared<Estado>()) {
    estado_->nombre = nombre_aplicacion;
    estado_->imagen = datos_imagen(icono);
    // Connected from the start: the first alarm finds the connection open,
    // and GIO's shared one held.
    bus_sesion::pedir([](GDBusConnection*) {});
}

Notificaciones::~Notificaciones() = default;

Resultado<> Notificaciones::notificar(const std::string& titulo, const std::string& cuerpo) {
    if (GDBusConnection* bus = bus_sesion::abierta()) {
        estado_->enviar(bus, titulo, cuerpo);
        return {};
    }
    // Without an open connection the notification waits for an attempt to
    // connect: posted when it connects, dropped when not.  While the bus is
    // known to be gone, the answer says so; the notification is posted all
    // the same should the attempt connect.
    if (estado_->pendientes >= maximo_pendientes) return error("Sitzungsbus nicht erreichbar");
    const bool perdido = bus_sesion::perdido();
    ++estado_->pendientes;
    bus_sesion::pedir([debil = std::weak_ptr<Estado>(estado_), titulo,
                       cuerpo](GDBusConnection* bus) {
        auto e = debil.lock();
        if (!e) return;
        --e->pendientes;
        if (bus != nullptr) {
            e->enviar(bus, titulo, cuerpo);
        } else {
            std::fputs("1 Benachrichtigung(en) verworfen: Sitzungsbus nicht erreichbar\n", stderr);
        }
    });
    if (perdido) return error("Sitzungsbus nicht erreichbar");
    return {};
}

}  // namespace drenvia::plataforma::gtk
