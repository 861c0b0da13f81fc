/*
 * Tests how the update endpoint address is filled from a template and how obtener performs HTTP
 * GETs against a local test server. rellenar_punto_final replaces four placeholders, written
 * plainly or with percent-encoded braces, form-encodes the values and refuses addresses it cannot
 * parse. The obtener tests check the exact headers sent, a full in-memory download with progress,
 * transport failures, and refusal of a certificate signed by an unknown authority.
 */
#include "actualizacion/intercambio.h"

#include <gtest/gtest.h>

#include "ayudas_prueba.h"
#include "config/ajustes_compilacion.h"
#include "servidor_prueba.h"

namespace drenvia::actualizacion {
namespace {

// The four placeholders current_version, target, arch and bundle_type are accepted both as {{…}}
// and as %7B%7B…%7D%7D, giving eight forms. Each occurrence is replaced, repeats included, and an
// unknown name such as {{version}} is left as it is.
TEST(PuntoFinal, FillsTheEightFormsInOrder) {
    struct Caso {
        std::string plantilla, esperada;
    } casos[] = {
        {"https://h/api/actualizacion.php?v={{current_version}}&t={{target}}&a={{arch}}",
         "https://h/api/actualizacion.php?v=1.0.7&t=windows&a=x86_64"},
        {"https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
         "%7B%7Bcurrent_version%7D%7D?b={{bundle_type}}",
         "https://h/windows/x86_64/1.0.7?b=nsis"},
        {"https://h/{{arch}}-{{arch}}?x={{target}}{{target}}",
         "https://h/x86_64-x86_64?x=windowswindows"},
        {"https://h/a?v={{version}}", "https://h/a?v={{version}}"},
    };
    for (auto& c : casos) {
        // Only version_actual is passed; target, arch and bundle type come out as windows, x86_64
        // and nsis in every case.
        auto r = rellenar_punto_final(c.plantilla, {.version_actual = "1.0.7"});
        ASSERT_TRUE(r) << c.plantilla << ": " << r.error();
        EXPECT_EQ(*r, c.esperada);
    }
}

TEST(PuntoFinal, ValuesEncodedAsAForm) {
    auto r = rellenar_punto_final("https://h/?v={{current_version}}",
                                  {.version_actual = "1.0.7-rc.1+b 2&x"});
    ASSERT_TRUE(r) << r.error();
    // Form encoding turns "+" into %2B, the space into "+" and "&" into %26, while "-" and "." are
    // kept.
    EXPECT_EQ(*r, "https://h/?v=1.0.7-rc.1%2Bb+2%26x");
}

TEST(PuntoFinal, AnUnparsableAddressFailsTheCheck) {
    // Empty text, text with no scheme, a scheme other than https, a scheme without host, and a
    // scheme-relative address must all fail.
    for (const char* plantilla :
         {"", "no es una direccion", "ftp://h/{{target}}", "https://", "//h/x"})
        EXPECT_FALSE(rellenar_punto_final(plantilla, {.version_actual = "1.0.7"})) << plantilla;
}

// Ties the build's configured endpoint template to servicio_http, so changing one without the
// other breaks here.
TEST(PuntoFinal, TheBuildsOne) {
    auto r =
        rellenar_punto_final(config::ajustes::endpoint_actualizacion, {.version_actual = "1.0.7"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, std::string(config::ajustes::servicio_http) +
                      "/api/actualizacion.php?v=1.0.7&t=windows&a=x86_64");
}

TEST(Intercambio, RequestHeaders) {
    prueba::ServidorPrueba servidor;
    servidor.manifiesto(200, {{"version", "1.0.7"}});
    auto r = obtener(servidor.origen() + "/api/actualizacion.php?v=1.0.7&t=windows&a=x86_64",
                     "application/json", agente_usuario("1.0.7"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->estado, 200);
    EXPECT_EQ(std::string(r->cuerpo.begin(), r->cuerpo.end()), R"({"version":"1.0.7"})");

    auto peticiones = servidor.peticiones();
    ASSERT_EQ(peticiones.size(), 1u);
    auto& p = peticiones[0];
    EXPECT_EQ(p["metodo"], "GET");
    EXPECT_EQ(p["ruta"], "/api/actualizacion.php");
    EXPECT_EQ(p["consulta"], (nlohmann::json{{"v", "1.0.7"}, {"t", "windows"}, {"a", "x86_64"}}));
    EXPECT_EQ(p["cabeceras"]["accept"], "application/json");
    // Header names are looked up in lower case, as the test server records them.
    EXPECT_EQ(p["cabeceras"]["user-agent"], "drenvia-actualizacion/1.0.7");
    // only what curl itself sends besides: no cookie, no authentication
    for (auto& [nombre, valor] : p["cabeceras"].items())
        EXPECT_TRUE(nombre == "host" || nombre == "accept" || nombre == "user-agent")
            << nombre << ": " << valor;
}

TEST(Intercambio, WholeDownloadInMemoryWithProgress) {
    prueba::ServidorPrueba servidor;
    std::string bytes(300000, '\0');
    // Multiplying the index by 7 gives a varying byte pattern that includes zeros, so a lost,
    // shifted or NUL-truncated byte changes the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    servidor.paquete("p.exe", bytes);
    std::size_t recibidos = 0;
    std::optional<std::uint64_t> total;
    auto r = obtener(servidor.url_paquete("p.exe"), "application/octet-stream", "x/1",
                     [&](std::size_t n, std::optional<std::uint64_t> t) {
                         recibidos += n;
                         total = t;
                     });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->estado, 200);
    EXPECT_EQ(std::string(r->cuerpo.begin(), r->cuerpo.end()), bytes);
    EXPECT_EQ(recibidos, bytes.size());
    EXPECT_EQ(total, bytes.size());
    EXPECT_EQ(servidor.peticiones()[0]["cabeceras"]["accept"], "application/octet-stream");
}

TEST(Intercambio, TransportErrors) {
    prueba::ServidorPrueba servidor;
    // With cortar set, the server drops the connection, which must be reported as a failure.
    servidor.manifiesto(200, "{}", 0, /*cortar=*/true);
    auto cortada = obtener(servidor.endpoint(), "application/json", "x/1");
    EXPECT_FALSE(cortada);

    servidor.paquete("p.exe", std::string(100000, 'x'), 200, 5000);
    auto truncada = obtener(servidor.url_paquete("p.exe"), "application/octet-stream", "x/1");
    ASSERT_FALSE(truncada);
    // A failing download must carry "fehlgeschlagen" in its message.
    EXPECT_NE(truncada.error().find("fehlgeschlagen"), std::string::npos) << truncada.error();

    // a port where nobody listens (the server's own, after it ended)
    std::string origen = servidor.origen();
    {
        prueba::ServidorPrueba otro;
        origen = otro.origen();
    }
    EXPECT_FALSE(obtener(origen + "/api/actualizacion.php", "application/json", "x/1"));
}

TEST(Intercambio, CertificateOfAnUnknownAuthority) {
    prueba::CarpetaTemporal carpeta;
    auto d = carpeta.ruta.string();
    // A test certificate authority and a server certificate for 127.0.0.1 signed by it.
    std::string orden =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj "
        "'/CN=Prueba CA' "
        "&& openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj '/CN=127.0.0.1' "
        "&& printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf "
        "&& openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem "
        "-days 1 "
        "-extfile ext.cnf";
    // All openssl output is discarded; only the exit status of the whole chain is checked.
    ASSERT_EQ(prueba::ejecutar("(" + orden + ") >/dev/null 2>&1"), 0);
    prueba::ServidorPrueba servidor(carpeta.ruta / "srv.pem", carpeta.ruta / "srv.key");
    servidor.manifiesto(204);

    auto r = obtener(servidor.origen() + "/api/actualizacion.php", "application/json", "x/1");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
    // nothing reached the endpoint
    EXPECT_TRUE(servidor.peticiones().empty());
}

}  // namespace
}  // namespace drenvia::actualizacion
