#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace drenvia::plataforma::gtk {

// Watches the machine's network: an interface, an address or a route came or
// went.  Bringing up an interface adds its address, its routes and the
// default route within a moment, so a burst of changes is reported once, a
// second after its first, by calling `al_cambiar` on the main thread.  A
// report still waiting ends with the watcher.  Lives on the main thread.
class VigiaRed {
  public:
    using AlCambiar = std::function<void()>;

    // The watcher on the kernel's routing table; without a network monitor
    // it says so on standard error and answers none.
    static std::unique_ptr<VigiaRed> crear(AlCambiar al_cambiar);
    ~VigiaRed();
    VigiaRed(const VigiaRed&) = delete;
    VigiaRed& operator=(const VigiaRed&) = delete;

  private:
    VigiaRed(GNetworkMonitor* monitor, AlCambiar al_cambiar);
    static void al_cambiar_red(GNetworkMonitor*, gboolean, gpointer datos);
    static gboolean avisar(gpointer datos);

    GNetworkMonitor* monitor_;
    AlCambiar al_cambiar_;
    guint pendiente_ = 0;
};

}  // namespace drenvia::plataforma::gtk
