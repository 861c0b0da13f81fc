/*
 * Wraps POSIX reads and writes in loops until a whole buffer or file has moved, repeating EINTR
 * and answering errno numbers. leer_archivo builds on leer_todo and escribir_archivo on
 * escribir_todo, and each closes its descriptor before answering.
 */
#include "comun/archivo.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace drenvia {

int escribir_todo(int fd, std::string_view datos) {
    // Tries send first so that MSG_NOSIGNAL applies. The first ENOTSOCK switches to write for the
    // rest of the loop.
    bool es_socket = true;
    while (!datos.empty()) {
        ssize_t n = es_socket ? ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL)
                              : ::write(fd, datos.data(), datos.size());
        if (n < 0 && errno == ENOTSOCK && es_socket) {
            es_socket = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that moves nothing with data left would loop forever, so it ends as EIO.
        if (n == 0) return EIO;
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int leer_exacto(int fd, void* datos, std::size_t n) {
    auto* p = static_cast<char*>(datos);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        // With n = 8 and an end after 5 bytes, this answers EIO, and the 5 bytes are already in
        // datos.
        if (r == 0) return EIO;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

int leer_todo(int fd, std::string& destino) {
    char bloque[4096];
    for (;;) {
        const ssize_t r = ::read(fd, bloque, sizeof bloque);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        destino.append(bloque, static_cast<std::size_t>(r));
    }
}

std::expected<std::string, int> leer_archivo(const std::filesystem::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    std::string contenido;
    // The read's error number is kept before close, so a failing close cannot change it.
    const int numero = leer_todo(fd, contenido);
    ::close(fd);
    if (numero != 0) return std::unexpected(numero);
    return contenido;
}

Resultado<> escribir_archivo(const std::filesystem::path& ruta, std::string_view datos,
                             int banderas, mode_t modo) {
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CLOEXEC | banderas, modo);
    // strerror reads errno right away, before another call can overwrite it.
    if (fd < 0) return error(ruta.string() + " lässt sich nicht anlegen: " + std::strerror(errno));
    if (const int numero = escribir_todo(fd, datos); numero != 0) {
        ::close(fd);
        return error("Schreiben von " + ruta.string() +
                     " fehlgeschlagen: " + std::strerror(numero));
    }
    // A failing close still counts as a failed write.
    if (::close(fd) != 0)
        return error("Schreiben von " + ruta.string() + " fehlgeschlagen: " + std::strerror(errno));
    return {};
}

}  // namespace drenvia
