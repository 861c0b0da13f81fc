/*
 * Sets up the shell at start and handles the main window's events. preparar_app builds the tray
 * first and returns its error before anything else starts, then launches the summary and update
 * threads, then settles the start state. decidir_inicio picks hidden or shown from the
 * window-state file, which the update pass writes before a restart, or, when there is none, from
 * the "--minimizado" argument. A file that was read is deleted, and one log line records the
 * choice. evento_ventana turns a close request into hiding and hands page events to the alarm
 * control; otra_instancia brings the window back.
 */
#include "preparar.h"

#include <algorithm>
#include <system_error>

#include "alarma_ventana.h"
#include "bandeja.h"
#include "estado_ventana.h"
#include "guiones_pagina.h"
#include "hilo_resumen.h"
#include "plataforma/sistema.h"
#include "plataforma/utf8.h"
#include "registro.h"
#include "tarea_actualizacion.h"
#include "ventana_principal.h"

namespace drenvia {

// Each whole argument is compared, so "--minimizado=1" does not count; an empty span gives false.
bool arranque_minimizado(std::span<const std::string> argumentos) {
    return std::ranges::find(argumentos, argumento_minimizado) != argumentos.end();
}

bool arranque_minimizado() {
    const auto argumentos = plataforma::argumentos_proceso();
    return arranque_minimizado(argumentos);
}

InicioVentana decidir_inicio(const std::expected<std::string, std::string>& lectura,
                             bool minimizado, const std::filesystem::path& ruta) {
    // Native path bytes need not be UTF-8; invalid sequences become U+FFFD, so the log line stays
    // valid text.
    const std::string texto_ruta = plataforma::utf8_con_reemplazo(ruta.native());
    InicioVentana inicio;
    if (lectura) {
        // Only the exact word "oculta" after trimming hides the window: "oculta\r\n" trims to
        // "oculta" and hides, while "visible", an empty file or any other text shows it, even when
        // "--minimizado" was given.
        const std::string_view contenido = plataforma::sin_espacios_extremos(*lectura);
        inicio.iniciar_oculta = contenido == "oculta";
        // Any file that was read is marked for deletion, whatever its content.
        inicio.borrar_estado = true;
        inicio.linea_registro = "Start: '" + std::string(contenido) + "' aus " + texto_ruta;
    } else {
        // No readable state file: the login-start argument alone decides.
        inicio.iniciar_oculta = minimizado;
        inicio.linea_registro = "Start: kein Zustand (" + lectura.error() + ") in " + texto_ruta;
    }
    return inicio;
}

Resultado<> preparar_app(plataforma::Aplicacion& app) {
    const auto argumentos = plataforma::argumentos_proceso();
    return preparar_app(app, argumentos);
}

Resultado<> preparar_app(plataforma::Aplicacion& app, std::span<const std::string> argumentos) {
    // 1. The tray: without it the program cannot be reached while hidden.
    if (auto hecho = crear_bandeja(app); !hecho) return hecho;

    // 2. The summary thread, detached, with the application handle.
    iniciar_hilo_resumen(app);
    // 3. The update thread the same way.
    actualizacion::iniciar_hilo_actualizacion(app);

    // 4.-6. The start state: a saved window state wins over the start argument.
    const bool minimizado = arranque_minimizado(argumentos);
    const auto ruta = ruta_estado_ventana(app.configuracion());
    const auto inicio = decidir_inicio(leer_estado_ventana(ruta), minimizado, ruta);
    if (inicio.borrar_estado) {
        // The non-throwing overload: a failed removal neither stops the setup nor reports
        // anything.
        std::error_code ec;
        std::filesystem::remove(ruta, ec);  // a leftover file decides the next start again
    }
    // Logged whether or not the removal worked.
    escribir_registro(inicio.linea_registro);

    // 7. Apply it to the main window, when there is one.
    if (auto* ventana = ventana_principal(app)) {
        // Without a main window the decided state is only logged.
        if (inicio.iniciar_oculta) {
            (void)ventana->ocultar();
        } else {
            mostrar_ventana_principal(*ventana);
        }
    }
    return {};
}

void evento_ventana(plataforma::Ventana& ventana, plataforma::EventoVentana& evento) {
    using Tipo = plataforma::EventoVentana::Tipo;
    switch (evento.tipo) {
        case Tipo::cierre_pedido:
            // Refusing the close keeps the program running in the tray; an error from hiding is
            // discarded.
            evento.impedir_cierre();
            (void)ventana.ocultar();
            return;
        case Tipo::red_cambiada:
            // The page checks its link at once.
            (void)ventana.evaluar_script(guion_red_cambiada);
            return;
        case Tipo::proceso_pagina_terminado:
            alarma_pagina_terminada();
            return;
        case Tipo::recarga_pagina:
            // The reload's fragment tells the reloaded page whether the alarm was closed for this
            // reload.
            evento.recargar_con(alarma_cerrada_para_recarga() ? fragmento_reanudar_cerrada
                                                              : fragmento_reanudar);
            return;
        case Tipo::plazo_recarga_vencido:
            alarma_plazo_recarga_vencido(ventana);
            return;
        case Tipo::otro:
            return;
    }
}

// The second copy's arguments and folder are ignored.
void otra_instancia(plataforma::Aplicacion& app, const std::vector<std::string>&,
                    const std::string&) {
    if (auto* ventana = ventana_principal(app)) mostrar_ventana_principal(*ventana);
}

}  // namespace drenvia
