/*
 * Writes a byte string to a file through POSIX calls and reports the path and the system's error
 * text on failure.
 */
#include "actualizacion/archivo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace drenvia::actualizacion {

Resultado<> escribir_archivo(const std::filesystem::path& ruta, std::string_view datos,
                             int banderas, mode_t modo) {
    // O_CLOEXEC keeps the descriptor out of any program started by exec.
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CLOEXEC | banderas, modo);
    if (fd < 0) return error(ruta.string() + " lässt sich nicht anlegen: " + std::strerror(errno));
    std::size_t hecho = 0;
    while (hecho < datos.size()) {
        ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as EIO, so the loop cannot spin without making
        // progress.
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            return error("Schreiben von " + ruta.string() + " fehlgeschlagen: " + std::strerror(e));
        }
        hecho += static_cast<std::size_t>(n);
    }
    // The result of close is checked too, because close can report a write that failed.
    if (::close(fd) != 0)
        return error("Schreiben von " + ruta.string() + " fehlgeschlagen: " + std::strerror(errno));
    return {};
}

}  // namespace drenvia::actualizacion
