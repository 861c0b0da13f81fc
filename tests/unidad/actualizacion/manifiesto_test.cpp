/*
 * Tests the release manifest. es_fecha_rfc3339 decides which date-time strings are valid, and
 * evaluar_respuesta turns an HTTP status and body into one of three results: an error, no update,
 * or an update with version, address and signature. Every case is compared against the running
 * version 1.0.7.
 */
#include "actualizacion/manifiesto.h"

#include <gtest/gtest.h>

namespace drenvia::actualizacion {
namespace {

// The running version 1.0.7, with both trailing parts empty.
const VersionSemantica actual{1, 0, 7, {}, {}};

// "T" and "Z" may be lower case. Fractional seconds need at least one digit. An offset needs its
// colon and an hour below 24. The calendar is checked with leap years (2024-02-29 is valid,
// 2025-02-29 is not), and April has no 31st. Second 60 is accepted, but minute 60 and hour 24 are
// not, and no trailing text may follow.
TEST(FechaRfc3339, Casos) {
    struct Caso {
        const char* texto;
        bool valida;
    } casos[] = {
        {"2026-12-15T17:14:46Z", true},
        {"2026-12-15t17:14:46z", true},
        {"2026-12-15T17:14:46.123456789Z", true},
        {"2026-12-15T17:14:46-04:00", true},
        {"2026-12-15T17:14:46+23:59", true},
        {"2024-02-29T00:00:00Z", true},
        {"2016-12-31T23:59:60Z", true},
        {"2026-12-15", false},
        {"2026-12-15 17:14:46Z", false},
        {"2026-12-15T17:14:46", false},
        {"2026-12-15T17:14Z", false},
        {"2026-12-15T17:14:46.Z", false},
        {"2026-12-15T17:14:46+0400", false},
        {"2026-12-15T17:14:46+24:00", false},
        {"2025-02-29T00:00:00Z", false},
        {"2026-13-01T00:00:00Z", false},
        {"2026-00-01T00:00:00Z", false},
        {"2026-04-31T00:00:00Z", false},
        {"2026-12-15T24:00:00Z", false},
        {"2026-12-15T23:60:00Z", false},
        {"2026-12-15T17:14:46Zx", false},
        {"diciembre", false},
        {"", false},
    };
    for (auto& c : casos) EXPECT_EQ(es_fecha_rfc3339(c.texto), c.valida) << c.texto;
}

// The entry's signature is "firma-" followed by its own address, so a test can tell which entry
// was chosen from the signature alone.
std::string entrada(const char* url) {
    return std::string("{\"url\":\"") + url + "\",\"signature\":\"firma-" + url + "\"}";
}

// 204 means no update whatever the body. An equal, lower, or same-number pre-release version also
// means none, and a leading "v" is dropped. Build metadata "1.0.7+2" counts as newer, and 201
// counts as success. The "-nsis" key wins over the plain one, and when platforms is present the
// top-level url is ignored. An empty platforms object, missing keys, a bad pub_date or bad version
// fail even when the version is not newer. Other statuses fail with their number.
TEST(Manifiesto, Answers) {
    const std::string nsis = entrada("https://x/nsis.exe");
    const std::string win = entrada("https://x/win.msi");
    struct Caso {
        const char* nombre;
        long estado;
        std::string cuerpo;
        // expected: error text part, or the update (empty version: no update)
        const char* error;
        const char* version;
        const char* url;
    } casos[] = {
        {"204 sin cuerpo", 204, "no es json", nullptr, "", ""},
        {"misma version", 200, R"({"version":"1.0.7","platforms":{"windows-x86_64":)" + win + "}}",
         nullptr, "", ""},
        {"misma version con v", 200,
         R"({"version":"v1.0.7","platforms":{"windows-x86_64":)" + win + "}}", nullptr, "", ""},
        {"version menor", 200, R"({"version":"1.0.6","platforms":{"windows-x86_64":)" + win + "}}",
         nullptr, "", ""},
        {"previa menor", 200,
         R"({"version":"1.0.7-rc.9","platforms":{"windows-x86_64":)" + win + "}}", nullptr, "", ""},
        {"version mayor", 200, R"({"version":"1.0.8","platforms":{"windows-x86_64":)" + win + "}}",
         nullptr, "1.0.8", "https://x/win.msi"},
        {"version mayor con v", 201,
         R"({"version":"v1.1.0","platforms":{"windows-x86_64":)" + win + "}}", nullptr, "1.1.0",
         "https://x/win.msi"},
        {"solo metadatos", 200,
         R"({"version":"1.0.7+2","platforms":{"windows-x86_64":)" + win + "}}", nullptr, "1.0.7+2",
         "https://x/win.msi"},
        {"ambas claves", 200,
         R"({"version":"1.0.8","platforms":{"windows-x86_64":)" + win +
             R"(,"windows-x86_64-nsis":)" + nsis + "}}",
         nullptr, "1.0.8", "https://x/nsis.exe"},
        {"url de arriba ignorada con platforms", 200,
         R"({"version":"1.0.8","url":"https://x/arriba","signature":"s","platforms":{"windows-x86_64-nsis":)" +
             nsis + "}}",
         nullptr, "1.0.8", "https://x/nsis.exe"},
        {"url y firma de arriba", 200,
         R"({"version":"1.0.8","url":"https://x/arriba.exe","signature":"s"})", nullptr, "1.0.8",
         "https://x/arriba.exe"},
        {"miembros desconocidos y notas", 200,
         R"({"version":"1.0.8","notes":"n","otro":[1],"pub_date":"2026-12-01T10:00:00Z","url":"https://x/a","signature":"s"})",
         nullptr, "1.0.8", "https://x/a"},
        {"sin claves de plataforma", 200,
         R"({"version":"1.0.8","platforms":{"linux-x86_64":)" + win + R"(,"windows-aarch64":)" +
             win + "}}",
         "windows-x86_64-nsis, windows-x86_64", nullptr, nullptr},
        {"sin claves de plataforma y version igual", 200,
         R"({"version":"1.0.7","platforms":{"darwin-x86_64":)" + win + "}}",
         "windows-x86_64-nsis, windows-x86_64", nullptr, nullptr},
        {"platforms vacio aunque haya url arriba", 200,
         R"({"version":"1.0.8","url":"https://x/a","signature":"s","platforms":{}})",
         "keine Plattform", nullptr, nullptr},
        {"entrada sin firma", 200,
         R"({"version":"1.0.8","platforms":{"windows-x86_64":{"url":"https://x/a"}}})", "signature",
         nullptr, nullptr},
        {"entrada sin url", 200,
         R"({"version":"1.0.8","platforms":{"windows-x86_64":{"signature":"s"}}})", "url", nullptr,
         nullptr},
        {"pub_date mala", 200,
         R"({"version":"1.0.8","pub_date":"2026-12-01","url":"https://x/a","signature":"s"})",
         "pub_date", nullptr, nullptr},
        {"pub_date mala y version vieja", 200,
         R"({"version":"1.0.0","pub_date":"ayer","url":"https://x/a","signature":"s"})", "pub_date",
         nullptr, nullptr},
        {"pub_date no texto", 200,
         R"({"version":"1.0.8","pub_date":5,"url":"https://x/a","signature":"s"})", "pub_date",
         nullptr, nullptr},
        {"sin version", 200, R"({"url":"https://x/a","signature":"s"})", "version", nullptr,
         nullptr},
        {"version no texto", 200, R"({"version":108,"url":"https://x/a","signature":"s"})",
         "version", nullptr, nullptr},
        {"version mala", 200, R"({"version":"1.0","url":"https://x/a","signature":"s"})",
         "Versionsnummer", nullptr, nullptr},
        {"sin url arriba", 200, R"({"version":"1.0.8","signature":"s"})", "url", nullptr, nullptr},
        {"sin firma arriba", 200, R"({"version":"1.0.8","url":"https://x/a"})", "signature",
         nullptr, nullptr},
        {"no es json", 200, "<html>hola</html>", "JSON", nullptr, nullptr},
        {"json que no es objeto", 200, "[1,2]", "JSON", nullptr, nullptr},
        {"cuerpo vacio", 200, "", "JSON", nullptr, nullptr},
        {"404", 404, R"({"version":"1.0.8","url":"https://x/a","signature":"s"})", "404", nullptr,
         nullptr},
        {"500", 500, "", "500", nullptr, nullptr},
        {"304", 304, "", "304", nullptr, nullptr},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The outer result carries the error; the inner optional is empty when there is no update.
        auto r = evaluar_respuesta(c.estado, c.cuerpo, actual);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        // An empty expected version marks the cases where no update is expected.
        if (std::string_view(c.version).empty()) {
            EXPECT_FALSE(r->has_value());
        } else {
            ASSERT_TRUE(r->has_value());
            EXPECT_EQ((*r)->version, c.version);
            EXPECT_EQ((*r)->url, c.url);
            // entries made by `entrada` carry "firma-" + their address, the
            // top-level members the signature "s"
            bool arriba = std::string_view(c.url).find("/win") == std::string_view::npos &&
                          std::string_view(c.url).find("/nsis") == std::string_view::npos;
            EXPECT_EQ((*r)->firma, arriba ? std::string("s") : std::string("firma-") + c.url);
        }
    }
}

// The status error must also mention "Release-Manifest", not only the status number.
TEST(Manifiesto, StatusErrorSaysThereIsNoManifest) {
    auto r = evaluar_respuesta(404, "", actual);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Release-Manifest"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace drenvia::actualizacion
