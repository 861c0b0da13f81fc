/*
 * Records the builder's settings in the heap-held Datos. Facility calls append their kind to
 * facilidades in call order, and handler calls store one callable each, so a repeated handler call
 * replaces the earlier one. Each setter returns the builder so that calls chain.
 */
#include "plataforma/constructor.h"

#include "plataforma/constructor_datos.h"

namespace drenvia::plataforma {

using Datos = ConstructorAplicacion::Datos;

ConstructorAplicacion::ConstructorAplicacion() : datos_(std::make_unique<Datos>()) {}
// The destructor is defaulted here, where Datos is a complete type, as unique_ptr's deletion
// needs.
ConstructorAplicacion::~ConstructorAplicacion() = default;

ConstructorAplicacion& ConstructorAplicacion::instancia_unica(AlTraspaso al_traspaso) {
    // A second call appends the facility again and replaces al_traspaso.
    datos_->facilidades.push_back(Datos::Facilidad::instancia_unica);
    datos_->al_traspaso = std::move(al_traspaso);
    return *this;
}

ConstructorAplicacion& ConstructorAplicacion::notificaciones() {
    datos_->facilidades.push_back(Datos::Facilidad::notificaciones);
    return *this;
}

ConstructorAplicacion& ConstructorAplicacion::inicio_sesion(std::vector<std::string> argumentos) {
    datos_->facilidades.push_back(Datos::Facilidad::inicio_sesion);
    datos_->argumentos_inicio_sesion = std::move(argumentos);
    return *this;
}

ConstructorAplicacion& ConstructorAplicacion::manejador_comandos(ManejadorComandos manejador) {
    datos_->comandos = std::move(manejador);
    return *this;
}

ConstructorAplicacion& ConstructorAplicacion::preparacion(PasoPreparacion paso) {
    datos_->preparacion = std::move(paso);
    return *this;
}

ConstructorAplicacion& ConstructorAplicacion::eventos_ventana(ManejadorEventoVentana manejador) {
    datos_->eventos_ventana = std::move(manejador);
    return *this;
}

}  // namespace drenvia::plataforma
