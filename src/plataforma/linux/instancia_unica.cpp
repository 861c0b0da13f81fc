#include "plataforma/linux/instancia_unica.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "plataforma/sistema.h"

namespace drenvia::plataforma::gtk {

namespace {

std::string texto_errno(std::string_view paso, int numero) {
    return std::string(paso) + ": " + std::generic_category().message(numero);
}

bool escribir_todo(int fd, const void* datos, std::size_t n) {
    const auto* p = static_cast<const char*>(datos);
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool leer_todo(int fd, void* datos, std::size_t n) {
    auto* p = static_cast<char*>(datos);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void poner_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t leer_u32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

void plazo(int fd, int segundos) {
    timeval t{segundos, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

Resultado<sockaddr_un> direccion(const std::filesystem::path& ruta) {
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    if (ruta.native().size() >= sizeof dir.sun_path) {
        return error("Pfad des Empfängers zu lang: " + ruta.string());
    }
    std::memcpy(dir.sun_path, ruta.c_str(), ruta.native().size() + 1);
    return dir;
}

// Sends the message to the receiver; true when it took it.
bool enviar(const std::filesystem::path& ruta, const std::string& mensaje) {
    const auto dir = direccion(ruta);
    if (!dir) return false;
    // The copy that holds the claim creates its receiver right after taking
    // it; a copy started in that moment waits a little for it.
    for (int intento = 0; intento < 20; ++intento) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*dir), sizeof *dir) == 0) {
            plazo(fd, 5);
            unsigned char cabecera[8];
            poner_u32(cabecera, etiqueta_traspaso);
            poner_u32(cabecera + 4, static_cast<std::uint32_t>(mensaje.size()));
            bool hecho = escribir_todo(fd, cabecera, sizeof cabecera) &&
                         escribir_todo(fd, mensaje.data(), mensaje.size());
            char acuse = 0;
            hecho = hecho && leer_todo(fd, &acuse, 1);
            ::close(fd);
            return hecho;
        }
        const int numero = errno;
        ::close(fd);
        if (numero != ENOENT && numero != ECONNREFUSED) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

Resultado<std::filesystem::path> carpeta_instancia(const std::string& identificador) {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            return std::filesystem::path(run);
        }
    }
    // A private folder of this user in the temporary folder; one that another
    // user made, or a link, is not used.
    const auto carpeta = carpeta_temporal() / (identificador + "-" + std::to_string(getuid()));
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) {
        return error(texto_errno("Ordner " + carpeta.string(), errno));
    }
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) != 0) return error(texto_errno(carpeta.string(), errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        return error("Ordner " + carpeta.string() + " gehört nicht diesem Benutzer");
    }
    return carpeta;
}

Resultado<std::unique_ptr<InstanciaUnica>> InstanciaUnica::reclamar(
    const std::string& identificador, const std::string& mensaje, AlRecibir al_recibir) {
    auto carpeta = carpeta_instancia(identificador);
    if (!carpeta) return std::unexpected(carpeta.error());
    std::unique_ptr<InstanciaUnica> instancia(new InstanciaUnica);
    instancia->al_recibir_ = std::move(al_recibir);
    instancia->ruta_socket_ = *carpeta / (identificador + "-sic");
    const auto ruta_cerrojo = *carpeta / (identificador + "-sim");

    instancia->cerrojo_ =
        ::open(ruta_cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (instancia->cerrojo_ < 0) return error(texto_errno(ruta_cerrojo.string(), errno));
    if (::flock(instancia->cerrojo_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return error(texto_errno(ruta_cerrojo.string(), errno));
        ::close(instancia->cerrojo_);
        instancia->cerrojo_ = -1;
        instancia->estado_ =
            enviar(instancia->ruta_socket_, mensaje) ? Estado::traspasada : Estado::sin_receptor;
        return instancia;
    }

    // The claim is ours, so a socket left behind by an earlier copy is stale.
    instancia->estado_ = Estado::propia;
    const auto dir = direccion(instancia->ruta_socket_);
    if (!dir) return std::unexpected(dir.error());
    ::unlink(instancia->ruta_socket_.c_str());
    instancia->escucha_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (instancia->escucha_ < 0) return error(texto_errno("socket", errno));
    if (::bind(instancia->escucha_, reinterpret_cast<const sockaddr*>(&*dir), sizeof *dir) != 0 ||
        ::listen(instancia->escucha_, 8) != 0) {
        return error(texto_errno(instancia->ruta_socket_.string(), errno));
    }
    ::chmod(instancia->ruta_socket_.c_str(), 0600);
    instancia->fuente_ =
        g_unix_fd_add(instancia->escucha_, G_IO_IN, &InstanciaUnica::al_conectar, instancia.get());
    return instancia;
}

int InstanciaUnica::al_conectar(int fd, GIOCondition, void* datos) {
    auto* self = static_cast<InstanciaUnica*>(datos);
    const int conexion = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conexion < 0) return G_SOURCE_CONTINUE;
    // Only a copy run by the same user may hand over.
    ucred cred{};
    socklen_t largo = sizeof cred;
    if (::getsockopt(conexion, SOL_SOCKET, SO_PEERCRED, &cred, &largo) != 0 ||
        cred.uid != getuid()) {
        ::close(conexion);
        return G_SOURCE_CONTINUE;
    }
    plazo(conexion, 2);
    unsigned char cabecera[8];
    std::optional<Traspaso> traspaso;
    if (leer_todo(conexion, cabecera, sizeof cabecera)) {
        const std::uint32_t etiqueta = leer_u32(cabecera);
        const std::uint32_t tamano = leer_u32(cabecera + 4);
        if (tamano <= tamano_maximo_traspaso) {
            std::string mensaje(tamano, '\0');
            if (leer_todo(conexion, mensaje.data(), mensaje.size())) {
                traspaso = leer_traspaso(etiqueta, mensaje);
            }
        }
        // Every message is answered, also one that is ignored.
        const char acuse = 1;
        escribir_todo(conexion, &acuse, 1);
    }
    ::close(conexion);
    if (traspaso && self->al_recibir_) self->al_recibir_(std::move(*traspaso));
    return G_SOURCE_CONTINUE;
}

void InstanciaUnica::liberar() {
    if (fuente_ != 0) {
        g_source_remove(fuente_);
        fuente_ = 0;
    }
    if (escucha_ >= 0) {
        ::close(escucha_);
        escucha_ = -1;
        ::unlink(ruta_socket_.c_str());
    }
    if (cerrojo_ >= 0) {
        ::close(cerrojo_);
        cerrojo_ = -1;
    }
}

InstanciaUnica::~InstanciaUnica() {
    liberar();
}

}  // namespace drenvia::plataforma::gtk
