/*
 * Chooses where the window-state file lives and reads it back as text. The system's error numbers
 * become the short kind names that callers compare.
 */
#include "estado_ventana.h"

#include <cerrno>
#include <system_error>

#include "comun/archivo.h"
#include "plataforma/sistema.h"
#include "plataforma/utf8.h"

namespace drenvia {

namespace {

std::string tipo_de_error(int numero) {
    // EACCES and EPERM share one name. Any other number, EIO for one, falls to the last.
    switch (numero) {
        case ENOENT:
            return "entity not found";
        case EACCES:
        case EPERM:
            return "permission denied";
        default:
            return "uncategorized error";
    }
}

}  // namespace

std::filesystem::path ruta_estado_ventana_en(
    const std::optional<std::filesystem::path>& datos_itinerantes,
    const std::filesystem::path& temporal, std::string_view identificador) {
    if (datos_itinerantes) {
        const auto carpeta = *datos_itinerantes / identificador;
        std::error_code ec;
        std::filesystem::create_directories(carpeta, ec);  // a failure shows in the query below
        // The folder is used only when the query succeeds and finds a folder. A plain file with
        // that name sends the state to the temporary folder.
        if (std::filesystem::is_directory(carpeta, ec) && !ec) return carpeta / "estado_ventana";
    }
    // The prefix keeps the name apart from other programs' files in the shared temporary folder.
    return temporal / "drenvia_estado_ventana";
}

std::filesystem::path ruta_estado_ventana(const config::ConfiguracionIntegrada& configuracion) {
    return ruta_estado_ventana_en(plataforma::carpeta_datos_itinerantes(),
                                  plataforma::carpeta_temporal(),
                                  configuracion.identidad.identificador);
}

std::expected<std::string, std::string> leer_estado_ventana(const std::filesystem::path& ruta) {
    auto contenido = leer_archivo(ruta);
    if (!contenido) return std::unexpected(tipo_de_error(contenido.error()));
    // Readable bytes that are not UTF-8 are refused as "invalid data" rather than handed on.
    if (!plataforma::es_utf8_valido(*contenido))
        return std::unexpected(std::string("invalid data"));
    return std::move(*contenido);
}

}  // namespace drenvia
