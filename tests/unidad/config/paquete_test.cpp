/*
 * Tests how the bundle answers requests, using `paquete_mini` and small handmade `Paquete` values.
 * It covers mapping an address to a file key, bad input that still lands on a bundled file,
 * content types and headers, the served bytes, the per-page content security policy with script
 * hashes, damaged compressed data, and concurrent requests. `configuracion()` builds the
 * integrated configuration once, in a function-local static shared by every test and by the
 * threads in the last one. `pedir` wraps `responder` and turns an error into a failed expectation
 * and an empty Respuesta. `hash` and `fuentes_de` recompute CSP hash sources and split a policy,
 * so the header can be checked independently.
 */
#include "config/paquete.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ayudas/archivos.h"
#include "config/ajustes_compilacion.h"
#include "config/configuracion.h"

namespace drenvia::config {
namespace prueba {
const Paquete& paquete_mini();
}
namespace {

const ConfiguracionIntegrada& configuracion() {
    // Initialising a function-local static is done once, even when several threads call this at
    // the same time.
    static const ConfiguracionIntegrada c = [] {
        auto r = contexto_generado(prueba::paquete_mini());
        EXPECT_TRUE(r.has_value());
        return std::move(*r);
    }();
    return c;
}

Respuesta pedir(std::string_view direccion, std::string_view origen = origen_local) {
    auto r = responder(configuracion(), direccion, origen);
    EXPECT_TRUE(r.has_value()) << direccion << ": " << (r ? "" : r.error());
    // On error a default Respuesta is returned, so later checks on it fail instead of touching a
    // missing value.
    return r ? std::move(*r) : Respuesta{};
}

// Returns the SHA-256 of the bytes as a CSP source. 32 digest bytes encode to 44 Base64 characters
// plus the terminating NUL, which fits in 64. With the quotes and prefix the result is 53
// characters.
std::string hash(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    std::array<char, 64> b64{};
    sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64.data()) + "'";
}

// Splits the policy on ';' and takes the first word of each part as the directive name, the
// remaining words as its sources. Extra spaces are collapsed by `>>`. Only the first matching
// directive is returned, and an absent directive gives an empty list.
std::vector<std::string> fuentes_de(std::string_view politica, std::string_view directiva) {
    std::istringstream s{std::string(politica)};
    std::string parte;
    while (std::getline(s, parte, ';')) {
        std::istringstream p(parte);
        std::string nombre, fuente;
        p >> nombre;
        if (nombre != directiva) continue;
        std::vector<std::string> r;
        while (p >> fuente) r.push_back(fuente);
        return r;
    }
    return {};
}

TEST(Paquete, AddressResolution) {
    struct Caso {
        std::string_view direccion, clave;
    };
    // The query and fragment are cut, and a trailing slash is dropped. Percent escapes are
    // decoded, and repeated slashes and "." segments are collapsed. A missing ".html" is added.
    // Root, empty input, unknown paths and wrong letter case all resolve to the page.
    const Caso casos[] = {
        {"drenvia://localhost", "/index.html"},
        {"drenvia://localhost/", "/index.html"},
        {"", "/index.html"},
        {"/", "/index.html"},
        {"drenvia://localhost/index.html?v=1#arriba", "/index.html"},
        {"drenvia://localhost/index.html#x?y", "/index.html"},
        {"drenvia://localhost/index.html/", "/index.html"},
        {"/index", "/index.html"},
        {"drenvia://localhost/vendor%2Fleaflet.js", "/vendor/leaflet.js"},
        {"drenvia://localhost/vendor/leaflet.css", "/vendor/leaflet.css"},
        {"/%6Dapa.js", "/mapa.js"},
        {"//mapa.js", "/mapa.js"},
        {"/./mapa.js", "/mapa.js"},
        {"/vendor//leaflet.js", "/vendor/leaflet.js"},
        {"/mapa.js?x=%zz", "/mapa.js"},
        {"drenvia://localhost/ajustes", "/index.html"},
        {"/Mapa.js", "/index.html"},
        {"/icon.png", "/icon.png"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(resolver_clave(prueba::paquete_mini(), c.direccion), c.clave) << c.direccion;
    }
}

// Tries the exact key, then key plus ".html", then key plus "/index.html", and falls back to the
// page. So "/docs" picks "/docs.html" even though "/docs/index.html" exists. "/a" never reaches
// "/a.js".
TEST(Paquete, OrderOfAttempts) {
    // Only the keys matter for the resolution.
    const ArchivoPaquete archivos[] = {
        {"/index.html", {}, 0}, {"/guia.html", {}, 0}, {"/docs/index.html", {}, 0},
        {"/docs.html", {}, 0},  {"/a.js", {}, 0},
    };
    // The two empty spans are the hashes for every page and the per-page hashes, which resolution
    // does not use.
    const Paquete p{archivos, {}, {}};
    struct Caso {
        std::string_view direccion, clave;
    };
    const Caso casos[] = {
        {"/guia", "/guia.html"},  {"/guia.html", "/guia.html"},        {"/docs", "/docs.html"},
        {"/docs/", "/docs.html"}, {"/docs/index", "/docs/index.html"}, {"/a.js", "/a.js"},
        {"/a", "/index.html"},    {"/docs/otra", "/index.html"},
    };
    for (const auto& c : casos) EXPECT_EQ(resolver_clave(p, c.direccion), c.clave) << c.direccion;

    // Without "/index.html" there is nothing to fall back to: the key is empty and `responder`
    // fails.
    const Paquete sin_pagina{std::span(archivos).subspan(1), {}, {}};
    EXPECT_EQ(resolver_clave(sin_pagina, "/nada"), "");
    EXPECT_FALSE(responder(sin_pagina, {}, "/nada", origen_local).has_value());
}

TEST(Paquete, BadEntryNeverLeavesTheBundle) {
    // 200001 characters, one leading slash and 200000 letters.
    const std::string larga = "/" + std::string(200000, 'a');
    // 20000 "../" segments, 60000 characters, in front of a system path.
    const std::string muchas = [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "../";
        return s + "etc/passwd";
    }();
    // The explicit length keeps the embedded NUL, giving 13 characters; a plain C string would
    // stop at it.
    const std::string con_nul = std::string("/mapa.js\0.png", 13);
    const std::string_view casos[] = {
        "/%",
        "/%4",
        "/%zz",
        "/%%41",
        "/mapa.js%",
        "/%00",
        "/mapa.js%00",
        con_nul,
        "/..",
        "/../mapa.js",
        "/vendor/../../etc/passwd",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/..%2F..%2Fetc%2Fpasswd",
        "/%ff%fe",
        "/%c3%28",
        "/\xff\xfe",
        "/%ed%a0%80",
        "drenvia://localhost/%E2%82",
        larga,
        muchas,
        "drenvia://",
        "://",
        "?",
        "#",
        "http://otro.example/mapa.js",
        "/ajustes?%",
        "\\..\\..\\windows",
    };
    const auto& p = prueba::paquete_mini();
    for (const auto d : casos) {
        const auto clave = resolver_clave(p, d);
        // Whatever the input, the resolved key names a real bundle file and the answer has a body.
        ASSERT_NE(buscar(p, clave), nullptr) << d.substr(0, 60);
        const auto r = responder(configuracion(), d, origen_local);
        ASSERT_TRUE(r.has_value()) << d.substr(0, 60);
        EXPECT_FALSE(r->cuerpo.empty());
    }
    // A NUL, or an escaped NUL, is part of the path: no file has it.
    EXPECT_EQ(resolver_clave(p, con_nul), "/index.html");
    EXPECT_EQ(resolver_clave(p, "/mapa.js%00"), "/index.html");
    // Another origin in the address gives its path to this bundle, no more.
    EXPECT_EQ(resolver_clave(p, "http://otro.example/mapa.js"), "/mapa.js");
}

TEST(Paquete, ContentTypesAndHeaders) {
    struct Caso {
        std::string_view direccion, tipo;
        bool html;
    };
    const Caso casos[] = {
        {"drenvia://localhost/", "text/html", true},
        {"drenvia://localhost/index.html", "text/html", true},
        {"drenvia://localhost/ajustes", "text/html", true},
        {"drenvia://localhost/mapa.js", "text/javascript", false},
        {"drenvia://localhost/puente-escritorio.js", "text/javascript", false},
        {"drenvia://localhost/vendor%2Fleaflet.js", "text/javascript", false},
        {"drenvia://localhost/vendor/leaflet.css", "text/css", false},
        {"drenvia://localhost/icon.png", "image/png", false},
        // A missing file is answered with the page, as the page.
        {"drenvia://localhost/falta.js", "text/html", true},
    };
    for (const auto& c : casos) {
        const auto r = pedir(c.direccion, "drenvia://localhost");
        EXPECT_EQ(r.cabecera("Content-Type"), c.tipo) << c.direccion;
        EXPECT_EQ(r.es_html, c.html) << c.direccion;
        EXPECT_EQ(r.cabecera("Access-Control-Allow-Origin"), "drenvia://localhost");
        EXPECT_EQ(!r.cabecera("Content-Security-Policy").empty(), c.html) << c.direccion;
        // HTML answers carry three headers, content type, CORS origin and policy; every other
        // answer carries only the first two.
        EXPECT_EQ(r.cabeceras.size(), c.html ? 3u : 2u) << c.direccion;
    }
    // The requesting origin is echoed back as given, even the literal "null".
    EXPECT_EQ(pedir("/mapa.js", "null").cabecera("Access-Control-Allow-Origin"), "null");
}

TEST(Paquete, TypeByBytesBeforeByExtension) {
    struct Caso {
        std::string_view clave, cuerpo, tipo;
    };
    // Leading image signature bytes decide the type before the extension does; a truncated
    // signature falls back to the extension. Extensions match case-sensitively. Unknown or missing
    // extensions give text/html, and a dot in a folder name does not count.
    const Caso casos[] = {
        {"/x.html", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/x.js", "GIF89a...", "image/gif"},
        {"/x.css", "\xff\xd8\xff\xe0", "image/jpeg"},
        {"/x.mjs", "export {}", "text/javascript"},
        {"/x.JS", "x", "text/html"},
        {"/x.json", "{}", "text/html"},
        {"/x", "", "text/html"},
        {"/v.1/x", "", "text/html"},
        {"/x.css", "\x89PN", "text/css"},
    };
    for (const auto& c : casos) EXPECT_EQ(tipo_contenido(c.clave, c.cuerpo), c.tipo) << c.clave;
}

TEST(Paquete, ServedIsTheAssembledWithItsMarkers) {
    const auto r = pedir("/");
    const std::string& html = r.cuerpo;
    // No "@@" marker may survive into the served page; the service addresses and the font replace
    // them.
    EXPECT_EQ(html.find("@@"), std::string::npos);
    EXPECT_NE(html.find(std::string(ajustes::servicio_ws) + "/ws\""), std::string::npos);
    EXPECT_NE(html.find(std::string(ajustes::servicio_http) + "/pwa/eventos_recientes.php\""),
              std::string::npos);
    const std::string fuente =
        drenvia::prueba::leer_archivo(DRENVIA_RAIZ
                                      "/node_modules/@fontsource/ibm-plex-mono/files/"
                                      "ibm-plex-mono-latin-500-normal.woff2");
    ASSERT_FALSE(fuente.empty());
    // sodium_base64_ENCODED_LEN counts the terminating NUL, so `b64.data()` can be used as a C
    // string.
    std::vector<char> b64(sodium_base64_ENCODED_LEN(fuente.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(fuente.data()),
                      fuente.size(), sodium_base64_VARIANT_ORIGINAL);
    EXPECT_NE(html.find("base64," + std::string(b64.data()) + ")"), std::string::npos);

    // The other files are served byte for byte as they are in their folders.
    const std::pair<std::string_view, std::string> archivos[] = {
        {"/mapa.js", "mapa.js"},
        {"/puente-escritorio.js", "puente-escritorio.js"},
        {"/vendor/leaflet.js", "vendor/leaflet.js"},
        {"/vendor/leaflet.css", "vendor/leaflet.css"},
        {"/icon.png", "icon.png"},
    };
    for (const auto& [clave, ruta] : archivos) {
        EXPECT_EQ(pedir(clave).cuerpo,
                  drenvia::prueba::leer_archivo(DRENVIA_RAIZ "/tests/fixtures/pagina-mini/" + ruta))
            << clave;
    }
}

TEST(Paquete, PagePolicy) {
    ASSERT_EQ(sodium_init() < 0, false);
    const auto r = pedir("drenvia://localhost/");
    const auto politica = r.cabecera("Content-Security-Policy");

    // The hashes: the three scripts over their served bytes, then the inline
    // script over the bytes between its tags in the served page.
    const auto& html = r.cuerpo;
    // 8 is the length of "<script>", so `inicio` points at the first byte of the inline script.
    const auto inicio = html.find("<script>") + 8;
    const auto fin = html.find("</script>", inicio);
    const std::vector<std::string> esperadas{
        "'self'",
        hash(pedir("/mapa.js").cuerpo),
        hash(pedir("/puente-escritorio.js").cuerpo),
        hash(pedir("/vendor/leaflet.js").cuerpo),
        hash(std::string_view(html).substr(inicio, fin - inicio)),
    };
    EXPECT_EQ(fuentes_de(politica, "script-src"), esperadas);
    // 53 characters: a quote, "sha256-" (7), 44 Base64 characters and a closing quote.
    for (std::size_t i = 1; i < esperadas.size(); ++i) EXPECT_EQ(esperadas[i].size(), 53u);

    EXPECT_EQ(fuentes_de(politica, "style-src"),
              (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    // Apart from script-src the header is the record's policy.
    std::string sin_hashes(politica);
    for (std::size_t i = 1; i < esperadas.size(); ++i) {
        // Each hash is erased together with the space in front of it, so what remains should match
        // the record's text exactly.
        sin_hashes.erase(sin_hashes.find(" " + esperadas[i]), esperadas[i].size() + 1);
    }
    EXPECT_EQ(sin_hashes, configuracion().seguridad.politica);

    // An inline script with any other text has no hash in the header.
    std::string otro(html.substr(inicio, fin - inicio));
    // Switching the last character between space and tab changes exactly one byte, which is enough
    // to change the hash.
    otro.back() = otro.back() == ' ' ? '\t' : ' ';
    EXPECT_EQ(politica.find(hash(otro)), std::string_view::npos);

    // Made afresh: every answer carries the same policy, and the record's
    // text is left untouched.
    EXPECT_EQ(pedir("/ajustes").cabecera("Content-Security-Policy"), politica);
    EXPECT_EQ(configuracion().seguridad.politica.find("sha256"), std::string::npos);
}

TEST(Paquete, PolicyByTheRecord) {
    const std::string_view todas[] = {"'sha256-A'", "'sha256-B'"};
    const std::string_view propias[] = {"'sha256-P'"};
    const HashesPagina por_pagina[] = {{"/index.html", propias}};
    // The first span lists the file entries, empty here. Next come the hashes added for every
    // page, then the hashes only the listed page adds.
    const Paquete p{{}, todas, por_pagina};
    struct Caso {
        std::string politica;
        std::vector<std::string> exentas;
        std::string_view clave;
        std::string esperada;
    };
    // The first case: 'self' is not duplicated when script-src already has it. The second: 'self'
    // and the shared hashes are appended after existing sources, and a key without its own entry
    // gets no page hashes. The third: a missing script-src is added at the end. The fourth: an
    // exempt directive is left as written, extra spaces are collapsed and the empty trailing part
    // is dropped.
    const Caso casos[] = {
        {"default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'",
         {"style-src"},
         "/index.html",
         "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B' 'sha256-P'; style-src "
         "'self' 'unsafe-inline'"},
        {"script-src https://x",
         {},
         "/otra.html",
         "script-src https://x 'self' 'sha256-A' 'sha256-B'"},
        {"default-src 'self'",
         {},
         "/index.html",
         "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B' 'sha256-P'"},
        {"script-src 'self';  img-src  data: ;",
         {"script-src"},
         "/index.html",
         "script-src 'self'; img-src data:"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(politica_para(p, {c.politica, c.exentas}, c.clave), c.esperada) << c.politica;
    }
}

TEST(Paquete, DamagedDataGiveAnError) {
    const std::uint8_t basura[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
    const ArchivoPaquete archivos[] = {{"/index.html", basura, 100}};
    const Paquete p{archivos, {}, {}};
    // Bytes that are not a valid compressed stream make `responder` fail, with the file key in the
    // error.
    const auto r = responder(p, {}, "/", origen_local);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Paketdatei beschädigt: /index.html");

    // A stream that decompresses to another size than the table says.
    const auto* mapa = buscar(prueba::paquete_mini(), "/mapa.js");
    ASSERT_NE(mapa, nullptr);
    // A declared size one byte too large or one too small is rejected, even though the stream
    // itself is intact.
    EXPECT_FALSE(descomprimir({"/mapa.js", mapa->comprimido, mapa->tamano + 1}).has_value());
    EXPECT_FALSE(descomprimir({"/mapa.js", mapa->comprimido, mapa->tamano - 1}).has_value());
}

// 8 threads each make 50 requests against the shared configuration. Each writes only its own slot
// of `iguales`, and all are joined before the slots are read.
TEST(Paquete, SeveralRequestsAtOnce) {
    const std::string esperado = pedir("/").cuerpo;
    std::vector<std::thread> hilos;
    std::array<bool, 8> iguales{};
    for (std::size_t i = 0; i < iguales.size(); ++i) {
        hilos.emplace_back([&, i] {
            bool ok = true;
            for (int n = 0; n < 50; ++n) {
                auto r = responder(configuracion(), "/", origen_local);
                ok = ok && r && r->cuerpo == esperado;
            }
            iguales[i] = ok;
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_TRUE(std::ranges::all_of(iguales, [](bool b) { return b; }));
}

}  // namespace
}  // namespace drenvia::config
