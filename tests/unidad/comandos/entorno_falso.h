#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "ayudas/aplicacion_falsa.h"
#include "estado_alarma.h"
#include "hilos.h"

namespace drenvia::prueba {

// Replaces the sleeps and the thread start for one test: a started thread
// body waits in `hilos` until the test runs it, and every sleep is recorded
// and may run a test's step (`al_dormir`) instead of waiting.
class EntornoFalso {
  public:
    EntornoFalso() : antes_(entorno_hilos()) {
        entorno_hilos().dormir = [this](std::chrono::milliseconds t) {
            esperas.push_back(t);
            if (al_dormir) al_dormir(t);
        };
        entorno_hilos().esperar = [this](std::chrono::milliseconds t, const auto&) {
            esperas.push_back(t);
            if (al_dormir) al_dormir(t);
        };
        entorno_hilos().lanzar = [this](std::function<void()> cuerpo) {
            hilos.push_back(std::move(cuerpo));
        };
        EstadoAlarma& e = estado_alarma();
        e.generacion_alarma.store(0);
        e.alarma_activa.store(false);
        e.oculta_antes_de_alarma.store(false);
        e.generacion_pagina_terminada.store(0);
    }
    ~EntornoFalso() { entorno_hilos() = antes_; }

    // The sleeps and the thread start as they were before this one.
    const EntornoHilos& reales() const { return antes_; }

    std::vector<std::function<void()>> hilos;
    std::vector<std::chrono::milliseconds> esperas;
    std::function<void(std::chrono::milliseconds)> al_dormir;

  private:
    EntornoHilos antes_;
};

}  // namespace drenvia::prueba
