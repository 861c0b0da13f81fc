/*
 * Checks the update service's answer and turns it into an optional update. The status is handled
 * first; the body must then be a JSON object whose "version" parses, whose optional "pub_date"
 * passes a hand-written RFC 3339 check, and which carries "url" and "signature" either in the
 * first matching platform entry or at top level. An update is returned only when the manifest's
 * version is greater than the running one.
 */
#include "actualizacion/manifiesto.h"

#include <nlohmann/json.hpp>

namespace drenvia::actualizacion {

namespace {

using json = nlohmann::json;

// Reads exactly `cuantos` decimal digits starting at `desde` into `valor`. It fails when the range
// runs past the end or meets a non-digit, and `valor` may already be partly written by then.
bool digitos(std::string_view t, std::size_t desde, std::size_t cuantos, int& valor) {
    if (desde + cuantos > t.size()) return false;
    valor = 0;
    for (std::size_t i = desde; i < desde + cuantos; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        valor = valor * 10 + (t[i] - '0');
    }
    return true;
}

// Expects `mes` in 1..12. The Gregorian leap rule makes 2000 a leap year but 1900 not.
int dias_del_mes(int anio, int mes) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool bisiesto = (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
    return mes == 2 && bisiesto ? 29 : dias[mes - 1];
}

// Reads a string member; a member of another type counts as missing.
std::optional<std::string> texto_miembro(const json& objeto, const char* nombre) {
    auto it = objeto.find(nombre);
    if (it == objeto.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool es_fecha_rfc3339(std::string_view t) {
    // full-date "T" partial-time time-offset
    int anio, mes, dia, hora, minuto, segundo;
    // `digitos` checks its own bounds, and the length of at least 20 covers every fixed index up
    // to 19. The shortest valid text, "2026-12-15T17:14:46Z", is exactly 20 characters.
    if (!digitos(t, 0, 4, anio) || t.size() < 20 || t[4] != '-' || !digitos(t, 5, 2, mes) ||
        t[7] != '-' || !digitos(t, 8, 2, dia) || (t[10] != 'T' && t[10] != 't') ||
        !digitos(t, 11, 2, hora) || t[13] != ':' || !digitos(t, 14, 2, minuto) || t[16] != ':' ||
        !digitos(t, 17, 2, segundo))
        return false;
    // The month is checked before `dias_del_mes` is called, so that function's table is only
    // indexed with 1..12.
    if (mes < 1 || mes > 12 || dia < 1 || dia > dias_del_mes(anio, mes)) return false;
    // A second of 60 is allowed for leap seconds.
    if (hora > 23 || minuto > 59 || segundo > 60) return false;
    std::size_t i = 19;
    // A fraction, if present, must have at least one digit, so "46.Z" fails.
    if (t[i] == '.') {
        std::size_t inicio = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == inicio) return false;
    }
    if (i >= t.size()) return false;
    if (t[i] == 'Z' || t[i] == 'z') return i + 1 == t.size();
    if (t[i] != '+' && t[i] != '-') return false;
    int oh, om;
    // A numeric offset must be exactly the last six characters, such as "+01:00", which also keeps
    // indices i+1 to i+5 inside the text.
    if (i + 6 != t.size() || !digitos(t, i + 1, 2, oh) || t[i + 3] != ':' ||
        !digitos(t, i + 4, 2, om))
        return false;
    return oh <= 23 && om <= 59;
}

Resultado<std::optional<Actualizacion>> evaluar_respuesta(long estado, std::string_view cuerpo,
                                                          const VersionSemantica& actual) {
    // 204 means no update, and the body is not looked at.
    if (estado == 204) return std::optional<Actualizacion>{};
    if (estado < 200 || estado > 299)
        return error("Konnte kein gültiges Release-Manifest abrufen (HTTP-Status " +
                     std::to_string(estado) + ")");

    // Parsing without exceptions turns invalid JSON into a discarded value instead of a throw.
    json manifiesto = json::parse(cuerpo, nullptr, /*allow_exceptions=*/false);
    if (manifiesto.is_discarded()) return error("Release-Manifest ist kein gültiges JSON");
    if (!manifiesto.is_object()) return error("Release-Manifest ist kein JSON-Objekt");

    auto texto_version = texto_miembro(manifiesto, "version");
    if (!texto_version) return error("Release-Manifest: Feld \"version\" fehlt");
    auto version = leer_version(*texto_version);
    if (!version) return error("Release-Manifest: " + version.error());

    // "pub_date" is optional, but when it is present it must be a string, since a non-string reads
    // as missing here and fails.
    if (manifiesto.contains("pub_date")) {
        auto fecha = texto_miembro(manifiesto, "pub_date");
        if (!fecha || !es_fecha_rfc3339(*fecha))
            return error("Release-Manifest: \"pub_date\" ist kein Datum nach RFC 3339");
    }

    Actualizacion encontrada{version->texto(), {}, {}};
    if (manifiesto.contains("platforms")) {
        // `contains` was checked first, so `operator[]` finds the member and adds none.
        const json& plataformas = manifiesto["platforms"];
        if (!plataformas.is_object())
            return error("Release-Manifest: \"platforms\" ist kein Objekt");
        const json* entrada = nullptr;
        std::string_view clave_usada;
        // The first key in `claves_plataforma` order wins: a manifest holding both keys uses
        // "windows-x86_64-nsis".
        for (auto clave : claves_plataforma) {
            auto it = plataformas.find(std::string(clave));
            if (it != plataformas.end()) {
                entrada = &*it;
                clave_usada = clave;
                break;
            }
        }
        if (!entrada) {
            std::string probadas;
            for (auto clave : claves_plataforma)
                probadas += (probadas.empty() ? "" : ", ") + std::string(clave);
            return error("Release-Manifest: keine Plattform gefunden (versucht: " + probadas + ")");
        }
        if (!entrada->is_object())
            return error("Release-Manifest: Plattform " + std::string(clave_usada) +
                         " ist kein Objekt");
        auto url = texto_miembro(*entrada, "url");
        if (!url)
            return error("Release-Manifest: Plattform " + std::string(clave_usada) +
                         ": Feld \"url\" fehlt");
        auto firma = texto_miembro(*entrada, "signature");
        if (!firma)
            return error("Release-Manifest: Plattform " + std::string(clave_usada) +
                         ": Feld \"signature\" fehlt");
        encontrada.url = *url;
        encontrada.firma = *firma;
    } else {
        auto url = texto_miembro(manifiesto, "url");
        if (!url) return error("Release-Manifest: Feld \"url\" fehlt");
        auto firma = texto_miembro(manifiesto, "signature");
        if (!firma) return error("Release-Manifest: Feld \"signature\" fehlt");
        encontrada.url = *url;
        encontrada.firma = *firma;
    }

    // The whole manifest is checked before versions are compared, so a malformed manifest is an
    // error even when it offers nothing newer. An equal version is not an update.
    if (*version > actual) return std::optional<Actualizacion>{std::move(encontrada)};
    return std::optional<Actualizacion>{};
}

}  // namespace drenvia::actualizacion
