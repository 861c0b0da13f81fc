#include "config/configuracion.h"

#include <charconv>

#include "config/ajustes_compilacion.h"

namespace drenvia::config {

namespace generado {
// The window icon as 32 x 32 RGBA (generated from config/icono_ventana.rgba).
std::span<const std::uint8_t> icono_ventana_rgba();
}  // namespace generado

namespace {

bool es_alfanumerico_o_guion(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool es_numerico(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Dot-separated identifiers, none empty, each of [0-9A-Za-z-]; with
// `sin_ceros`, numeric identifiers carry no leading zero.
bool identificadores_validos(std::string_view s, bool sin_ceros) {
    std::size_t inicio = 0;
    while (true) {
        auto fin = s.find('.', inicio);
        if (fin == std::string_view::npos) fin = s.size();
        const auto id = s.substr(inicio, fin - inicio);
        if (id.empty()) return false;
        for (const char c : id) {
            if (!es_alfanumerico_o_guion(c)) return false;
        }
        if (sin_ceros && es_numerico(id) && id.size() > 1 && id.front() == '0') return false;
        if (fin == s.size()) return true;
        inicio = fin + 1;
    }
}

bool numero(std::string_view s, std::uint64_t& valor) {
    if (!es_numerico(s) || (s.size() > 1 && s.front() == '0')) return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), valor);
    return ec == std::errc{} && ptr == s.data() + s.size();
}

constexpr std::string_view version_programa = "1.0.7";

}  // namespace

Resultado<VersionSemantica> analizar_version(std::string_view texto) {
    const auto fallo = [&] { return error("Version ungültig: " + std::string(texto)); };
    VersionSemantica v;
    std::string_view resto = texto;
    if (const auto mas = resto.find('+'); mas != std::string_view::npos) {
        v.compilacion = std::string(resto.substr(mas + 1));
        if (!identificadores_validos(v.compilacion, false)) return fallo();
        resto = resto.substr(0, mas);
    }
    if (const auto guion = resto.find('-'); guion != std::string_view::npos) {
        v.prelanzamiento = std::string(resto.substr(guion + 1));
        if (!identificadores_validos(v.prelanzamiento, true)) return fallo();
        resto = resto.substr(0, guion);
    }
    const auto p1 = resto.find('.');
    const auto p2 = p1 == std::string_view::npos ? p1 : resto.find('.', p1 + 1);
    if (p2 == std::string_view::npos || resto.find('.', p2 + 1) != std::string_view::npos) {
        return fallo();
    }
    if (!numero(resto.substr(0, p1), v.mayor) ||
        !numero(resto.substr(p1 + 1, p2 - p1 - 1), v.menor) ||
        !numero(resto.substr(p2 + 1), v.parche)) {
        return fallo();
    }
    return v;
}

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

    auto version = analizar_version(version_programa);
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
    if (!tabla) return std::unexpected(std::move(tabla.error()));
    c.permisos = std::move(*tabla);

    c.actualizador.endpoint = std::string(ajustes::endpoint_actualizacion);
    c.actualizador.clave_verificacion = std::string(ajustes::clave_actualizacion);
    c.actualizador.modo_instalacion = "passive";

    c.iconos.ventana = {32, 32, generado::icono_ventana_rgba()};
    c.iconos.archivos_paquete = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                 "icons/icon.ico"};

    c.paquete = &paquete;
    return c;
}

Resultado<Respuesta> responder(const ConfiguracionIntegrada& configuracion,
                               std::string_view direccion, std::string_view origen) {
    if (configuracion.paquete == nullptr) return error("Seitenpaket fehlt");
    return responder(*configuracion.paquete, configuracion.seguridad, direccion, origen);
}

}  // namespace drenvia::config
