#include "plataforma/linux/red.h"

#include <cstdio>
#include <utility>

namespace drenvia::plataforma::gtk {

namespace {

// How long after the first change of a burst it is reported.
constexpr guint pausa_ms = 1000;

// GIO's default monitor is not taken.  Where NetworkManager runs, that is the
// one that asks NetworkManager: it opens the shared system bus connection
// synchronously on the calling thread, and that connection has exit-on-close
// on, so a restart of the system bus would end the program; in a sandbox it
// is the portal's, on the shared session bus.  The netlink monitor reads the
// kernel's routing table over a netlink socket of its own: no bus, no other
// process, nothing that can block.
GNetworkMonitor* monitor_netlink(GError** fallo) {
    // The VFS is the entry that has GIO register its built-in
    // implementations without choosing a network monitor (the toolkit has
    // used it already to load its theme).
    g_vfs_get_default();
    GIOExtensionPoint* punto = g_io_extension_point_lookup(G_NETWORK_MONITOR_EXTENSION_POINT_NAME);
    GIOExtension* netlink =
        punto != nullptr ? g_io_extension_point_get_extension_by_name(punto, "netlink") : nullptr;
    if (netlink == nullptr) {
        g_set_error_literal(fallo, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "kein Netlink-Monitor");
        return nullptr;
    }
    return G_NETWORK_MONITOR(
        g_initable_new(g_io_extension_get_type(netlink), nullptr, fallo, nullptr));
}

}  // namespace

std::unique_ptr<VigiaRed> VigiaRed::crear(AlCambiar al_cambiar) {
    g_autoptr(GError) fallo = nullptr;
    GNetworkMonitor* monitor = monitor_netlink(&fallo);
    if (monitor == nullptr) {
        std::fprintf(stderr, "Netzwerküberwachung nicht verfügbar: %s\n", fallo->message);
        return nullptr;
    }
    return std::unique_ptr<VigiaRed>(new VigiaRed(monitor, std::move(al_cambiar)));
}

VigiaRed::VigiaRed(GNetworkMonitor* monitor, AlCambiar al_cambiar)
    : monitor_(monitor), al_cambiar_(std::move(al_cambiar)) {
    g_signal_connect(monitor_, "network-changed", G_CALLBACK(&VigiaRed::al_cambiar_red), this);
}

VigiaRed::~VigiaRed() {
    if (pendiente_ != 0) g_source_remove(pendiente_);
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_object_unref(monitor_);
}

void VigiaRed::al_cambiar_red(GNetworkMonitor*, gboolean, gpointer datos) {
    auto* self = static_cast<VigiaRed*>(datos);
    if (self->pendiente_ == 0) self->pendiente_ = g_timeout_add(pausa_ms, &VigiaRed::avisar, self);
}

gboolean VigiaRed::avisar(gpointer datos) {
    auto* self = static_cast<VigiaRed*>(datos);
    self->pendiente_ = 0;
    self->al_cambiar_();
    return G_SOURCE_REMOVE;
}

}  // namespace drenvia::plataforma::gtk
