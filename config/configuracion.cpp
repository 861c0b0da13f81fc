/*
 * Builds the fixed configuration record and forwards page requests through it. contexto_generado
 * fills the identity, the single window entry, the page policy, the permission table, the updater
 * settings and the icons, then stores the bundle handle. responder answers only once a record
 * holds that handle. The policy text comes from build settings. The record keeps just a pointer to
 * the bundle, so the bundle must outlive the record.
 */
#include "config/configuracion.h"

#include "config/ajustes_compilacion.h"

namespace drenvia::config {

namespace generado {
// The window icon as 32 x 32 RGBA (generated from config/icono_ventana.rgba).
std::span<const std::uint8_t> icono_ventana_rgba();
}  // namespace generado

namespace {

constexpr std::string_view version_programa = "1.0.7";

}  // namespace

// Directives are joined by "; " in the order written. The HTTP service is admitted in both img-src
// and connect-src, the WebSocket service only in connect-src, and tiles may come from any
// subdomain of the tile host.
std::string politica_contenido() {
    const std::string http(ajustes::servicio_http);
    const std::string ws(ajustes::servicio_ws);
    return "default-src 'self'; "
           "script-src 'self'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob: " +
           http + " https://*." + std::string(ajustes::host_teselas) +
           "; "
           "connect-src 'self' " +
           std::string(canal_comandos_esquema) + " " + std::string(canal_comandos_http) + " " +
           http + " " + ws +
           "; "
           "media-src 'self' data:; "
           "font-src 'self' data:";
}

Resultado<ConfiguracionIntegrada> contexto_generado(const Paquete& paquete) {
    ConfiguracionIntegrada c;

    // A version text that does not parse stops construction here, and the parser's error is moved
    // out unchanged.
    auto version = leer_version(version_programa);
    if (!version) return std::unexpected(std::move(version.error()));
    c.identidad = Identidad{
        .nombre_producto = "Drenvia Riruvo",
        .version = std::string(version_programa),
        .version_semantica = std::move(*version),
        .identificador = "ve.drenvia.revezo",
        .descripcion = "Velkora - Riruvo de escritorio",
        .nombre_paquete = "drenvia-alerta",
    };

    c.ventana.etiqueta = "principal";
    c.ventana.pagina = "index.html";
    c.ventana.titulo = "Velkora - Riruvo";
    c.ventana.tamano = {860, 900};
    c.ventana.tamano_minimo = {420, 560};
    c.ventana.fondo = {12, 17, 24, 255};

    c.seguridad.politica = politica_contenido();
    c.seguridad.exentas = {"style-src"};
    c.seguridad.objeto_puente = true;

    auto tabla = tabla_permisos();
    // A window pattern that fails to compile makes the whole record fail, with the table's error
    // passed on.
    if (!tabla) return std::unexpected(std::move(tabla.error()));
    c.permisos = std::move(*tabla);

    c.actualizador.endpoint = std::string(ajustes::endpoint_actualizacion);
    c.actualizador.clave_verificacion = std::string(ajustes::clave_actualizacion);
    c.actualizador.modo_instalacion = "passive";

    // The span views generated static pixel data, so the record holds no pixels of its own.
    c.iconos.ventana = {32, 32, generado::icono_ventana_rgba()};
    c.iconos.archivos_paquete = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                 "icons/icon.ico"};

    // Only the address is stored; the record's answers stay valid only while this bundle lives.
    c.paquete = &paquete;
    return c;
}

Resultado<Respuesta> responder(const ConfiguracionIntegrada& configuracion,
                               std::string_view direccion, std::string_view origen) {
    // A default-constructed record has no bundle, so an error is answered instead of dereferencing
    // null.
    if (configuracion.paquete == nullptr) return error("Seitenpaket fehlt");
    return responder(*configuracion.paquete, configuracion.seguridad, direccion, origen);
}

}  // namespace drenvia::config
