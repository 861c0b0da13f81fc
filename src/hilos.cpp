#include "hilos.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace drenvia {

void lanzar_hilo_desacoplado(std::function<void()> cuerpo) {
    try {
        std::thread(std::move(cuerpo)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Thread konnte nicht gestartet werden: %s\n", e.what());
        std::abort();
    }
}

EntornoHilos& entorno_hilos() {
    static EntornoHilos entorno{
        .dormir = [](std::chrono::milliseconds t) { std::this_thread::sleep_for(t); },
        .lanzar = lanzar_hilo_desacoplado,
    };
    return entorno;
}

}  // namespace drenvia
