// The window-state file's path and reading, and the log file's lines.
#include "ayudas/archivos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "estado_ventana.h"
#include "plataforma/utf8.h"
#include "registro.h"

namespace fs = std::filesystem;
using namespace drenvia;
using namespace drenvia::plataforma;

using CarpetaTemporal = prueba::CarpetaPrueba;

// The line is the decimal seconds, a tab, the message and a line feed. Zero seconds and an empty
// message still produce both separators.
TEST(LineaRegistro, SecondsTabMessageLineFeed) {
    EXPECT_EQ(linea_registro(1765000000, "Start: 'oculta' aus /x"),
              "1765000000\tStart: 'oculta' aus /x\n");
    EXPECT_EQ(linea_registro(0, ""), "0\t\n");
    // The message goes in unchanged, tabs and non-ASCII included.
    EXPECT_EQ(linea_registro(7, "a\tb \xC3\xB1"), "7\ta\tb \xC3\xB1\n");
}

// Ten million intervals make one second, and any value at or before t1970 gives zero instead of
// wrapping. The last case turns 17,650,000,000,000,000 intervals past t1970, plus 5, into
// 1,765,000,000 seconds and drops the remainder.
TEST(LineaRegistro, SecondsOfAWindowsFileTime) {
    constexpr std::uint64_t t1970 = 116444736000000000u;
    struct Caso {
        std::uint64_t intervalos;
        std::uint64_t segundos;
    };
    for (const Caso c :
         {Caso{0, 0}, Caso{t1970 - 1, 0}, Caso{t1970, 0}, Caso{t1970 + 9'999'999, 0},
          Caso{t1970 + 10'000'000, 1}, Caso{t1970 + 17'650'000'000'000'000u + 5, 1'765'000'000}}) {
        EXPECT_EQ(segundos_desde_filetime(c.intervalos), c.segundos) << c.intervalos;
    }
}

TEST_F(CarpetaTemporal, WritingTheLogAppendsLines) {
    const auto archivo = raiz / "drenvia_actualizacion.log";
    // The earlier line must survive, so the writer appends. substr(8) later skips the eight
    // characters of "1\tantes\n".
    escribir(archivo, "1\tantes\n");
    // The stamps lie between the clock read before the writes and after them,
    // however long the writes take on a busy machine.
    const auto antes = static_cast<std::uint64_t>(time(nullptr));
    escribir_registro_en(archivo, "primera");
    escribir_registro_en(archivo, "segunda");
    const auto despues = static_cast<std::uint64_t>(time(nullptr));
    const std::string texto = leer(archivo);
    ASSERT_TRUE(texto.starts_with("1\tantes\n")) << texto;
    std::istringstream lineas(texto.substr(8));
    for (const char* esperado : {"primera", "segunda"}) {
        std::string linea;
        ASSERT_TRUE(std::getline(lineas, linea));
        const auto tab = linea.find('\t');
        ASSERT_NE(tab, std::string::npos) << linea;
        EXPECT_EQ(linea.substr(tab + 1), esperado);
        const std::string segundos = linea.substr(0, tab);
        // A leading '0' would mean a padded or zero stamp instead of a clock reading.
        EXPECT_NE(segundos[0], '0');
        EXPECT_GE(std::stoull(segundos), antes);
        EXPECT_LE(std::stoull(segundos), despues);
    }
    EXPECT_TRUE(texto.ends_with("segunda\n"));
}

// A missing folder is not created, and the write gives up quietly without stopping the caller.
TEST_F(CarpetaTemporal, WritingTheLogWithoutFolderCreatesNothingAndDoesNotFail) {
    escribir_registro_en(raiz / "no-existe" / "drenvia_actualizacion.log", "x");
    EXPECT_FALSE(fs::exists(raiz / "no-existe"));
}

// escribir_registro places drenvia_actualizacion.log in the folder that TMPDIR names. The variable
// is unset right afterwards so that later tests see the default.
TEST_F(CarpetaTemporal, WritingTheLogUsesTheTemporaryFolder) {
    ASSERT_EQ(setenv("TMPDIR", raiz.c_str(), 1), 0);
    escribir_registro("hola");
    unsetenv("TMPDIR");
    const std::string texto = leer(raiz / "drenvia_actualizacion.log");
    EXPECT_TRUE(texto.ends_with("\thola\n")) << texto;
}

// ruta_estado_ventana_en takes the roaming data folder, the temporary folder and the program
// identifier. It creates every missing folder down to data/identifier and returns the
// estado_ventana file inside it.
TEST_F(CarpetaTemporal, StatePathCreatesTheProgramFolder) {
    const auto datos = raiz / "config" / "anidada";
    const auto ruta = ruta_estado_ventana_en(datos, raiz / "tmp", "ve.drenvia.revezo");
    EXPECT_EQ(ruta, datos / "ve.drenvia.revezo" / "estado_ventana");
    EXPECT_TRUE(fs::is_directory(datos / "ve.drenvia.revezo"));
    // A second call finds the folder already there.
    EXPECT_EQ(ruta_estado_ventana_en(datos, raiz / "tmp", "ve.drenvia.revezo"), ruta);
}

// Whenever the program folder cannot be had, the result is drenvia_estado_ventana in the temporary
// folder, never an error.
TEST_F(CarpetaTemporal, StatePathFallsBackToTheTemporaryFolder) {
    const auto tmp = raiz / "tmp";
    const auto reserva = tmp / "drenvia_estado_ventana";
    // No roaming folder at all.
    EXPECT_EQ(ruta_estado_ventana_en(std::nullopt, tmp, "ve.drenvia.revezo"), reserva);
    // A file stands where the program's folder belongs.
    fs::create_directories(raiz / "con-archivo");
    escribir(raiz / "con-archivo" / "ve.drenvia.revezo", "");
    EXPECT_EQ(ruta_estado_ventana_en(raiz / "con-archivo", tmp, "ve.drenvia.revezo"), reserva);
    // The roaming folder's parent is a file, so nothing can be created.
    escribir(raiz / "archivo", "");
    EXPECT_EQ(ruta_estado_ventana_en(raiz / "archivo" / "config", tmp, "ve.drenvia.revezo"),
              reserva);
}

// A link to a folder counts as the program folder, and the returned path keeps the link instead of
// its target.
TEST_F(CarpetaTemporal, StatePathFollowsALinkToAFolder) {
    fs::create_directories(raiz / "real");
    fs::create_directories(raiz / "config");
    fs::create_directory_symlink(raiz / "real", raiz / "config" / "ve.drenvia.revezo");
    EXPECT_EQ(ruta_estado_ventana_en(raiz / "config", raiz / "tmp", "ve.drenvia.revezo"),
              raiz / "config" / "ve.drenvia.revezo" / "estado_ventana");
}

// ruta_estado_ventana takes the roaming folder from XDG_CONFIG_HOME and the identifier from the
// built-in configuration's identity.
TEST_F(CarpetaTemporal, ProgramStatePathFollowsXdgConfigHome) {
    config::ConfiguracionIntegrada configuracion;
    configuracion.identidad.identificador = "ve.drenvia.revezo";
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", raiz.c_str(), 1), 0);
    EXPECT_EQ(ruta_estado_ventana(configuracion), raiz / "ve.drenvia.revezo" / "estado_ventana");
    unsetenv("XDG_CONFIG_HOME");
}

// The file text comes back untrimmed, newline included. A failure comes back as a short kind text:
// invalid UTF-8, a missing file or parent, a folder and an unreadable file each give their own.
TEST_F(CarpetaTemporal, ReadingTheStateGivesTheTextOrTheFailureKind) {
    escribir(raiz / "oculta", "oculta\n");
    EXPECT_EQ(leer_estado_ventana(raiz / "oculta"), "oculta\n");
    escribir(raiz / "vacio", "");
    EXPECT_EQ(leer_estado_ventana(raiz / "vacio"), "");
    escribir(raiz / "latin1", "visibl\xE9");
    EXPECT_EQ(leer_estado_ventana(raiz / "latin1"), std::unexpected(std::string("invalid data")));
    EXPECT_EQ(leer_estado_ventana(raiz / "falta"),
              std::unexpected(std::string("entity not found")));
    EXPECT_EQ(leer_estado_ventana(raiz / "falta" / "estado_ventana"),
              std::unexpected(std::string("entity not found")));
    fs::create_directories(raiz / "carpeta");
    EXPECT_EQ(leer_estado_ventana(raiz / "carpeta"),
              std::unexpected(std::string("uncategorized error")));
    if (geteuid() != 0) {  // root reads every file
        escribir(raiz / "cerrado", "visible");
        fs::permissions(raiz / "cerrado", fs::perms::none);
        EXPECT_EQ(leer_estado_ventana(raiz / "cerrado"),
                  std::unexpected(std::string("permission denied")));
    }
}

// es_utf8_valido must reject each listed malformed byte sequence. utf8_con_reemplazo puts the
// three-byte replacement sequence in place of a bad byte and leaves valid text untouched.
TEST(Utf8, ValidezYReemplazo) {
    EXPECT_TRUE(es_utf8_valido("visible \xC3\xB1 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    for (std::string_view malo :
         {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82"}) {
        EXPECT_FALSE(es_utf8_valido(malo)) << malo;
    }
    EXPECT_EQ(utf8_con_reemplazo("/tmp/a\xFF"
                                 "b"),
              "/tmp/a\xEF\xBF\xBD"
              "b");
    // A truncated sequence is one replacement, the following byte stays.
    EXPECT_EQ(utf8_con_reemplazo("\xE2\x82/x"), "\xEF\xBF\xBD/x");
    EXPECT_EQ(utf8_con_reemplazo("\xC3\xB1"), "\xC3\xB1");
}

// Trimming removes ASCII and Unicode white space at both ends only. It keeps inner spaces, can
// leave an empty text, and never cuts into a multibyte character that is not white space.
TEST(Utf8, EspaciosUnicodeEnLosExtremos) {
    EXPECT_EQ(sin_espacios_extremos("oculta\n"), "oculta");
    EXPECT_EQ(sin_espacios_extremos(" \t\r\n oculta \v\f"), "oculta");
    // No-break space, ideographic space, line separator.
    EXPECT_EQ(sin_espacios_extremos("\xC2\xA0oculta\xE3\x80\x80\xE2\x80\xA8"), "oculta");
    EXPECT_EQ(sin_espacios_extremos("ocu lta"), "ocu lta");
    EXPECT_EQ(sin_espacios_extremos(" \n "), "");
    // Zero-width space is not white space.
    EXPECT_EQ(sin_espacios_extremos("\xE2\x80\x8Boculta"), "\xE2\x80\x8Boculta");
    EXPECT_EQ(sin_espacios_extremos("oculta\xC3\xB1"), "oculta\xC3\xB1");
}
