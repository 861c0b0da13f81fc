#include "plataforma/linux/red.h"

#include <gio/gio.h>

#include <cstdio>

#include "guiones_pagina.h"

namespace drenvia::plataforma::gtk {

namespace {

// Bringing up an interface adds its address, its routes and the default
// route within a moment: the page hears of it once, this long after the
// first change.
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

// Kept on the view: it ends with it.
struct VigiaRed {
    WebKitWebView* vista;
    GNetworkMonitor* monitor;
    guint pendiente = 0;

    VigiaRed(WebKitWebView* v, GNetworkMonitor* m) : vista(v), monitor(m) {}
    VigiaRed(const VigiaRed&) = delete;
    VigiaRed& operator=(const VigiaRed&) = delete;
    ~VigiaRed() {
        if (pendiente != 0) g_source_remove(pendiente);
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_object_unref(monitor);
    }
};

gboolean avisar(gpointer datos) {
    auto* v = static_cast<VigiaRed*>(datos);
    v->pendiente = 0;
    webkit_web_view_evaluate_javascript(v->vista, guion_red_cambiada.data(),
                                        static_cast<gssize>(guion_red_cambiada.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

void al_cambiar_red(GNetworkMonitor*, gboolean, gpointer datos) {
    auto* v = static_cast<VigiaRed*>(datos);
    if (v->pendiente == 0) v->pendiente = g_timeout_add(pausa_ms, &avisar, v);
}

}  // namespace

void avisar_cambios_de_red(WebKitWebView* vista) {
    g_autoptr(GError) fallo = nullptr;
    GNetworkMonitor* monitor = monitor_netlink(&fallo);
    if (monitor == nullptr) {
        std::fprintf(stderr, "Netzwerküberwachung nicht verfügbar: %s\n", fallo->message);
        return;
    }
    auto* vigia = new VigiaRed(vista, monitor);
    g_signal_connect(monitor, "network-changed", G_CALLBACK(&al_cambiar_red), vigia);
    g_object_set_data_full(G_OBJECT(vista), "drenvia-vigia-red", vigia,
                           [](gpointer v) { delete static_cast<VigiaRed*>(v); });
}

}  // namespace drenvia::plataforma::gtk
