#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "config/resultado.h"
#include "plataforma/linux/recuperacion_pagina.h"
#include "plataforma/linux/red.h"
#include "plataforma/ventana.h"

namespace drenvia::plataforma::gtk {

class AplicacionGtk;

// The main window: a GTK window holding the page's web view.  Its widgets
// live on the main thread; every operation is carried there.
class VentanaGtk final : public Ventana {
  public:
    static Resultado<std::unique_ptr<VentanaGtk>> crear(AplicacionGtk& app);
    ~VentanaGtk() override;

    std::string etiqueta() const override { return etiqueta_; }

    Resultado<bool> es_visible() override;
    Resultado<bool> esta_minimizada() override;
    Resultado<bool> es_pantalla_completa() override;
    Resultado<> ocultar() override;
    Resultado<> mostrar() override;
    Resultado<> enfocar() override;
    Resultado<> desminimizar() override;
    Resultado<> maximizar() override;
    Resultado<> pantalla_completa(bool activa) override;
    Resultado<> siempre_encima(bool activo) override;
    Resultado<> pedir_atencion(Atencion tipo) override;
    Resultado<> evaluar_script(std::string_view script) override;

    GtkWidget* widget() const { return ventana_; }
    WebKitWebView* vista() const { return vista_; }

  private:
    explicit VentanaGtk(AplicacionGtk& app) : app_(app) {}
    template <class F>
    auto en_ventana(F&& f) -> decltype(f());
    GdkWindowState estado_gdk() const;

    static gboolean al_cerrar(GtkWidget*, GdkEvent*, gpointer datos);
    static gboolean al_enfocar(GtkWidget*, GdkEvent*, gpointer datos);
    // The page's recovery and the network watcher, which end with the view.
    void cuidar_pagina();
    void avisar(EventoVentana& evento);
    static void al_destruir_ventana(GtkWidget*, gpointer datos);
    static void al_destruir_vista(GtkWidget*, gpointer datos);

    // The web view shows the bundle and nothing else (navegacion.cpp).
    void vigilar_vista();
    void cargar_pagina();
    static gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType tipo, gpointer datos);
    static GtkWidget* al_crear(WebKitWebView*, WebKitNavigationAction* accion, gpointer datos);

    AplicacionGtk& app_;
    std::string etiqueta_;
    std::string direccion_pagina_;
    GtkWidget* ventana_ = nullptr;
    WebKitWebView* vista_ = nullptr;
    bool atencion_critica_ = false;
    // Bring the page back when its process ends, and tell of a change of the
    // network; both end when the view is destroyed, so that nothing they
    // have pending runs on a view that is gone (another holder may keep it
    // from its end a while).
    std::unique_ptr<RecuperacionPagina> recuperacion_;
    std::unique_ptr<VigiaRed> vigia_red_;
};

}  // namespace drenvia::plataforma::gtk
