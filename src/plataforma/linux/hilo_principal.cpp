#include "plataforma/linux/hilo_principal.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace drenvia::plataforma::gtk {

namespace {

std::atomic<std::thread::id> hilo_principal{};

// One posted task.  Shared by the waiting thread and the queue, so that it
// lives until both are done with it.
struct Pendiente {
    const std::function<void()>* tarea = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool hecha = false;
    std::optional<std::string> fallo;
};

// The tasks posted from other threads, in the order posted, and whether a
// source of the main context is on its way to run them.
std::mutex m_cola;
std::deque<std::shared_ptr<Pendiente>> cola;
bool en_camino = false;

Resultado<> correr(const std::function<void()>& tarea) {
    try {
        tarea();
        return {};
    } catch (const std::exception& e) {
        return error(e.what());
    } catch (...) {
        return error("Unbekannte Ausnahme im Hauptthread");
    }
}

gboolean vaciar(gpointer) {
    for (;;) {
        std::shared_ptr<Pendiente> p;
        {
            std::lock_guard bloqueo(m_cola);
            if (cola.empty()) {
                en_camino = false;
                return G_SOURCE_REMOVE;
            }
            p = std::move(cola.front());
            cola.pop_front();
        }
        auto hecho = correr(*p->tarea);
        // Signalled under the lock: the waiter cannot return in between.
        std::lock_guard bloqueo(p->m);
        if (!hecho) p->fallo = hecho.error();
        p->hecha = true;
        p->cv.notify_all();
    }
}

}  // namespace

void fijar_hilo_principal() {
    hilo_principal = std::this_thread::get_id();
}

bool en_hilo_principal_ahora() {
    return hilo_principal.load() == std::this_thread::get_id();
}

Resultado<> ejecutar_en_principal(const std::function<void()>& tarea) {
    if (en_hilo_principal_ahora()) return correr(tarea);
    auto p = std::make_shared<Pendiente>();
    p->tarea = &tarea;
    {
        std::lock_guard bloqueo(m_cola);
        cola.push_back(p);
        // Always through a source of the main context (never run here, even
        // when the loop is not running).
        if (!en_camino) {
            en_camino = true;
            GSource* fuente = g_idle_source_new();
            g_source_set_priority(fuente, G_PRIORITY_DEFAULT);
            g_source_set_callback(fuente, vaciar, nullptr, nullptr);
            g_source_attach(fuente, g_main_context_default());
            g_source_unref(fuente);
        }
    }
    std::unique_lock bloqueo(p->m);
    p->cv.wait(bloqueo, [&] { return p->hecha; });
    if (p->fallo) return error(*p->fallo);
    return {};
}

}  // namespace drenvia::plataforma::gtk
