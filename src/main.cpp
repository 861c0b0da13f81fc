// The program's entry: assembles the application out of the platform's
// facilities and the shell's handlers, builds the configuration record and
// hands control to the event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "comandos.h"
#include "config/configuracion.h"
#include "plataforma/constructor.h"
#include "preparar.h"

namespace {

using drenvia::config::ConfiguracionIntegrada;

constexpr std::size_t pila_configuracion = 8 * 1024 * 1024;

struct TrabajoConfiguracion {
    std::optional<ConfiguracionIntegrada> configuracion;
    std::string fallo;
};

void* construir_configuracion(void* datos) {
    auto* trabajo = static_cast<TrabajoConfiguracion*>(datos);
    try {
        auto configuracion =
            drenvia::config::contexto_generado(drenvia::config::paquete_integrado());
        if (configuracion) {
            trabajo->configuracion = std::move(*configuracion);
        } else {
            trabajo->fallo = configuracion.error();
        }
    } catch (const std::exception& e) {
        trabajo->fallo = e.what();
    } catch (...) {
        trabajo->fallo = "unbekannter Fehler";
    }
    return nullptr;
}

// Builds the record on a thread with an 8 MiB stack and waits for it.
ConfiguracionIntegrada configuracion_en_hilo() {
    TrabajoConfiguracion trabajo;
    pthread_attr_t atributos;
    pthread_t hilo{};
    if (pthread_attr_init(&atributos) != 0 ||
        pthread_attr_setstacksize(&atributos, pila_configuracion) != 0 ||
        pthread_create(&hilo, &atributos, construir_configuracion, &trabajo) != 0) {
        std::fputs("Kein Thread mit 8 MiB Stack erstellt\n", stderr);
        std::abort();
    }
    pthread_attr_destroy(&atributos);
    pthread_join(hilo, nullptr);
    if (!trabajo.configuracion) {
        std::fprintf(stderr, "Erstellen der Konfiguration fehlgeschlagen: %s\n",
                     trabajo.fallo.c_str());
        std::fflush(nullptr);
        std::_Exit(101);
    }
    return std::move(*trabajo.configuracion);
}

[[noreturn]] void iniciar_programa() {
    drenvia::plataforma::ConstructorAplicacion app;
    // The single instance first, so that a second copy ends before the other
    // facilities are set up.
    app.instancia_unica(drenvia::otra_instancia);
    app.notificaciones();
    // The update service is no facility: the setup step starts its thread,
    // which takes its endpoint and key from the configuration record.
    app.inicio_sesion({std::string(drenvia::argumento_minimizado)});
    app.manejador_comandos(drenvia::manejador_comandos)
        .preparacion([](drenvia::plataforma::Aplicacion& a) { return drenvia::preparar_app(a); })
        .eventos_ventana(drenvia::evento_ventana);

    auto codigo = app.ejecutar(configuracion_en_hilo());
    if (!codigo) {
        std::fprintf(stderr, "Fehler beim Start der Anwendung: %s\n", codigo.error().c_str());
        std::abort();
    }
    // Detached threads may still run: end without running static destructors.
    std::fflush(nullptr);
    std::_Exit(*codigo);
}

}  // namespace

int main() {
    iniciar_programa();
}
