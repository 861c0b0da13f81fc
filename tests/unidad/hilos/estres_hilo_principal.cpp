// Four threads post 2000 tasks each to the main thread and wait for each one,
// while the main thread runs the main context; a task that throws comes back
// as an error.  Built with the thread sanitizer: a posting thread that returns
// while the main thread still touches its wait state is reported as a race.
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "config/resultado.h"
#include "plataforma/linux/hilo_principal.h"

using namespace drenvia::plataforma::gtk;

int main() {
    constexpr int hilos = 4;
    constexpr int tareas = 2000;
    fijar_hilo_principal();
    std::atomic<int> listos{0};
    std::atomic<int> errores{0};
    int suma = 0;  // touched on the main thread only
    std::vector<std::thread> t;
    for (int h = 0; h < hilos; ++h) {
        t.emplace_back([&, h] {
            int orden = -1;
            for (int i = 0; i < tareas; ++i) {
                // Each thread's tasks run in the order posted.
                auto r = consultar_en_principal([&]() -> drenvia::Resultado<int> {
                    ++suma;
                    if (i % 500 == 499) throw std::runtime_error("kaputt " + std::to_string(h));
                    return i;
                });
                if (i % 500 == 499) {
                    if (r || r.error() != "kaputt " + std::to_string(h)) ++errores;
                } else if (!r || *r != orden + 1) {
                    ++errores;
                }
                orden = i;
            }
            ++listos;
            g_main_context_wakeup(nullptr);
        });
    }
    while (listos < hilos) g_main_context_iteration(nullptr, TRUE);
    for (auto& x : t) x.join();
    std::printf("%d tasks, %d wrong answers\n", suma, errores.load());
    return suma == hilos * tareas && errores == 0 ? 0 : 1;
}
