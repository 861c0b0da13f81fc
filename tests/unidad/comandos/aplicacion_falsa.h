#pragma once

// A fake application and main window for the host commands and the alarm
// threads.  The window keeps the state the operations give it, records every
// operation and fails the ones a test names.  Like the platform layer, a call
// off the main thread is posted to the main thread's queue and waits for it:
// the main thread first runs what was posted before it, then the call.  A
// window that is gone answers "Fenster zerstört" to every operation.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "estado_alarma.h"
#include "hilos.h"
#include "plataforma/aplicacion.h"
#include "plataforma/ventana.h"

namespace drenvia::prueba {

class AplicacionFalsa;

class VentanaFalsa : public plataforma::Ventana {
  public:
    explicit VentanaFalsa(AplicacionFalsa& app) : app_(app) {}

    bool visible = false;
    bool minimizada = false;
    bool completa = false;
    bool encima = false;
    bool maximizada = false;
    bool enfocada = false;
    std::optional<plataforma::Atencion> atencion;

    std::vector<std::string> registro;  // every operation, in the order it took effect
    std::set<std::string> fallan;       // operations (by name) that answer an error
    bool destruida = false;             // the window is gone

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
    Resultado<bool> consulta(const std::string& nombre, const bool& valor);
    Resultado<> accion(const std::string& nombre, std::function<void()> efecto,
                       const std::string& detalle = "");

    AplicacionFalsa& app_;
};

class AplicacionFalsa : public plataforma::Aplicacion {
  public:
    AplicacionFalsa() : ventana_(std::make_unique<VentanaFalsa>(*this)) {}

    plataforma::Ventana* ventana(std::string_view etiqueta) override {
        return etiqueta == "principal" && !ventana_->destruida ? ventana_.get() : nullptr;
    }

    void en_hilo_principal(std::function<void()> tarea) override {
        if (en_principal_) {
            tarea();
        } else {
            cola_.push_back(std::move(tarea));
            correr_cola();
        }
    }

    const config::ConfiguracionIntegrada& configuracion() const override { return configuracion_; }
    Resultado<> crear_icono_bandeja(plataforma::IconoBandeja) override {
        return error("kein Infobereich");
    }
    bool pedir_salida(int) override { return false; }
    [[noreturn]] void terminar(int) override { std::abort(); }

    VentanaFalsa& v() { return *ventana_; }
    // The window is gone: the application has none, and a pointer a thread
    // kept answers errors.
    void quitar_ventana() { ventana_->destruida = true; }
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

    config::ConfiguracionIntegrada configuracion_;

  private:
    std::unique_ptr<VentanaFalsa> ventana_;
    std::deque<std::function<void()>> cola_;
    bool en_principal_ = false;
};

inline Resultado<bool> VentanaFalsa::consulta(const std::string& nombre, const bool& valor) {
    if (!app_.en_principal()) app_.correr_cola();
    if (destruida) return error("Fenster zerstört");
    registro.push_back(nombre);
    if (fallan.contains(nombre)) return error(nombre + " fallo");
    return valor;
}

inline Resultado<> VentanaFalsa::accion(const std::string& nombre, std::function<void()> efecto,
                                        const std::string& detalle) {
    if (!app_.en_principal()) app_.correr_cola();
    if (destruida) return error("Fenster zerstört");
    if (fallan.contains(nombre)) return error(nombre + " fallo");
    registro.push_back(nombre + detalle);
    efecto();
    return {};
}

// Replaces the sleeps and the thread start for one test: a started thread
// body waits in `hilos` until the test runs it, and every sleep is recorded
// and may run a test's step (`al_dormir`) instead of waiting.
class EntornoFalso {
  public:
    EntornoFalso() : antes_(entorno_hilos()) {
        entorno_hilos().dormir = [this](std::chrono::milliseconds t) {
            esperas.push_back(t);
            if (al_dormir) al_dormir(t);
        };
        entorno_hilos().lanzar = [this](std::function<void()> cuerpo) {
            hilos.push_back(std::move(cuerpo));
        };
        EstadoAlarma& e = estado_alarma();
        e.generacion_alarma.store(0);
        e.alarma_activa.store(false);
        e.oculta_antes_de_alarma.store(false);
    }
    ~EntornoFalso() { entorno_hilos() = antes_; }

    std::vector<std::function<void()>> hilos;
    std::vector<std::chrono::milliseconds> esperas;
    std::function<void(std::chrono::milliseconds)> al_dormir;

  private:
    EntornoHilos antes_;
};

}  // namespace drenvia::prueba
