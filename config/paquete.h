#pragma once

// The page bundle: the page files the program carries inside itself, each one
// Brotli stream, with the script hashes the page policy admits, and the
// request handler that answers the web view's requests for the local origin.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/resultado.h"

namespace drenvia::config {

// Local origin of the page.  Only the web view resolves it; it must stay the
// same from one version to the next, since the page's stored settings live in
// that origin's storage.
inline constexpr std::string_view esquema_local = "drenvia";
inline constexpr std::string_view host_local = "localhost";
inline constexpr std::string_view origen_local = "drenvia://localhost";
inline constexpr std::string_view direccion_pagina = "drenvia://localhost/index.html";
// The two forms of the host's command channel that the page policy admits.
inline constexpr std::string_view canal_comandos_esquema = "drenvia-ipc:";
inline constexpr std::string_view canal_comandos_http = "http://ipc.localhost";

// One file of the bundle.  `clave` is the case-sensitive path from the root
// with a leading "/" ("/vendor/leaflet.js"); `comprimido` is one Brotli
// stream that decompresses to `tamano` bytes.
struct ArchivoPaquete {
    std::string_view clave;
    std::span<const std::uint8_t> comprimido;
    std::size_t tamano = 0;
};

// Script hashes of one page ("'sha256-...'", 53 characters each).
struct HashesPagina {
    std::string_view clave;
    std::span<const std::string_view> hashes;
};

// The bundle handle.  Its tables are generated at build time and live for the
// whole process; the handle only points at them.
struct Paquete {
    std::span<const ArchivoPaquete> archivos;
    // Hashes for every HTML page, in this order: "/mapa.js",
    // "/puente-escritorio.js", "/vendor/leaflet.js" (those present).
    std::span<const std::string_view> hashes_todas;
    // Hashes for one page: "/index.html" has the one of its inline script.
    std::span<const HashesPagina> hashes_pagina;
};

// The bundle made from page/ and the map library (generated code).
const Paquete& paquete_integrado();

// The file under exactly this key, or nullptr.
const ArchivoPaquete* buscar(const Paquete& paquete, std::string_view clave);

// The hashes of the page under this key (empty when it has none).
std::span<const std::string_view> hashes_de_pagina(const Paquete& paquete, std::string_view clave);

// The file's bytes, decompressed anew.
Resultado<std::string> descomprimir(const ArchivoPaquete& archivo);

// The key a request address resolves to in this bundle: path without query,
// fragment and origin; one final "/" dropped; percent escapes decoded; parts
// joined by "/"; then the key, key + ".html", key + "/index.html" and
// "/index.html" are tried in turn.  Answers an empty text when not even
// "/index.html" is in the bundle.
std::string resolver_clave(const Paquete& paquete, std::string_view direccion);

// Content type of a body served under a key: the body's own bytes first
// (PNG, ...), then the key's extension; anything else is "text/html".  The
// handler passes the key that was found, not the requested path, so a page
// answered for a missing "/x.js" is still served as "text/html".
std::string_view tipo_contenido(std::string_view clave, std::string_view cuerpo);

// The page policy and the directives exempt from hash insertion, as the
// configuration record holds them.
struct SeguridadPagina {
    std::string politica;
    std::vector<std::string> exentas;
    // Every page in the main window receives the host bridge object.
    bool objeto_puente = true;
};

// The policy header of one HTML page, made afresh: "script-src" gets "'self'"
// (once), the hashes for every HTML page, then the page's own hashes; exempt
// directives and the others stay as they are.  The bundle's pages carry no
// nonce placeholders, so no nonce is ever added.
std::string politica_para(const Paquete& paquete, const SeguridadPagina& seguridad,
                          std::string_view clave);

struct Cabecera {
    std::string nombre;
    std::string valor;
};

struct Respuesta {
    std::string clave;   // the key that was served
    std::string cuerpo;  // the file's bytes
    // "Content-Type", "Access-Control-Allow-Origin", and on HTML pages
    // "Content-Security-Policy", in this order.
    std::vector<Cabecera> cabeceras;
    bool es_html = false;

    // The value of a header, or an empty text.
    std::string_view cabecera(std::string_view nombre) const;
};

// Answers one request for the local origin: `direccion` is the requested
// address (full "drenvia://localhost/..." or a path), `origen` the origin of
// the window that asked.  Keeps no state; decompresses every answer anew.
// Fails only when the bundle holds not even "/index.html" or its data is
// damaged.
Resultado<Respuesta> responder(const Paquete& paquete, const SeguridadPagina& seguridad,
                               std::string_view direccion, std::string_view origen);

}  // namespace drenvia::config
