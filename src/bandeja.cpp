/*
 * Builds the tray icon's description and turns its menu choices and left clicks into steps on the
 * main window. crear_bandeja hands the description to the application, which later calls the two
 * handlers below with the chosen item's id or the pointer event.
 */
#include "bandeja.h"

#include "guiones_pagina.h"
#include "ventana_principal.h"

namespace drenvia {

plataforma::IconoBandeja icono_bandeja(std::string_view version) {
    const std::string v(version);
    plataforma::IconoBandeja icono;
    icono.id = "bandeja";
    icono.tooltip = "Velkora - en vigilancia (v" + v + ")";
    // The version text appears twice: in the tooltip and in the disabled item. A version "1.2"
    // gives "Version 1.2".
    icono.menu = {
        {"abrir", "Abrir", true},
        {"probar", "Probar la alarma", true},
        {"version", "Version " + v, false},
        {"salir", "Salir", true},
    };
    // With the menu on right click only, a left click reaches evento_icono_bandeja, which opens
    // the window.
    icono.menu_con_clic_izquierdo = false;
    icono.al_elegir = evento_menu_bandeja;
    icono.al_evento_icono = evento_icono_bandeja;
    return icono;
}

Resultado<> crear_bandeja(plataforma::Aplicacion& app) {
    return app.crear_icono_bandeja(icono_bandeja(app.configuracion().identidad.version));
}

void evento_menu_bandeja(plataforma::Aplicacion& app, std::string_view id) {
    if (id == "abrir") {
        if (auto* ventana = ventana_principal(app)) mostrar_ventana_principal(*ventana);
    } else if (id == "probar") {
        // No unminimise and no maximise: the drill's alarm takes the screen.
        if (auto* ventana = ventana_principal(app)) {
            (void)ventana->mostrar();
            (void)ventana->enfocar();
            (void)ventana->evaluar_script(guion_prueba_desde_bandeja);
        }
    } else if (id == "salir") {
        // When the exit request cannot reach the event loop, terminar ends the process directly,
        // so "Salir" does not silently do nothing.
        if (!app.pedir_salida(0)) app.terminar(0);
    }
}

void evento_icono_bandeja(plataforma::Aplicacion& app,
                          const plataforma::EventoIconoBandeja& evento) {
    using E = plataforma::EventoIconoBandeja;
    // Only the release of a left click counts. Presses, double clicks and hovering do nothing.
    if (evento.tipo == E::Tipo::clic && evento.boton == E::Boton::izquierdo &&
        evento.estado == E::EstadoBoton::arriba) {
        if (auto* ventana = ventana_principal(app)) mostrar_ventana_principal(*ventana);
    }
}

}  // namespace drenvia
