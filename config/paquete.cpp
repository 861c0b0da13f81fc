/*
 * Answers requests for the local origin from the built-in bundle. The address is cut to its path,
 * percent-decoded and normalised into a key. That key is looked up with fallbacks that end at
 * "/index.html", and the file is Brotli-decompressed into a buffer of its recorded size. HTML
 * pages also get a policy header, made by splitting the configured policy into directives,
 * appending script hashes and joining them again. Nothing is cached between calls, and lookups are
 * linear scans over the bundle's tables.
 */
#include "config/paquete.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace drenvia::config {

namespace {

bool termina_en(std::string_view texto, std::string_view fin) {
    return texto.size() >= fin.size() && texto.substr(texto.size() - fin.size()) == fin;
}

// Returns -1 for anything that is not a hex digit in either case; the caller then leaves the "%"
// undecoded.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string decodificar_porcentajes(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Two characters must follow the "%": "a%2Fb" becomes "a/b", while "%zz" is copied one
        // character at a time, unchanged.
        if (texto[i] == '%' && i + 2 < texto.size()) {
            const int alto = valor_hex(texto[i + 1]);
            const int bajo = valor_hex(texto[i + 2]);
            if (alto >= 0 && bajo >= 0) {
                r.push_back(static_cast<char>(alto * 16 + bajo));
                i += 2;
                continue;
            }
        }
        r.push_back(texto[i]);
    }
    return r;
}

// The path of a request address: without the origin ("scheme://authority"),
// the query and the fragment.
std::string_view ruta_de(std::string_view direccion) {
    // Query and fragment are cut first, so a "://" inside them is never taken for the scheme.
    if (const auto corte = direccion.find_first_of("?#"); corte != std::string_view::npos) {
        direccion = direccion.substr(0, corte);
    }
    if (const auto esquema = direccion.find("://"); esquema != std::string_view::npos) {
        const auto barra = direccion.find('/', esquema + 3);
        direccion = barra == std::string_view::npos ? std::string_view{} : direccion.substr(barra);
    }
    return direccion;
}

// "/" followed by the path's parts joined by "/": empty parts and "." drop out.
std::string clave_de(std::string_view ruta) {
    std::string clave;
    std::size_t inicio = 0;
    // The <= lets the text after the last "/" be visited. For "a//./b" the parts "a", "", "." and
    // "b" give "/a/b"; ".." is kept as an ordinary part.
    while (inicio <= ruta.size()) {
        auto fin = ruta.find('/', inicio);
        if (fin == std::string_view::npos) fin = ruta.size();
        const auto parte = ruta.substr(inicio, fin - inicio);
        if (!parte.empty() && parte != ".") {
            clave.push_back('/');
            clave.append(parte);
        }
        inicio = fin + 1;
    }
    return clave.empty() ? std::string("/") : clave;
}

struct Directiva {
    std::string nombre;
    std::vector<std::string> fuentes;
};

// Splits on spaces and tabs only; runs of them yield no empty words.
std::vector<std::string> palabras(std::string_view texto) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i < texto.size()) {
        while (i < texto.size() && (texto[i] == ' ' || texto[i] == '\t')) ++i;
        const auto inicio = i;
        while (i < texto.size() && texto[i] != ' ' && texto[i] != '\t') ++i;
        if (i > inicio) r.emplace_back(texto.substr(inicio, i - inicio));
    }
    return r;
}

// Each ";"-separated part becomes one directive named by its first word, and empty parts are
// skipped, so "a x;; b" gives two directives.
std::vector<Directiva> directivas(std::string_view politica) {
    std::vector<Directiva> r;
    std::size_t inicio = 0;
    while (inicio <= politica.size()) {
        auto fin = politica.find(';', inicio);
        if (fin == std::string_view::npos) fin = politica.size();
        auto partes = palabras(politica.substr(inicio, fin - inicio));
        if (!partes.empty()) {
            Directiva d{std::move(partes.front()), {}};
            d.fuentes.assign(std::make_move_iterator(partes.begin() + 1),
                             std::make_move_iterator(partes.end()));
            r.push_back(std::move(d));
        }
        inicio = fin + 1;
    }
    return r;
}

}  // namespace

// Exact, case-sensitive match; if a key appears twice, the first entry wins.
const ArchivoPaquete* buscar(const Paquete& paquete, std::string_view clave) {
    const auto it = std::ranges::find(paquete.archivos, clave, &ArchivoPaquete::clave);
    return it == paquete.archivos.end() ? nullptr : &*it;
}

std::span<const std::string_view> hashes_de_pagina(const Paquete& paquete, std::string_view clave) {
    const auto it = std::ranges::find(paquete.hashes_pagina, clave, &HashesPagina::clave);
    return it == paquete.hashes_pagina.end() ? std::span<const std::string_view>{} : it->hashes;
}

// The buffer has exactly the recorded size. Any status other than success, including running out
// of room, is rejected, and a shorter output fails the size check, so a body is returned only with
// exactly tamano bytes.
Resultado<std::string> descomprimir(const ArchivoPaquete& archivo) {
    std::string salida(archivo.tamano, '\0');
    std::size_t tamano = salida.size();
    const auto estado =
        BrotliDecoderDecompress(archivo.comprimido.size(), archivo.comprimido.data(), &tamano,
                                reinterpret_cast<std::uint8_t*>(salida.data()));
    if (estado != BROTLI_DECODER_RESULT_SUCCESS || tamano != archivo.tamano) {
        return error("Paketdatei beschädigt: " + std::string(archivo.clave));
    }
    return salida;
}

std::string resolver_clave(const Paquete& paquete, std::string_view direccion) {
    std::string_view ruta = ruta_de(direccion);
    // Only one trailing "/" is dropped, before decoding, so "/docs/" and "/docs" resolve alike.
    if (!ruta.empty() && ruta.back() == '/') ruta.remove_suffix(1);
    std::string decodificada = decodificar_porcentajes(ruta);
    std::string_view resto = decodificada;
    // An empty path means the root page.
    if (resto.empty()) {
        resto = "index.html";
    } else if (resto.front() == '/') {
        resto.remove_prefix(1);
    }
    const std::string clave = clave_de(resto);
    for (std::string intento :
         {clave, clave + ".html", clave + "/index.html", std::string("/index.html")}) {
        if (buscar(paquete, intento) != nullptr) return intento;
    }
    return {};
}

std::string_view tipo_contenido(std::string_view clave, std::string_view cuerpo) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> firmas{{
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"\xff\xd8\xff", "image/jpeg"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
    }};
    // Byte signatures are checked before the extension, so an image under a ".html" key is still
    // typed by its bytes.
    for (const auto& [firma, tipo] : firmas) {
        if (cuerpo.starts_with(firma)) return tipo;
    }
    const auto barra = clave.rfind('/');
    const auto nombre = barra == std::string_view::npos ? clave : clave.substr(barra + 1);
    const auto punto = nombre.rfind('.');
    if (punto != std::string_view::npos) {
        const auto ext = nombre.substr(punto + 1);
        if (ext == "html") return "text/html";
        if (ext == "js" || ext == "mjs") return "text/javascript";
        if (ext == "css") return "text/css";
    }
    return "text/html";
}

std::string politica_para(const Paquete& paquete, const SeguridadPagina& seguridad,
                          std::string_view clave) {
    // The configured policy is parsed again on every call; its original spacing and empty
    // directives do not survive into the result.
    auto lista = directivas(seguridad.politica);
    auto script = std::ranges::find(lista, std::string_view("script-src"), &Directiva::nombre);
    // Only "script-src" in the exempt list stops hash insertion.
    const bool exenta =
        std::ranges::find(seguridad.exentas, "script-src") != seguridad.exentas.end();
    if (!exenta) {
        if (script == lista.end()) {
            // A policy with no script-src gets one appended after all the other directives.
            lista.push_back({"script-src", {}});
            script = lista.end() - 1;
        }
        auto& fuentes = script->fuentes;
        // "'self'" is added only when absent; the hashes follow in order, shared ones first, then
        // the page's own.
        if (std::ranges::find(fuentes, "'self'") == fuentes.end()) fuentes.emplace_back("'self'");
        for (const auto h : paquete.hashes_todas) fuentes.emplace_back(h);
        for (const auto h : hashes_de_pagina(paquete, clave)) fuentes.emplace_back(h);
    }
    // Rejoined with single spaces between name and sources and "; " between directives.
    std::string r;
    for (const auto& d : lista) {
        if (!r.empty()) r += "; ";
        r += d.nombre;
        for (const auto& f : d.fuentes) {
            r += ' ';
            r += f;
        }
    }
    return r;
}

std::string_view Respuesta::cabecera(std::string_view nombre) const {
    const auto it = std::ranges::find(cabeceras, nombre, &Cabecera::nombre);
    return it == cabeceras.end() ? std::string_view{} : std::string_view(it->valor);
}

Resultado<Respuesta> responder(const Paquete& paquete, const SeguridadPagina& seguridad,
                               std::string_view direccion, std::string_view origen) {
    Respuesta r;
    r.clave = resolver_clave(paquete, direccion);
    const ArchivoPaquete* archivo = buscar(paquete, r.clave);
    // resolver_clave answers an empty key only when not even "/index.html" is in the bundle, which
    // is why this error names that page.
    if (archivo == nullptr) return error("Seite fehlt im Paket: /index.html");
    auto cuerpo = descomprimir(*archivo);
    if (!cuerpo) return std::unexpected(std::move(cuerpo.error()));
    r.cuerpo = std::move(*cuerpo);
    // Whether a response is HTML depends on the served key, not the content type; only ".html"
    // keys get a policy header.
    r.es_html = termina_en(r.clave, ".html");
    r.cabeceras.push_back({"Content-Type", std::string(tipo_contenido(r.clave, r.cuerpo))});
    // The asking origin is echoed back exactly as given.
    r.cabeceras.push_back({"Access-Control-Allow-Origin", std::string(origen)});
    if (r.es_html) {
        r.cabeceras.push_back(
            {"Content-Security-Policy", politica_para(paquete, seguridad, r.clave)});
    }
    return r;
}

}  // namespace drenvia::config
