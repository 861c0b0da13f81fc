#pragma once

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace drenvia::plataforma::gtk {

// The thread that runs the event loop (set once, before the loop starts).
void fijar_hilo_principal();
bool en_hilo_principal_ahora();

// Runs tarea on the main thread and waits for it to end; on the main thread it
// runs at once.  Tasks posted from one thread run in the order posted.
void ejecutar_en_principal(const std::function<void()>& tarea);

// The same with an answer.
template <class F>
auto consultar_en_principal(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (en_hilo_principal_ahora()) return f();
    std::optional<R> respuesta;
    ejecutar_en_principal([&] { respuesta.emplace(f()); });
    return std::move(*respuesta);
}

}  // namespace drenvia::plataforma::gtk
