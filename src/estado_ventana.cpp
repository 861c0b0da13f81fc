#include "estado_ventana.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plataforma/sistema.h"
#include "plataforma/utf8.h"

namespace drenvia {

namespace {

// The program's folder under the roaming application data.
constexpr std::string_view identificador_programa = "ve.drenvia.revezo";

std::string tipo_de_error(int numero) {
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
        if (std::filesystem::is_directory(carpeta, ec) && !ec) return carpeta / "estado_ventana";
    }
    return temporal / "drenvia_estado_ventana";
}

std::filesystem::path ruta_estado_ventana() {
    return ruta_estado_ventana_en(plataforma::carpeta_datos_itinerantes(),
                                  plataforma::carpeta_temporal(), identificador_programa);
}

std::expected<std::string, std::string> leer_estado_ventana(const std::filesystem::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(tipo_de_error(errno));
    std::string contenido;
    char bloque[4096];
    for (;;) {
        const ssize_t leido = ::read(fd, bloque, sizeof bloque);
        if (leido < 0 && errno == EINTR) continue;
        if (leido < 0) {
            const int numero = errno;
            ::close(fd);
            return std::unexpected(tipo_de_error(numero));
        }
        if (leido == 0) break;
        contenido.append(bloque, static_cast<std::size_t>(leido));
    }
    ::close(fd);
    if (!plataforma::es_utf8_valido(contenido)) return std::unexpected(std::string("invalid data"));
    return contenido;
}

}  // namespace drenvia
