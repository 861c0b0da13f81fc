/*
 * Declares the GTK application that the builder's ejecutar creates. It owns the configuration and
 * refers to the builder's data. It holds the facilities the builder registered and the GTK and
 * WebKit objects the main window shares. Its tray members are handled in bandeja_gtk.cpp.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "plataforma/constructor.h"
#include "plataforma/constructor_datos.h"
#include "plataforma/linux/inicio_sesion_xdg.h"
#include "plataforma/linux/instancia_unica.h"
#include "plataforma/linux/notificaciones.h"
#include "plataforma/linux/ventana_gtk.h"

namespace drenvia::plataforma::gtk {

// The host bridge script (puente.js) and the audio warm-up (audio_calido.js),
// joined in that order and embedded at build time.
std::string_view script_puente();

class AplicacionGtk final : public Aplicacion {
  public:
    AplicacionGtk(config::ConfiguracionIntegrada configuracion,
                  ConstructorAplicacion::Datos& datos);
    ~AplicacionGtk() override;

    const config::ConfiguracionIntegrada& configuracion() const override { return configuracion_; }
    Ventana* ventana(std::string_view etiqueta) override;
    void en_hilo_principal(std::function<void()> tarea) override;
    Resultado<> crear_icono_bandeja(IconoBandeja icono) override;
    bool pedir_salida(int codigo) override;
    [[noreturn]] void terminar(int codigo) override;
    void limpiar_antes_de_salir() override;
    Resultado<> retomar_tras_limpieza() override;

    // Builds and runs; answers the exit code.
    Resultado<int> ejecutar();

    // For the main window.
    WebKitWebContext* contexto_web();
    WebKitUserContentManager* contenido_usuario();
    // Null when the configured window icon was unusable.
    GdkPixbuf* icono_ventana() const { return icono_; }
    void evento_ventana(Ventana& ventana, EventoVentana& evento);

  private:
    // Sets traspasada when this copy must end because another one holds the single-instance claim.
    Resultado<> iniciar_facilidades(bool& traspasada);
    InstanciaUnica::AlRecibir receptor_traspaso();
    void primer_turno();
    void liberar_facilidades();
    Resultado<nlohmann::json> llamada_pagina(std::string_view mensaje, std::string_view origen);

    static void al_pedir_archivo(WebKitURISchemeRequest* peticion, gpointer datos);
    static gboolean al_mensaje(WebKitUserContentManager*, JSCValue* mensaje,
                               WebKitScriptMessageReply* respuesta, gpointer datos);
    // The tray (bandeja_gtk.cpp).
    void mostrar_bandeja(bool visible);
    void liberar_bandeja();
    static gboolean al_boton(GtkStatusIcon*, GdkEventButton* evento, gpointer datos);

    config::ConfiguracionIntegrada configuracion_;
    // A reference: the builder's data must outlive the application.
    ConstructorAplicacion::Datos& datos_;

    // Each stays null when its facility was not registered, and again after liberar_facilidades.
    std::unique_ptr<InstanciaUnica> instancia_;
    std::unique_ptr<Notificaciones> notificaciones_;
    std::unique_ptr<InicioSesionXdg> inicio_sesion_;

    // Owned references, null until made and released in the destructor.
    GdkPixbuf* icono_ = nullptr;
    WebKitWebContext* contexto_ = nullptr;
    WebKitUserContentManager* contenido_ = nullptr;

    // Guards ventana_; every read and write of it in aplicacion_gtk.cpp takes this lock.
    std::mutex m_ventana_;
    std::unique_ptr<VentanaGtk> ventana_;

    // The tray description, whose callbacks the menu items and the button handler call.
    IconoBandeja bandeja_;
    GtkStatusIcon* icono_bandeja_ = nullptr;
    GtkWidget* menu_bandeja_ = nullptr;

    GMainLoop* bucle_ = nullptr;
    // Atomic: written by pedir_salida and read by ejecutar after the loop ends.
    std::atomic<int> codigo_salida_{0};
};

}  // namespace drenvia::plataforma::gtk
