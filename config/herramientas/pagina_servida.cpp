// Writes what the request handler serves, so that the browser tests serve the
// very same bytes and headers:
//
//   drenvia_pagina_servida DIR
//
//   DIR/archivos/<key without the leading "/">   the bytes served under the key
//   DIR/cabeceras.json                           the headers answered for it:
//     { "/index.html": { "Content-Type": "text/html",
//                        "Content-Security-Policy": "default-src 'self'; ..." },
//       "/mapa.js":    { "Content-Type": "text/javascript" }, ... }
//
// One member per bundle key, in the bundle's order; within it the handler's
// headers in their order, without "Access-Control-Allow-Origin" (that one
// echoes the asking origin, which the test harness supplies).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/configuracion.h"

namespace {

std::string json_texto(std::string_view s) {
    std::string r = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            r += '\\';
            r += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            r += esc;
        } else {
            r += c;
        }
    }
    return r + "\"";
}

bool escribir(const std::filesystem::path& ruta, std::string_view datos) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace drenvia::config;
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: %s VERZEICHNIS\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    auto configuracion = contexto_generado(paquete_integrado());
    if (!configuracion) {
        std::fprintf(stderr, "%s\n", configuracion.error().c_str());
        return 1;
    }
    std::error_code ec;
    fs::remove_all(dir / "archivos", ec);

    std::string json = "{";
    bool primero = true;
    for (const auto& archivo : configuracion->paquete->archivos) {
        auto r = responder(*configuracion, std::string(origen_local) + std::string(archivo.clave),
                           origen_local);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            return 1;
        }
        if (r->clave != archivo.clave) {
            std::fprintf(stderr, "%s wird als %s beantwortet\n", std::string(archivo.clave).c_str(),
                         r->clave.c_str());
            return 1;
        }
        const fs::path destino = dir / "archivos" / std::string(archivo.clave.substr(1));
        fs::create_directories(destino.parent_path());
        if (!escribir(destino, r->cuerpo)) {
            std::fprintf(stderr, "kann %s nicht schreiben\n", destino.c_str());
            return 1;
        }
        json += primero ? "\n  " : ",\n  ";
        primero = false;
        json += json_texto(archivo.clave) + ": {";
        bool primera = true;
        for (const auto& c : r->cabeceras) {
            if (c.nombre == "Access-Control-Allow-Origin") continue;
            json += primera ? "" : ", ";
            primera = false;
            json += json_texto(c.nombre) + ": " + json_texto(c.valor);
        }
        json += "}";
    }
    json += "\n}\n";
    if (!escribir(dir / "cabeceras.json", json)) {
        std::fprintf(stderr, "kann cabeceras.json nicht schreiben\n");
        return 1;
    }
    return 0;
}
