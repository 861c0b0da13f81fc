/*
 * Builds the quoted Run string for start at login, gives the approval bytes that enabling writes,
 * and reads an approval value back.
 */
#include "plataforma/inicio_sesion.h"

#include <algorithm>

namespace drenvia::plataforma {

std::string valor_run(const std::filesystem::path& ejecutable,
                      const std::vector<std::string>& argumentos) {
    std::string valor = "\"" + ejecutable.string() + "\"";
    for (const auto& argumento : argumentos) {
        valor += ' ';
        valor += argumento;
    }
    return valor;
}

std::array<std::uint8_t, 12> aprobacion_activada() {
    return {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

bool aprobacion_permite(const std::optional<std::span<const std::uint8_t>>& valor) {
    // With 12 bytes only bytes 4 to 11 are checked, so the first byte never matters; a 4-byte
    // value counts as permitting.
    if (!valor || valor->size() < 8) return true;
    const auto ultimos = valor->last(8);
    return std::all_of(ultimos.begin(), ultimos.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace drenvia::plataforma
