#include "registro.h"

#include <fcntl.h>

#include "comun/archivo.h"
#include "plataforma/sistema.h"

namespace drenvia {

std::uint64_t segundos_desde_filetime(std::uint64_t intervalos) {
    constexpr std::uint64_t intervalos_1970 = 116444736000000000u;
    if (intervalos < intervalos_1970) return 0;
    return (intervalos - intervalos_1970) / 10'000'000u;
}

std::string linea_registro(std::uint64_t segundos, std::string_view mensaje) {
    std::string linea = std::to_string(segundos);
    linea += '\t';
    linea += mensaje;
    linea += '\n';
    return linea;
}

std::filesystem::path ruta_registro() {
    return plataforma::carpeta_temporal() / "drenvia_actualizacion.log";
}

void escribir_registro_en(const std::filesystem::path& archivo, std::string_view mensaje) {
    // Opened per line in append mode, so that the lines of the main thread and
    // of the update thread each land whole at the end of the file.
    const std::string linea =
        linea_registro(segundos_desde_filetime(plataforma::hora_sistema_filetime()), mensaje);
    (void)escribir_archivo(archivo, linea, O_APPEND | O_CREAT, 0644);
}

void escribir_registro(std::string_view mensaje) {
    try {
        escribir_registro_en(ruta_registro(), mensaje);
    } catch (...) {
        // A path that cannot even be formed loses the line, like any other failure.
    }
}

}  // namespace drenvia
