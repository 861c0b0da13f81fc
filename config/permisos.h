#pragma once

// What the page may call on the host.  Facility commands are named
// "<facility>.<operation>" (dotted, Spanish); the program's own host commands
// (`version_escritorio`, `alarma_al_frente`, `alarma_terminada`,
// `ocultar_ventana`) carry no dot and bypass the table.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/resultado.h"

namespace drenvia::config {

// The six facility commands the page calls through the bridge:
//   notificacion.notificar          {titulo, cuerpo}: show a native notification
//   notificacion.permiso_concedido  answers whether notifications are allowed
//   notificacion.pedir_permiso      asks for the permission, answers its state
//   autoarranque.activado           answers whether start at login is on
//   autoarranque.activar            switches start at login on
//   autoarranque.desactivar         switches it off
namespace comandos {
inline constexpr std::string_view notificar = "notificacion.notificar";
inline constexpr std::string_view permiso_concedido = "notificacion.permiso_concedido";
inline constexpr std::string_view pedir_permiso = "notificacion.pedir_permiso";
inline constexpr std::string_view autoarranque_activado = "autoarranque.activado";
inline constexpr std::string_view autoarranque_activar = "autoarranque.activar";
inline constexpr std::string_view autoarranque_desactivar = "autoarranque.desactivar";
}  // namespace comandos

// A compiled glob over window labels: "*" any run (also empty), "?" one
// character, "[...]" one character of a class ("[!...]" or "[^...]" negated,
// "a-z" ranges); every other character stands for itself, case-sensitively.
class PatronGlob {
  public:
    struct Elemento {
        enum class Tipo : std::uint8_t { literal, cualquiera, uno, clase };
        Tipo tipo = Tipo::literal;
        char caracter = 0;                          // literal
        bool negada = false;                        // clase
        std::vector<std::pair<char, char>> rangos;  // clase: inclusive ranges
    };

    static Resultado<PatronGlob> compilar(std::string_view patron);

    // The whole label must be consumed.
    bool coincide(std::string_view etiqueta) const;

    const std::vector<Elemento>& elementos() const { return elementos_; }
    const std::string& texto() const { return texto_; }

  private:
    std::vector<Elemento> elementos_;
    std::string texto_;
};

// The window pattern of every grant: "principal" compiled (nine elements).
Resultado<PatronGlob> patron_ventanas_capacidad();

enum class Contexto : std::uint8_t {
    local,  // the call must come from a page of the local origin
};

struct Concesion {
    Contexto contexto = Contexto::local;
    std::vector<PatronGlob> ventanas;
    std::vector<PatronGlob> vistas_web;
    // No grant restricts arguments: there is no scope.
};

// Facility command -> its grants.  A command may hold several grants; it
// counts, and runs, once.
struct TablaPermisos {
    std::map<std::string, std::vector<Concesion>, std::less<>> concedidos;
    std::map<std::string, std::vector<Concesion>, std::less<>> denegados;
};

// The table as the program grants it (117 commands, every one to the window
// "principal" and the local origin; the deny table empty).  Fails only when
// the window pattern does not compile.
Resultado<TablaPermisos> tabla_permisos();

// Whether a command name is one of the program's own host commands (no dot),
// which pass to the host-command handler without a table check.
bool es_comando_propio(std::string_view comando);

struct Llamada {
    std::string_view comando;
    std::string_view origen;     // origin of the calling page
    std::string_view ventana;    // label of the calling window
    std::string_view vista_web;  // label of the calling web view
};

enum class Destino : std::uint8_t {
    comando_propio,  // pass to the host-command handler
    facilidad,       // a granted facility command: run it once
};

// The check of one call: the deny table first, then a grant whose context
// matches the origin and whose window (or web view) patterns match.  A
// refused facility command answers an error that names the command.
Resultado<Destino> comprobar_llamada(const TablaPermisos& tabla, const Llamada& llamada);

}  // namespace drenvia::config
