/*
 * Builds and reads the single-instance hand-over text. leer_traspaso returns the folder and
 * arguments that texto_traspaso was given when none of them contain '|' or NUL and all are valid
 * UTF-8.
 */
#include "plataforma/traspaso.h"

#include "plataforma/utf8.h"

namespace drenvia::plataforma {

std::string texto_traspaso(std::string_view carpeta, const std::vector<std::string>& argumentos) {
    std::string texto(carpeta);
    for (const auto& argumento : argumentos) {
        texto += '|';
        texto += argumento;
    }
    // leer_traspaso finds nothing without this terminator.
    texto += '\0';
    return texto;
}

std::optional<Traspaso> leer_traspaso(std::uint32_t etiqueta, std::string_view datos) {
    if (etiqueta != etiqueta_traspaso || datos.size() > tamano_maximo_traspaso) return std::nullopt;
    const auto nul = datos.find('\0');
    // Anything after the first NUL is ignored.
    if (nul == std::string_view::npos) return std::nullopt;
    const std::string_view texto = datos.substr(0, nul);
    if (!es_utf8_valido(texto)) return std::nullopt;
    Traspaso traspaso;
    std::string_view::size_type inicio = 0;
    bool primero = true;
    for (;;) {
        const auto barra = texto.find('|', inicio);
        // "/h|a||b" gives folder "/h" and arguments "a", "", "b"; an empty text gives an empty
        // folder and no arguments.
        const auto pieza =
            texto.substr(inicio, barra == std::string_view::npos ? barra : barra - inicio);
        if (primero) {
            traspaso.carpeta = pieza;
            primero = false;
        } else {
            traspaso.argumentos.emplace_back(pieza);
        }
        if (barra == std::string_view::npos) break;
        inicio = barra + 1;
    }
    return traspaso;
}

}  // namespace drenvia::plataforma
