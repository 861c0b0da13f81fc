#pragma once

// The configuration record: everything the program knows about itself and
// that is fixed when it is built.  Built once at start by
// `contexto_generado`, read-only afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/paquete.h"
#include "config/permisos.h"
#include "config/resultado.h"
#include "config/version_semantica.h"

namespace drenvia::config {

struct Identidad {
    std::string nombre_producto;  // "Drenvia Riruvo"
    std::string version;          // "1.0.7"
    VersionSemantica version_semantica;
    std::string identificador;   // "ve.drenvia.revezo"
    std::string descripcion;     // "Velkora - Riruvo de escritorio"
    std::string nombre_paquete;  // "drenvia-alerta"
};

struct ColorRgba {
    std::uint8_t rojo = 0, verde = 0, azul = 0, alfa = 255;
    bool operator==(const ColorRgba&) const = default;
};

struct Tamano {
    double ancho = 0, alto = 0;
    bool operator==(const Tamano&) const = default;
};

// The main window entry.  Sizes are of the client area in logical pixels.
struct EntradaVentana {
    std::string etiqueta;                 // "principal"
    std::string pagina;                   // "index.html", from the local origin
    std::string titulo;                   // "Velkora - Riruvo"
    Tamano tamano;                        // 860 x 900
    Tamano tamano_minimo;                 // 420 x 560
    std::optional<Tamano> tamano_maximo;  // none
    bool centrada = true;                 // no position: centred on its monitor
    bool crear_al_inicio = true;
    bool visible = false;
    bool maximizada = true;
    bool pantalla_completa = false;
    bool redimensionable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool cerrable = true;
    bool decoraciones = true;
    bool sombra = true;
    bool transparente = false;
    bool enfocar = true;  // takes the keyboard focus when created
    bool enfocable = true;
    bool siempre_encima = false;
    bool siempre_debajo = false;
    bool boton_barra_tareas = true;
    ColorRgba fondo;  // #0C1118, alpha 255
    bool atajos_zoom = false;
    // The local origin is plain, not the secure scheme (here the custom
    // scheme of `origen_local`).
    bool esquema_seguro = false;
};

struct AjustesActualizador {
    // "<service>/api/actualizacion.php?v={{current_version}}&t={{target}}&a={{arch}}"
    std::string endpoint;
    // Base64 of the two-line minisign public-key file (152 characters).
    std::string clave_verificacion;
    std::string modo_instalacion;  // "passive"
};

struct IconoRgba {
    std::uint32_t ancho = 0, alto = 0;
    std::span<const std::uint8_t> rgba;  // ancho * alto * 4 bytes, rows top down
};

struct Iconos {
    IconoRgba ventana;                          // 32 x 32, the first image of icons/icon.ico
    std::vector<std::string> archivos_paquete;  // icons/32x32.png, ...
};

struct ConfiguracionIntegrada {
    Identidad identidad;
    EntradaVentana ventana;  // the one window entry
    SeguridadPagina seguridad;
    TablaPermisos permisos;
    AjustesActualizador actualizador;
    Iconos iconos;
    const Paquete* paquete = nullptr;  // the bundle handle (static tables)
};

// Builds the complete record around the bundle handle.  Reads nothing from
// the disk or the environment.  Fails when the version text does not parse
// or the window pattern does not compile.
Resultado<ConfiguracionIntegrada> contexto_generado(const Paquete& paquete);

// The record's policy text (directives in order, "; " between them).
std::string politica_contenido();

// Answers one request for the local origin with the record's bundle and
// page security settings.
Resultado<Respuesta> responder(const ConfiguracionIntegrada& configuracion,
                               std::string_view direccion, std::string_view origen);

}  // namespace drenvia::config
