#include "plataforma/linux/hilo_principal.h"

#include <atomic>

namespace drenvia::plataforma::gtk {

namespace {

std::atomic<std::thread::id> hilo_principal{};

struct Pendiente {
    const std::function<void()>* tarea;
    std::mutex m;
    std::condition_variable cv;
    bool hecha = false;
};

gboolean correr(gpointer datos) {
    auto* p = static_cast<Pendiente*>(datos);
    try {
        (*p->tarea)();
    } catch (...) {
        // No exception crosses the event loop; the task's own answer says enough.
    }
    {
        std::lock_guard bloqueo(p->m);
        p->hecha = true;
    }
    p->cv.notify_all();
    return G_SOURCE_REMOVE;
}

}  // namespace

void fijar_hilo_principal() {
    hilo_principal = std::this_thread::get_id();
}

bool en_hilo_principal_ahora() {
    return hilo_principal.load() == std::this_thread::get_id();
}

void ejecutar_en_principal(const std::function<void()>& tarea) {
    if (en_hilo_principal_ahora()) {
        tarea();
        return;
    }
    Pendiente p{&tarea, {}, {}, false};
    // Always a source of the main context (never run here, even when the loop
    // is not running): sources of one priority run in the order attached.
    GSource* fuente = g_idle_source_new();
    g_source_set_priority(fuente, G_PRIORITY_DEFAULT);
    g_source_set_callback(fuente, correr, &p, nullptr);
    g_source_attach(fuente, g_main_context_default());
    g_source_unref(fuente);
    std::unique_lock bloqueo(p.m);
    p.cv.wait(bloqueo, [&] { return p.hecha; });
}

}  // namespace drenvia::plataforma::gtk
