/*
 * Validates, repairs and trims UTF-8 through one decoder, decodificar, which each public function
 * steps through point by point. The decoder accepts only shortest-form scalar values: lead bytes
 * C2 to F4, with the second byte's range narrowed after E0, ED, F0 and F4. On failure it reports
 * how long the bad prefix is, and utf8_con_reemplazo skips that prefix as one unit.
 */
#include "plataforma/utf8.h"

#include <cstdint>
#include <optional>

namespace drenvia::plataforma {

namespace {

struct Punto {
    char32_t valor;
    std::size_t largo;
};

// Decodes the code point at the start of `bytes`; the length of the invalid
// prefix (at least 1) when there is none.
std::optional<Punto> decodificar(std::string_view bytes, std::size_t& invalido) {
    // Reads byte 0 unchecked: callers must pass non-empty input, as each loop below does.
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t c = b(0);
    invalido = 1;
    if (c < 0x80) return Punto{c, 1};
    std::size_t largo = 0;
    char32_t valor = 0;
    // E0 with A0 and F0 with 90 exclude overlong forms, ED with 9F excludes surrogates, and F4
    // with 8F stops at U+10FFFF.
    std::uint8_t min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        largo = 2;
        valor = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        largo = 3;
        valor = c & 0x0F;
        if (c == 0xE0) min2 = 0xA0;
        if (c == 0xED) max2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        largo = 4;
        valor = c & 0x07;
        if (c == 0xF0) min2 = 0x90;
        if (c == 0xF4) max2 = 0x8F;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < largo; ++i) {
        // A sequence cut off by the end fails with invalido counting the bytes seen, e.g. E2 82 at
        // the end gives 2.
        if (i >= bytes.size()) return std::nullopt;
        const std::uint8_t x = b(i);
        const std::uint8_t lo = i == 1 ? min2 : 0x80;
        const std::uint8_t hi = i == 1 ? max2 : 0xBF;
        if (x < lo || x > hi) return std::nullopt;
        valor = (valor << 6) | (x & 0x3F);
        // For E2 82 41, the third byte fails with invalido 2, so E2 82 become one replacement and
        // 41 is decoded next.
        invalido = i + 1;
    }
    return Punto{valor, largo};
}

bool es_espacio(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool es_utf8_valido(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t invalido = 0;
        const auto punto = decodificar(bytes, invalido);
        if (!punto) return false;
        bytes.remove_prefix(punto->largo);
    }
    return true;
}

std::string utf8_con_reemplazo(std::string_view bytes) {
    std::string salida;
    salida.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalido = 0;
        if (const auto punto = decodificar(bytes, invalido)) {
            salida.append(bytes.substr(0, punto->largo));
            bytes.remove_prefix(punto->largo);
        } else {
            // One replacement per invalid prefix, not one per byte.
            salida += "\xEF\xBF\xBD";
            bytes.remove_prefix(invalido);
        }
    }
    return salida;
}

std::string_view sin_espacios_extremos(std::string_view texto) {
    // Leading: decode forwards.
    while (!texto.empty()) {
        std::size_t invalido = 0;
        const auto punto = decodificar(texto, invalido);
        if (!punto || !es_espacio(punto->valor)) break;
        texto.remove_prefix(punto->largo);
    }
    // Trailing: step back over continuation bytes to the start of the last point.
    while (!texto.empty()) {
        std::size_t inicio = texto.size() - 1;
        while (inicio > 0 && (static_cast<std::uint8_t>(texto[inicio]) & 0xC0) == 0x80) --inicio;
        std::size_t invalido = 0;
        const auto punto = decodificar(texto.substr(inicio), invalido);
        // The decoded point must end exactly at the text's end, or the trailing bytes are not one
        // whole space to drop.
        if (!punto || inicio + punto->largo != texto.size() || !es_espacio(punto->valor)) break;
        texto.remove_suffix(punto->largo);
    }
    return texto;
}

}  // namespace drenvia::plataforma
