#pragma once

#include <chrono>
#include <functional>

namespace drenvia {

// How the shell's background threads sleep and how they are started.  The
// defaults sleep for real and start a detached thread; tests replace them so
// that a 300-second wait costs nothing and a thread body runs when the test
// says.  `esperar` sleeps for at most its time: it returns as soon as `basta`
// holds, which is asked again at every despertar_hilos(); a thread that is
// no longer needed then ends at once instead of holding its stack for the
// rest of its sleep.
struct EntornoHilos {
    std::function<void(std::chrono::milliseconds)> dormir;
    std::function<void(std::chrono::milliseconds, const std::function<bool()>& basta)> esperar;
    std::function<void(std::function<void()>)> lanzar;
};

// The process-wide one, holding the defaults until someone replaces them.
EntornoHilos& entorno_hilos();

// Starts cuerpo on a new detached thread; when no thread can be started the
// process ends with a message on the standard error output.
void lanzar_hilo_desacoplado(std::function<void()> cuerpo);

// Has every thread in the default `esperar` ask its `basta` again; called
// after a change of what they wait for.
void despertar_hilos();

}  // namespace drenvia
