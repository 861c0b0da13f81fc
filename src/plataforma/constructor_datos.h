#pragma once

#include <string>
#include <vector>

#include "plataforma/constructor.h"

// What the builder was given, for the platform layer that builds the
// application out of it.
namespace drenvia::plataforma {

struct ConstructorAplicacion::Datos {
    enum class Facilidad { instancia_unica, notificaciones, inicio_sesion };

    std::vector<Facilidad> facilidades;  // in the order of registration
    AlTraspaso al_traspaso;
    std::vector<std::string> argumentos_inicio_sesion;
    ManejadorComandos comandos;
    PasoPreparacion preparacion;
    ManejadorEventoVentana eventos_ventana;
};

}  // namespace drenvia::plataforma
