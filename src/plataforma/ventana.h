#pragma once

#include <string>
#include <string_view>

#include "config/resultado.h"

namespace drenvia::plataforma {

enum class Atencion { critica, ninguna };

// The main window as the shell sees it.  Every operation may be called from
// any thread.  Its widgets live on the main thread: called from another
// thread, an operation (an action as well as a query) is posted there and
// the caller waits until it has run, after what that thread posted before.
// Once the window is gone (its widgets destroyed), every operation answers
// the error "Fenster zerstört"; `Aplicacion::ventana` no longer finds it.
class Ventana {
  public:
    virtual ~Ventana() = default;

    virtual std::string etiqueta() const = 0;

    virtual Resultado<bool> es_visible() = 0;
    virtual Resultado<bool> esta_minimizada() = 0;
    virtual Resultado<bool> es_pantalla_completa() = 0;

    virtual Resultado<> ocultar() = 0;
    virtual Resultado<> mostrar() = 0;
    virtual Resultado<> enfocar() = 0;
    virtual Resultado<> desminimizar() = 0;
    virtual Resultado<> maximizar() = 0;
    // Borderless full screen on the window's monitor.
    virtual Resultado<> pantalla_completa(bool activa) = 0;
    virtual Resultado<> siempre_encima(bool activo) = 0;
    // critica: caption and taskbar entry flash until the window is in front;
    // ninguna: the flashing stops.
    virtual Resultado<> pedir_atencion(Atencion tipo) = 0;
    // Runs a script in the page; there is no answer.
    virtual Resultado<> evaluar_script(std::string_view script) = 0;
};

}  // namespace drenvia::plataforma
