/*
 * Finds the main window by its label and brings it forward, trying each step whatever the previous
 * one answered.
 */
#include "ventana_principal.h"

namespace drenvia {

plataforma::Ventana* ventana_principal(plataforma::Aplicacion& app) {
    return app.ventana(etiqueta_principal);
}

void mostrar_ventana_principal(plataforma::Ventana& ventana) {
    (void)ventana.desminimizar();
    (void)ventana.mostrar();
    (void)ventana.maximizar();
    (void)ventana.enfocar();
}

}  // namespace drenvia
