// The platform-neutral formats: the hand-over message, the Run value and the
// StartupApproved test.
#include <gtest/gtest.h>

#include "plataforma/inicio_sesion.h"
#include "plataforma/traspaso.h"

using namespace drenvia::plataforma;
using namespace std::string_literals;

// The folder comes first, then each argument, joined by '|' and closed by one NUL; an empty
// argument leaves two bars side by side, and blanks are kept as they are.
TEST(Traspaso, MessageText) {
    EXPECT_EQ(texto_traspaso("/home/u", {"/opt/drenvia-alerta", "--minimizado"}),
              "/home/u|/opt/drenvia-alerta|--minimizado\0"s);
    EXPECT_EQ(texto_traspaso("C:\\Users\\u", {}), "C:\\Users\\u\0"s);
    EXPECT_EQ(texto_traspaso("/w", {"", "a b"}), "/w||a b\0"s);
}

// Blanks, an empty argument and non-ASCII letters all survive the trip; a message of just the
// folder and its NUL reads back with no arguments.
TEST(Traspaso, RoundTrip) {
    const std::vector<std::string> argumentos = {"/opt/Drenvia Riruvo/drenvia-alerta",
                                                 "--minimizado", "", "ñandú"};
    const auto t = leer_traspaso(1542, texto_traspaso("/home/ü", argumentos));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->carpeta, "/home/ü");
    EXPECT_EQ(t->argumentos, argumentos);

    const auto sin_argumentos = leer_traspaso(1542, "/w\0"s);
    ASSERT_TRUE(sin_argumentos);
    EXPECT_EQ(sin_argumentos->carpeta, "/w");
    EXPECT_TRUE(sin_argumentos->argumentos.empty());
}

// Reading stops at the first NUL, so "/w|a\0|b|c" yields the single argument "a" and drops the
// rest.
TEST(Traspaso, OnlyUpToTheNul) {
    const auto t = leer_traspaso(1542, "/w|a\0|b|c"s);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->argumentos, std::vector<std::string>{"a"});
}

// Refused: any tag but 1542, data without a NUL, empty data, bytes that are not UTF-8, or more
// than tamano_maximo_traspaso bytes.
TEST(Traspaso, IgnoredMessages) {
    EXPECT_FALSE(leer_traspaso(1543, "/w|a\0"s)) << "other tag";
    EXPECT_FALSE(leer_traspaso(0, "/w|a\0"s)) << "other tag";
    EXPECT_FALSE(leer_traspaso(1542, "/w|a"s)) << "no NUL within the data";
    EXPECT_FALSE(leer_traspaso(1542, "")) << "empty";
    EXPECT_FALSE(leer_traspaso(1542, "/w|\xFF\0"s)) << "invalid UTF-8";
    std::string grande(tamano_maximo_traspaso + 1, 'a');
    grande.back() = '\0';
    EXPECT_FALSE(leer_traspaso(1542, grande)) << "oversized";
    // The limit counts the closing NUL, so a message of exactly that many bytes is still read.
    std::string justo(tamano_maximo_traspaso, 'a');
    justo.back() = '\0';
    EXPECT_TRUE(leer_traspaso(1542, justo));
}

// The program path is put in double quotes even when it has no blanks, and each argument follows
// after one blank, unquoted.
TEST(InicioSesion, RunValue) {
    EXPECT_EQ(valor_run("C:\\Program Files\\Drenvia Riruvo\\drenvia-alerta.exe", {"--minimizado"}),
              "\"C:\\Program Files\\Drenvia Riruvo\\drenvia-alerta.exe\" --minimizado");
    EXPECT_EQ(valor_run("/opt/x", {}), "\"/opt/x\"");
    EXPECT_EQ(valor_run("/opt/x", {"a", "b"}), "\"/opt/x\" a b");
}

// The value written to enable start at login must itself be one that aprobacion_permite lets
// through.
TEST(InicioSesion, EnabledApproval) {
    const std::array<std::uint8_t, 12> esperado = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(aprobacion_activada(), esperado);
    EXPECT_TRUE(aprobacion_permite(std::span<const std::uint8_t>(esperado)));
}

// In these cases only the last eight bytes decide: a missing or empty value, or one shorter than
// eight bytes, allows; eight zero bytes at the end allow whatever comes before them, and any
// nonzero byte among those eight forbids.
TEST(InicioSesion, WhichApprovalAllows) {
    using V = std::vector<std::uint8_t>;
    struct Caso {
        std::optional<V> valor;
        bool permite;
    };
    const Caso casos[] = {
        {std::nullopt, true},
        {V{}, true},
        {V{3, 1, 1, 1, 1, 1, 1}, true},                 // shorter than 8 bytes
        {V{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},  // disabled flag, but no time
        {V{0, 0, 0, 0, 0, 0, 0, 0}, true},
        {V{0, 0, 0, 0, 0, 0, 0, 1}, false},
        {V{3, 0, 0, 0, 0x5E, 0x1B, 0xC2, 0x7A, 0x10, 0xD8, 0x01, 0x00}, false},
        {V{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, false},  // longer: the last 8 count
        {V{9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const auto& c : casos) {
        std::optional<std::span<const std::uint8_t>> valor;
        // A missing value is passed as an empty optional rather than as an empty span, so both
        // inputs are checked.
        if (c.valor) valor = std::span<const std::uint8_t>(*c.valor);
        EXPECT_EQ(aprobacion_permite(valor), c.permite)
            << (c.valor ? testing::PrintToString(*c.valor) : "missing");
    }
}
