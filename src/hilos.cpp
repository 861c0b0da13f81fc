#include "hilos.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace drenvia {

namespace {

// Never destroyed: detached threads may still wait on them as the process ends.
std::mutex& m_despertar() {
    static auto* m = new std::mutex;
    return *m;
}

std::condition_variable& cv_despertar() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

void esperar_despertable(std::chrono::milliseconds t, const std::function<bool()>& basta) {
    std::unique_lock bloqueo(m_despertar());
    cv_despertar().wait_for(bloqueo, t, basta);
}

}  // namespace

void despertar_hilos() {
    // Taken once, so that a thread between its test of `basta` and its wait
    // cannot miss the call.
    { std::lock_guard bloqueo(m_despertar()); }
    cv_despertar().notify_all();
}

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
        .esperar = esperar_despertable,
        .lanzar = lanzar_hilo_desacoplado,
    };
    return entorno;
}

}  // namespace drenvia
