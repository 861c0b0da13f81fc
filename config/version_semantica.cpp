/*
 * Parses, prints and orders version texts of the form MAJOR.MINOR.PATCH with optional pre-release
 * and build parts. leer_version takes off the build part at the first '+', then the pre-release
 * part at the first '-' of what remains, checks each with comprobar_identificadores and reads the
 * three core numbers with leer_numero; every error also quotes the original text. The ordering
 * compares the core numbers, then the pre-release part, then the build part, each split by partes
 * and compared one identifier at a time.
 */
#include "config/version_semantica.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace drenvia {

namespace {

bool es_digito(char c) {
    return c >= '0' && c <= '9';
}

bool es_caracter_identificador(char c) {
    return es_digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool es_numerico(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), es_digito);
}

// Splits at every dot and keeps empty pieces: "a..b" gives a, empty and b, and an empty text gives
// one empty piece, which callers then reject as an empty identifier or a wrong core count.
std::vector<std::string_view> partes(std::string_view texto) {
    std::vector<std::string_view> salida;
    while (true) {
        auto punto = texto.find('.');
        salida.push_back(texto.substr(0, punto));
        if (punto == std::string_view::npos) break;
        texto.remove_prefix(punto + 1);
    }
    return salida;
}

// Accepts digits only and refuses a leading zero ("01" fails, "0" passes); a value above the
// 64-bit range is reported as too large, with `que` naming the field.
Resultado<std::uint64_t> leer_numero(std::string_view id, std::string_view que) {
    if (!es_numerico(id))
        return error("ungültige Versionsnummer: " + std::string(que) + " ist keine Zahl");
    if (id.size() > 1 && id.front() == '0')
        return error("ungültige Versionsnummer: " + std::string(que) + " mit führender Null");
    std::uint64_t valor = 0;
    auto [fin, ec] = std::from_chars(id.data(), id.data() + id.size(), valor);
    if (ec != std::errc() || fin != id.data() + id.size())
        return error("ungültige Versionsnummer: " + std::string(que) + " zu groß");
    return valor;
}

// Checks the dot-separated identifiers of a pre-release or build part.
Resultado<> comprobar_identificadores(std::string_view texto, bool es_previa) {
    for (auto id : partes(texto)) {
        if (id.empty()) return error("ungültige Versionsnummer: leerer Bezeichner");
        if (!std::all_of(id.begin(), id.end(), es_caracter_identificador))
            return error("ungültige Versionsnummer: unerlaubtes Zeichen in \"" + std::string(id) +
                         "\"");
        // Leading zeros are refused only in numeric pre-release identifiers ("rc.01" fails); build
        // identifiers may keep them ("+001" passes).
        if (es_previa && es_numerico(id) && id.size() > 1 && id.front() == '0')
            return error("ungültige Versionsnummer: führende Null in \"" + std::string(id) + "\"");
    }
    return {};
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones;
// alphanumeric identifiers compare in ASCII order.  Numbers of equal value
// (build metadata allows leading zeros) are told apart by their length.
std::strong_ordering comparar_identificador(std::string_view a, std::string_view b) {
    bool na = es_numerico(a), nb = es_numerico(b);
    if (na && nb) {
        // Leading zeros are removed so that values compare first by length and then digit by
        // digit, with no overflow: "10" against "9" is decided by length 2 against 1, and "0"
        // becomes empty.
        auto sin_ceros = [](std::string_view s) {
            auto i = s.find_first_not_of('0');
            return i == std::string_view::npos ? std::string_view{} : s.substr(i);
        };
        auto ca = sin_ceros(a), cb = sin_ceros(b);
        if (ca.size() != cb.size()) return ca.size() <=> cb.size();
        if (auto c = ca.compare(cb); c != 0) return c <=> 0;
        // Equal values: the shorter text ranks lower, so "7" comes before "007".
        return a.size() <=> b.size();
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering comparar_partes(std::string_view a, std::string_view b) {
    auto pa = partes(a), pb = partes(b);
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i)
        if (auto c = comparar_identificador(pa[i], pb[i]); c != 0) return c;
    // When every shared identifier is equal, the part with fewer identifiers ranks lower: "alpha"
    // comes before "alpha.1".
    return pa.size() <=> pb.size();
}

}  // namespace

std::string VersionSemantica::texto() const {
    std::string t =
        std::to_string(mayor) + "." + std::to_string(menor) + "." + std::to_string(parche);
    if (!previa.empty()) t += "-" + previa;
    if (!compilacion.empty()) t += "+" + compilacion;
    return t;
}

std::strong_ordering operator<=>(const VersionSemantica& a, const VersionSemantica& b) {
    if (auto c = a.mayor <=> b.mayor; c != 0) return c;
    if (auto c = a.menor <=> b.menor; c != 0) return c;
    if (auto c = a.parche <=> b.parche; c != 0) return c;
    if (a.previa.empty() != b.previa.empty())
        return a.previa.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!a.previa.empty())
        if (auto c = comparar_partes(a.previa, b.previa); c != 0) return c;
    // This is the reverse of the pre-release rule: no build part ranks below having one, so
    // "1.0.0" comes before "1.0.0+b".
    if (a.compilacion.empty() != b.compilacion.empty())
        return a.compilacion.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a.compilacion.empty()) return comparar_partes(a.compilacion, b.compilacion);
    return std::strong_ordering::equal;
}

Resultado<VersionSemantica> leer_version(std::string_view texto) {
    const std::string original(texto);
    while (!texto.empty() && texto.front() == 'v') texto.remove_prefix(1);

    VersionSemantica v;
    // The build part is cut off first, so a '-' inside it ("1.0.0+x-y") does not start a
    // pre-release part. A further '-' inside the pre-release part stays in it, so "1.0.0-a-b" has
    // the pre-release "a-b". An empty part after the sign, as in "1.0.0+", fails as an empty
    // identifier.
    if (auto mas = texto.find('+'); mas != std::string_view::npos) {
        v.compilacion = std::string(texto.substr(mas + 1));
        texto = texto.substr(0, mas);
        if (auto r = comprobar_identificadores(v.compilacion, false); !r)
            return error(r.error() + " (\"" + original + "\")");
    }
    if (auto guion = texto.find('-'); guion != std::string_view::npos) {
        v.previa = std::string(texto.substr(guion + 1));
        texto = texto.substr(0, guion);
        if (auto r = comprobar_identificadores(v.previa, true); !r)
            return error(r.error() + " (\"" + original + "\")");
    }
    auto nucleo = partes(texto);
    if (nucleo.size() != 3)
        return error("ungültige Versionsnummer: \"" + original +
                     "\" hat nicht die Form MAJOR.MINOR.PATCH");
    const char* nombres[] = {"MAJOR", "MINOR", "PATCH"};
    std::uint64_t* destinos[] = {&v.mayor, &v.menor, &v.parche};
    for (int i = 0; i < 3; ++i) {
        auto n = leer_numero(nucleo[i], nombres[i]);
        if (!n) return error(n.error() + " (\"" + original + "\")");
        *destinos[i] = *n;
    }
    return v;
}

}  // namespace drenvia
