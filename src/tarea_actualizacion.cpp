/*
 * Runs the periodic update check on a detached thread. entorno_del_programa gathers the real steps
 * into an Entorno, which iniciar_hilo_actualizacion builds on the setup thread and copies into the
 * thread. hilo_actualizacion loops forever: the first wait, then a pass and the pause, again and
 * again. A pass skips itself while an alarm is active, asks the updater for a newer version,
 * installs it with the window's visibility saved to the state file on the way, and restarts. That
 * state file is what preparar_app reads on the next start.
 */
#include "tarea_actualizacion.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

#include "comun/archivo.h"
#include "estado_alarma.h"
#include "estado_ventana.h"
#include "hilos.h"
#include "plataforma/abrir.h"
#include "plataforma/sistema.h"
#include "registro.h"
#include "ventana_principal.h"

namespace drenvia::actualizacion {

Entorno entorno_del_programa(plataforma::Aplicacion& app) {
    const auto& configuracion = app.configuracion();
    Entorno e;
    // The version is the running build's, logged as the old side when an update is found.
    e.ajustes = {configuracion.actualizador.endpoint, configuracion.actualizador.clave_verificacion,
                 configuracion.identidad.version};
    auto argumentos = plataforma::argumentos_proceso();
    e.instalacion.carpeta_temporal = plataforma::carpeta_temporal();
    if (!argumentos.empty())
        e.instalacion.argumentos.assign(argumentos.begin() + 1, argumentos.end());
    // When SYSTEMROOT is unset, raiz_sistema keeps its default.
    if (const char* raiz = std::getenv("SYSTEMROOT")) e.instalacion.raiz_sistema = raiz;
    // These steps hold `app` by reference, so the application must outlive the Entorno and the
    // thread.
    e.instalacion.limpiar = [&app] { app.limpiar_antes_de_salir(); };
    e.instalacion.deshacer_limpieza = [&app] { return app.retomar_tras_limpieza(); };
    e.instalacion.abrir = plataforma::abrir_programa;
    // the application's end releases its facilities (tray, single-instance
    // claim) before the process exits
    e.instalacion.salir = [&app](int codigo) { app.terminar(codigo); };
    e.dormir = [](std::chrono::seconds s) { entorno_hilos().dormir(s); };
    e.registrar = [](std::string_view m) { escribir_registro(m); };
    e.ruta_estado = [&app] { return ruta_estado_ventana(app.configuracion()); };
    e.ventana = [](plataforma::Aplicacion& a) { return ventana_principal(a); };
    // The full argument list, program path included, is copied into the restart step.
    e.reiniciar = [argumentos] { return plataforma::reiniciar_programa(argumentos); };
    e.errores = &std::cerr;
    return e;
}

void hilo_actualizacion(plataforma::Aplicacion& app, const Entorno& entorno) {
    entorno.dormir(primera_espera);
    while (true) {
        // A failed pass is only printed, and only when `errores` is set; the loop goes on.
        if (auto r = tarea_actualizacion(app, entorno); !r && entorno.errores)
            *entorno.errores << "[Aktualisierung] " << r.error() << "\n" << std::flush;
        // The pause counts from the end of each pass, so a long download pushes the next check
        // back.
        entorno.dormir(pausa);
    }
}

void hilo_actualizacion(plataforma::Aplicacion& app) {
    hilo_actualizacion(app, entorno_del_programa(app));
}

void iniciar_hilo_actualizacion(plataforma::Aplicacion& app) {
    // the steps are gathered here, on the setup's thread
    entorno_hilos().lanzar(
        [&app, entorno = entorno_del_programa(app)] { hilo_actualizacion(app, entorno); });
}

Resultado<> tarea_actualizacion(plataforma::Aplicacion& app, const Entorno& entorno) {
    // Checked only at the pass's start; an alarm that begins during a download does not stop it.
    if (estado_alarma().alarma_activa.load()) return {};

    auto actualizador = Actualizador::crear(entorno.ajustes);
    if (!actualizador) return error(actualizador.error());
    auto encontrada = actualizador->comprobar();
    if (!encontrada) return error(encontrada.error());
    // No newer version: the pass ends without error.
    if (!*encontrada) return {};

    // The path is taken before the download, so the callback writes exactly where the next start
    // reads.
    const auto ruta = entorno.ruta_estado();
    entorno.registrar("gefunden: " + entorno.ajustes.version + " -> " + (*encontrada)->version);
    auto instalada = actualizador->descargar_e_instalar(
        **encontrada, [](std::size_t, std::optional<std::uint64_t>) {},
        [&] { guardar_estado_ventana(app, ruta, entorno); }, entorno.instalacion);
    // A failed installation is returned without a restart; after a successful one, the restart's
    // result becomes the pass's result.
    if (!instalada) return instalada;
    return entorno.reiniciar();
}

void guardar_estado_ventana(plataforma::Aplicacion& app, const std::filesystem::path& ruta,
                            const Entorno& entorno) {
    enum class Visibilidad {
        visible,
        no_visible,
        indeterminada
    } visibilidad = Visibilidad::indeterminada;
    // A missing window or a failed query leaves the visibility undetermined, which still writes
    // "visible": only a clear false from es_visible saves "oculta".
    if (auto* ventana = entorno.ventana(app)) {
        if (auto v = ventana->es_visible())
            visibilidad = *v ? Visibilidad::visible : Visibilidad::no_visible;
    }
    const std::string_view palabra = visibilidad == Visibilidad::no_visible ? "oculta" : "visible";
    // create or empty the file, then write the whole word
    const bool ok = escribir_archivo(ruta, palabra, O_CREAT | O_TRUNC, 0644).has_value();
    const char* texto = visibilidad == Visibilidad::visible      ? "true"
                        : visibilidad == Visibilidad::no_visible ? "false"
                                                                 : "unbestimmt";
    entorno.registrar(std::string("vor Neustart: is_visible=") + texto + " -> " +
                      std::string(palabra) + " | " + ruta.string() +
                      " | ok=" + (ok ? "true" : "false"));
}

}  // namespace drenvia::actualizacion
