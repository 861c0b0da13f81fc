/*
 * Stands in for the platform so the shell's decisions can be checked without a desktop.
 * VentanaFalsa answers every query with false and every action with success, unless the
 * operation's name is listed in `fallan`; it logs each call, failed or not, to `operaciones`.
 * AplicacionFalsa hands out that one window, runs main-thread tasks at once, and keeps the trays
 * and exit codes it receives. Its `terminar` throws `Terminado` instead of ending the process, so
 * a test can catch the exit and read its code.
 */
#pragma once

// A fake application and main window for the shell's decisions: the window
// records every operation in order and fails the ones a test names; the
// application records the tray it was given and the exit requests.

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "plataforma/aplicacion.h"

namespace drenvia::prueba {

class VentanaFalsa : public plataforma::Ventana {
  public:
    // Each call's name in call order. Boolean arguments are kept as a suffix, e.g.
    // "siempre_encima(1)", so a test can check both the order and the value passed.
    std::vector<std::string> operaciones;
    // Names of operations to fail. Actions are matched on the name before any '(', so
    // "pantalla_completa" fails both settings. Queries are matched on their whole name.
    std::set<std::string> fallan;

    std::string etiqueta() const override { return "principal"; }
    Resultado<bool> es_visible() override { return consulta("es_visible"); }
    Resultado<bool> esta_minimizada() override { return consulta("esta_minimizada"); }
    Resultado<bool> es_pantalla_completa() override { return consulta("es_pantalla_completa"); }
    Resultado<> ocultar() override { return accion("ocultar"); }
    Resultado<> mostrar() override { return accion("mostrar"); }
    Resultado<> enfocar() override { return accion("enfocar"); }
    Resultado<> desminimizar() override { return accion("desminimizar"); }
    Resultado<> maximizar() override { return accion("maximizar"); }
    Resultado<> pantalla_completa(bool activa) override {
        return accion(activa ? "pantalla_completa(1)" : "pantalla_completa(0)");
    }
    Resultado<> siempre_encima(bool activo) override {
        return accion(activo ? "siempre_encima(1)" : "siempre_encima(0)");
    }
    Resultado<> pedir_atencion(plataforma::Atencion) override { return accion("pedir_atencion"); }
    Resultado<> evaluar_script(std::string_view script) override {
        return accion("evaluar_script(" + std::string(script) + ")");
    }

  private:
    // Logs the query first, so a failing call still shows up in `operaciones`. It then answers
    // "<name> falló" if the name is listed, otherwise false.
    Resultado<bool> consulta(const std::string& nombre) {
        operaciones.push_back(nombre);
        if (fallan.contains(nombre)) return error(nombre + " falló");
        return false;
    }
    // Logs the full name and strips the argument suffix before matching. For "siempre_encima(1)",
    // find('(') is 14, so the base is "siempre_encima". A name without '(' gets npos, and substr
    // keeps the whole name. For evaluar_script the script's own parentheses come after the first
    // '(', so the base stays "evaluar_script".
    Resultado<> accion(const std::string& nombre) {
        operaciones.push_back(nombre);
        const auto base = nombre.substr(0, nombre.find('('));
        if (fallan.contains(base)) return error(base + " falló");
        return {};
    }
};

// Thrown by the fake's `terminar`, which must not return.
struct Terminado {
    int codigo;
};

class AplicacionFalsa : public plataforma::Aplicacion {
  public:
    // Only the version and identifier are set; every other field keeps its default-constructed
    // value.
    AplicacionFalsa() {
        configuracion_.identidad.version = "1.0.7";
        configuracion_.identidad.identificador = "ve.drenvia.revezo";
    }

    // When false, `ventana` returns null for every label, as if the window did not exist.
    bool con_ventana = true;
    VentanaFalsa v;

    std::vector<plataforma::IconoBandeja> bandejas;
    std::string fallo_bandeja;  // when set, building the tray answers it
    // What `pedir_salida` returns. The code is recorded in `salidas_pedidas` either way.
    bool salida_entregable = true;
    std::vector<int> salidas_pedidas;

    const config::ConfiguracionIntegrada& configuracion() const override { return configuracion_; }
    plataforma::Ventana* ventana(std::string_view etiqueta) override {
        return con_ventana && etiqueta == "principal" ? &v : nullptr;
    }
    // Runs the task inline on the caller's thread, so its effects are visible as soon as the call
    // returns.
    void en_hilo_principal(std::function<void()> tarea) override { tarea(); }
    Resultado<> crear_icono_bandeja(plataforma::IconoBandeja icono) override {
        if (!fallo_bandeja.empty()) return error(fallo_bandeja);
        bandejas.push_back(std::move(icono));
        return {};
    }
    bool pedir_salida(int codigo) override {
        salidas_pedidas.push_back(codigo);
        return salida_entregable;
    }
    // Throwing satisfies [[noreturn]]. A test catches `Terminado` to read the exit code.
    [[noreturn]] void terminar(int codigo) override { throw Terminado{codigo}; }

  private:
    config::ConfiguracionIntegrada configuracion_;
};

}  // namespace drenvia::prueba
