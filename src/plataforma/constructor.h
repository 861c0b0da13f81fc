#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuracion.h"
#include "config/resultado.h"
#include "plataforma/aplicacion.h"

namespace drenvia::plataforma {

// A second copy was started: its arguments (the program path first) and its
// working folder.  Called on the main thread.
using AlTraspaso = std::function<void(Aplicacion&, const std::vector<std::string>& argumentos,
                                      const std::string& carpeta)>;

// The program's own host commands: the answer value or the error's text.
using ManejadorComandos = std::function<Resultado<nlohmann::json>(
    Aplicacion&, std::string_view comando, const nlohmann::json& argumentos)>;

// The setup step, once, right after the main window was created (hidden).
using PasoPreparacion = std::function<Resultado<>(Aplicacion&)>;

using ManejadorEventoVentana = std::function<void(Ventana&, EventoVentana&)>;

// Assembles the application out of the platform's facilities and the
// program's handlers.  The facilities initialise in the order in which they
// were registered.
class ConstructorAplicacion {
  public:
    ConstructorAplicacion();
    ~ConstructorAplicacion();
    ConstructorAplicacion(const ConstructorAplicacion&) = delete;
    ConstructorAplicacion& operator=(const ConstructorAplicacion&) = delete;

    // One running copy per user session; a second copy hands its working
    // folder and arguments to the first and ends with exit code 0.
    ConstructorAplicacion& instancia_unica(AlTraspaso al_traspaso);
    // Native notifications for the page's notification commands.
    ConstructorAplicacion& notificaciones();
    // Start at login: the entry, named after the product, starts the
    // executable with these arguments.
    ConstructorAplicacion& inicio_sesion(std::vector<std::string> argumentos);

    ConstructorAplicacion& manejador_comandos(ManejadorComandos manejador);
    ConstructorAplicacion& preparacion(PasoPreparacion paso);
    ConstructorAplicacion& eventos_ventana(ManejadorEventoVentana manejador);

    // Builds the application from the record and runs its event loop on the
    // calling thread, which becomes the main thread.  Answers the exit code
    // of the exit request (0 after a hand-over), or the error of building or
    // running the application.
    Resultado<int> ejecutar(config::ConfiguracionIntegrada configuracion);

    struct Datos;

  private:
    std::unique_ptr<Datos> datos_;
};

}  // namespace drenvia::plataforma
