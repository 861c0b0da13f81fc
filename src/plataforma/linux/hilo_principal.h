#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "config/resultado.h"

namespace drenvia::plataforma::gtk {

// The thread that runs the event loop (set once, before the loop starts).
void fijar_hilo_principal();
bool en_hilo_principal_ahora();

// Runs tarea on the main thread and waits for it to end; on the main thread it
// runs at once.  Tasks posted from one thread run in the order posted.  A task
// that throws answers the error with the exception's text.
Resultado<> ejecutar_en_principal(const std::function<void()>& tarea);

// The same with an answer, which is a Resultado: a task that throws answers
// the error.
template <class F>
auto consultar_en_principal(F&& f) -> decltype(f()) {
    std::optional<decltype(f())> respuesta;
    if (auto hecho = ejecutar_en_principal([&] { respuesta.emplace(f()); }); !hecho) {
        return std::unexpected(hecho.error());
    }
    return std::move(*respuesta);
}

}  // namespace drenvia::plataforma::gtk
