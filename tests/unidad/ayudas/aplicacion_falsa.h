#pragma once

// The fake application and main window of the unit tests.  The window keeps
// the state the operations give it, records every operation in the order it
// took effect and fails the ones a test names.  Like the platform layer, a
// call off the main thread is posted to the main thread's queue and waits for
// it: the main thread first runs what was posted before it, then the call.  A
// window that is gone answers "Fenster zerstört" to every operation.  The
// application records the tray it was given, the exit requests and the
// clean-up before an installer start.

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plataforma/aplicacion.h"
#include "plataforma/ventana.h"

namespace drenvia::prueba {

class AplicacionFalsa;

class VentanaFalsa : public plataforma::Ventana {
  public:
    // A window of its own, whose every call is on the main thread.
    VentanaFalsa() = default;
    explicit VentanaFalsa(AplicacionFalsa& app) : app_(&app) {}

    bool visible = false;
    bool minimizada = false;
    bool completa = false;
    bool encima = false;
    bool maximizada = false;
    bool enfocada = false;
    std::optional<plataforma::Atencion> atencion;

    std::vector<std::string> operaciones;  // in the order they took effect
    std::set<std::string> fallan;          // operations (by name) that answer an error
    bool destruida = false;                // the window is gone

    std::string etiqueta() const override { return "principal"; }

    Resultado<bool> es_visible() override { return consulta("es_visible", visible); }
    Resultado<bool> esta_minimizada() override { return consulta("esta_minimizada", minimizada); }
    Resultado<bool> es_pantalla_completa() override {
        return consulta("es_pantalla_completa", completa);
    }
    Resultado<> ocultar() override {
        return accion("ocultar", [this] { visible = false; });
    }
    Resultado<> mostrar() override {
        return accion("mostrar", [this] { visible = true; });
    }
    Resultado<> enfocar() override {
        return accion("enfocar", [this] { enfocada = true; });
    }
    Resultado<> desminimizar() override {
        return accion("desminimizar", [this] { minimizada = false; });
    }
    Resultado<> maximizar() override {
        return accion("maximizar", [this] { maximizada = true; });
    }
    Resultado<> pantalla_completa(bool activa) override {
        return accion(
            "pantalla_completa", [this, activa] { completa = activa; }, activa ? "(1)" : "(0)");
    }
    Resultado<> siempre_encima(bool activo) override {
        return accion(
            "siempre_encima", [this, activo] { encima = activo; }, activo ? "(1)" : "(0)");
    }
    Resultado<> pedir_atencion(plataforma::Atencion tipo) override {
        return accion(
            "pedir_atencion", [this, tipo] { atencion = tipo; },
            tipo == plataforma::Atencion::critica ? "(critica)" : "(ninguna)");
    }
    Resultado<> evaluar_script(std::string_view script) override {
        return accion(
            "evaluar_script", [] {}, "(" + std::string(script) + ")");
    }

  private:
    void esperar_principal();
    Resultado<bool> consulta(const std::string& nombre, const bool& valor) {
        esperar_principal();
        if (destruida) return error("Fenster zerstört");
        operaciones.push_back(nombre);
        if (fallan.contains(nombre)) return error(nombre + " fallo");
        return valor;
    }
    Resultado<> accion(const std::string& nombre, const std::function<void()>& efecto,
                       const std::string& detalle = "") {
        esperar_principal();
        if (destruida) return error("Fenster zerstört");
        operaciones.push_back(nombre + detalle);
        if (fallan.contains(nombre)) return error(nombre + " fallo");
        efecto();
        return {};
    }

    AplicacionFalsa* app_ = nullptr;
};

// Thrown by the fake's `terminar`, which must not return.
struct Terminado {
    int codigo;
};

class AplicacionFalsa : public plataforma::Aplicacion {
  public:
    AplicacionFalsa() {
        conf.identidad.version = "1.0.7";
        conf.identidad.identificador = "ve.drenvia.revezo";
    }

    config::ConfiguracionIntegrada conf;  // the record configuracion() answers
    VentanaFalsa v{*this};
    bool con_ventana = true;  // false: the application never had a main window

    std::vector<plataforma::IconoBandeja> bandejas;
    std::string fallo_bandeja;  // when set, building the tray answers it
    bool salida_entregable = true;
    std::vector<int> salidas_pedidas;
    std::vector<std::string> facilidades;  // "limpiar", "retomar"
    Resultado<> respuesta_retomar{};

    const config::ConfiguracionIntegrada& configuracion() const override { return conf; }
    plataforma::Ventana* ventana(std::string_view etiqueta) override {
        return con_ventana && !v.destruida && etiqueta == "principal" ? &v : nullptr;
    }
    void en_hilo_principal(std::function<void()> tarea) override {
        if (en_principal_) {
            tarea();
        } else {
            cola_.push_back(std::move(tarea));
            correr_cola();
        }
    }
    Resultado<> crear_icono_bandeja(plataforma::IconoBandeja icono) override {
        if (!fallo_bandeja.empty()) return error(fallo_bandeja);
        bandejas.push_back(std::move(icono));
        return {};
    }
    bool pedir_salida(int codigo) override {
        salidas_pedidas.push_back(codigo);
        return salida_entregable;
    }
    [[noreturn]] void terminar(int codigo) override { throw Terminado{codigo}; }
    void limpiar_antes_de_salir() override { facilidades.push_back("limpiar"); }
    Resultado<> retomar_tras_limpieza() override {
        facilidades.push_back("retomar");
        return respuesta_retomar;
    }

    // The window is gone: the application has none, and a pointer a thread
    // kept answers errors.
    void quitar_ventana() { v.destruida = true; }
    bool en_principal() const { return en_principal_; }

    // Runs f as the main thread does: window operations take effect at once.
    template <class F>
    auto como_principal(F&& f) {
        struct Restaurar {
            bool& b;
            bool antes;
            ~Restaurar() { b = antes; }
        } r{en_principal_, en_principal_};
        en_principal_ = true;
        return f();
    }

    // The main thread's turn: runs everything posted to it, in order.
    void correr_cola() {
        como_principal([this] {
            while (!cola_.empty()) {
                auto tarea = std::move(cola_.front());
                cola_.pop_front();
                tarea();
            }
        });
    }

    // A host command arrives while the main thread is busy: it is handled in
    // its turn, after what was posted before it.
    void encolar(std::function<void()> tarea) { cola_.push_back(std::move(tarea)); }

  private:
    std::deque<std::function<void()>> cola_;
    bool en_principal_ = false;
};

inline void VentanaFalsa::esperar_principal() {
    if (app_ != nullptr && !app_->en_principal()) app_->correr_cola();
}

}  // namespace drenvia::prueba
