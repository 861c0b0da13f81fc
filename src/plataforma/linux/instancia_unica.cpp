#include "plataforma/linux/instancia_unica.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "comun/archivo.h"
#include "plataforma/sistema.h"

namespace drenvia::plataforma::gtk {

namespace {

std::string texto_errno(std::string_view paso, int numero) {
    return std::string(paso) + ": " + std::generic_category().message(numero);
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

// Sends the message to the receiver; true when it acknowledged it within 5 s.
bool enviar(const std::filesystem::path& ruta, const std::string& mensaje) {
    const auto dir = direccion(ruta);
    if (!dir) return false;
    // The copy that holds the claim creates its receiver right after taking
    // it; a copy started in that moment waits a little for it.
    for (int intento = 0; intento < 20; ++intento) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // Also bounds a connect that waits for room in a full backlog.
        plazo(fd, 5);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*dir), sizeof *dir) == 0) {
            unsigned char cabecera[8];
            poner_u32(cabecera, etiqueta_traspaso);
            poner_u32(cabecera + 4, static_cast<std::uint32_t>(mensaje.size()));
            bool hecho = escribir_todo(
                             fd, {reinterpret_cast<const char*>(cabecera), sizeof cabecera}) == 0 &&
                         escribir_todo(fd, mensaje) == 0;
            char acuse = 0;
            hecho = hecho && leer_exacto(fd, &acuse, 1) == 0;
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

// Opens the claim's file and tries to take its lock: the descriptor, or -1
// with errno EWOULDBLOCK when a live process holds it.
Resultado<int> tomar_cerrojo(const std::filesystem::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return error(texto_errno(ruta.string(), errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    const int numero = errno;
    ::close(fd);
    if (numero != EWOULDBLOCK) return error(texto_errno(ruta.string(), numero));
    return -1;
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

// A hand-over connection being read.
struct InstanciaUnica::Conexion {
    InstanciaUnica* dueno = nullptr;
    int fd = -1;
    std::string datos;  // header and data so far
    unsigned lectura = 0;
    unsigned vencimiento = 0;
};

Resultado<std::unique_ptr<InstanciaUnica>> InstanciaUnica::reclamar(
    const std::string& identificador, const std::string& mensaje, AlRecibir al_recibir) {
    auto carpeta = carpeta_instancia(identificador);
    if (!carpeta) return std::unexpected(carpeta.error());
    std::unique_ptr<InstanciaUnica> instancia(new InstanciaUnica);
    instancia->al_recibir_ = std::move(al_recibir);
    instancia->ruta_socket_ = *carpeta / (identificador + "-sic");
    const auto ruta_cerrojo = *carpeta / (identificador + "-sim");

    auto cerrojo = tomar_cerrojo(ruta_cerrojo);
    if (!cerrojo) return std::unexpected(cerrojo.error());
    if (*cerrojo < 0) {
        if (enviar(instancia->ruta_socket_, mensaje)) {
            instancia->estado_ = Estado::traspasada;
            return instancia;
        }
        // Not acknowledged: only a claim that nobody holds any more (its
        // holder ended meanwhile) makes this copy the running one.
        cerrojo = tomar_cerrojo(ruta_cerrojo);
        if (!cerrojo) return std::unexpected(cerrojo.error());
        if (*cerrojo < 0) {
            instancia->estado_ = Estado::sin_acuse;
            return instancia;
        }
    }
    instancia->cerrojo_ = *cerrojo;
    instancia->estado_ = Estado::propia;
    if (auto hecho = instancia->crear_receptor(); !hecho) return std::unexpected(hecho.error());
    return instancia;
}

Resultado<> InstanciaUnica::crear_receptor() {
    // The claim is ours, so a socket left behind by an earlier copy is stale.
    const auto dir = direccion(ruta_socket_);
    if (!dir) return std::unexpected(dir.error());
    ::unlink(ruta_socket_.c_str());
    escucha_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (escucha_ < 0) return error(texto_errno("socket", errno));
    if (::bind(escucha_, reinterpret_cast<const sockaddr*>(&*dir), sizeof *dir) != 0 ||
        ::listen(escucha_, SOMAXCONN) != 0) {
        return error(texto_errno(ruta_socket_.string(), errno));
    }
    ::chmod(ruta_socket_.c_str(), 0600);
    escuchar();
    return {};
}

void InstanciaUnica::escuchar() {
    fuente_ = g_unix_fd_add(escucha_, G_IO_IN, &InstanciaUnica::al_conectar, this);
}

int InstanciaUnica::al_conectar(int fd, GIOCondition, void* datos) {
    auto* self = static_cast<InstanciaUnica*>(datos);
    // Messages already whole when their connection was taken; they are
    // handed on once this turn's accepting is done.
    std::vector<Traspaso> recibidos;
    bool pausado = false;
    // At most the cap's worth of connections a turn: a crowd waiting to be
    // taken does not keep the loop from its other sources.
    for (std::size_t n = 0; n < maximo_conexiones; ++n) {
        const int conexion = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conexion < 0) {
            const int numero = errno;
            if (numero == EINTR || numero == ECONNABORTED) continue;
            if (numero == EAGAIN || numero == EWOULDBLOCK) break;
            // The connection stays queued and the socket readable: without
            // the pause its watch would fire on every turn of the loop.
            self->pausar(numero);
            pausado = true;
            break;
        }
        self->fallando_ = false;
        // Only a copy run by the same user may hand over.
        ucred cred{};
        socklen_t largo = sizeof cred;
        if (::getsockopt(conexion, SOL_SOCKET, SO_PEERCRED, &cred, &largo) != 0 ||
            cred.uid != getuid()) {
            ::close(conexion);
            continue;
        }
        auto c = std::make_unique<Conexion>();
        c->dueno = self;
        c->fd = conexion;
        // A copy's message is mostly in by now: it is read before a crowd
        // behind it could drop its connection as the oldest.
        if (std::optional<Traspaso> traspaso; self->leer(*c, traspaso)) {
            ::close(conexion);
            if (traspaso) recibidos.push_back(std::move(*traspaso));
            continue;
        }
        c->lectura =
            g_unix_fd_add(conexion, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &InstanciaUnica::al_leer, c.get());
        c->vencimiento = g_timeout_add(plazo_mensaje_ms, &InstanciaUnica::al_vencer, c.get());
        self->conexiones_.push_back(std::move(c));
        if (self->conexiones_.size() > maximo_conexiones) {
            self->cerrar(self->conexiones_.front().get());
        }
    }
    if (!recibidos.empty() && self->al_recibir_) {
        const auto al_recibir = self->al_recibir_;
        for (auto& traspaso : recibidos) al_recibir(std::move(traspaso));
    }
    return pausado ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Stops watching the listening socket for a while; the watch itself ends
// with the caller's return.
void InstanciaUnica::pausar(int numero) {
    if (!fallando_) {
        std::fprintf(stderr, "Übergabe-Empfänger nimmt keine Verbindung an: %s; Pause %u ms\n",
                     std::generic_category().message(numero).c_str(), pausa_aceptar_ms);
    }
    fallando_ = true;
    fuente_ = 0;
    pausa_ = g_timeout_add(pausa_aceptar_ms, &InstanciaUnica::al_reanudar, this);
}

int InstanciaUnica::al_reanudar(void* datos) {
    auto* self = static_cast<InstanciaUnica*>(datos);
    self->pausa_ = 0;  // this source ends with the return below
    self->escuchar();
    return G_SOURCE_REMOVE;
}

// Reads what is there, never more than the message: the header first, then
// the data its size announces.  True once the connection is done with: the
// message is whole (put in `traspaso` when valid), too long or cut short.
// Every message is answered once its header is in, also one that is
// ignored, cut short or too long.
bool InstanciaUnica::leer(Conexion& c, std::optional<Traspaso>& traspaso) {
    bool fin = false;
    bool demasiado = false;
    for (;;) {
        std::size_t esperado = 8;
        if (c.datos.size() >= 8) {
            const std::uint32_t tamano =
                leer_u32(reinterpret_cast<const unsigned char*>(c.datos.data()) + 4);
            if (tamano > tamano_maximo_traspaso) {
                demasiado = true;
                break;
            }
            esperado += tamano;
            if (c.datos.size() >= esperado) break;
        }
        char trozo[16384];
        const ssize_t r = ::recv(c.fd, trozo, std::min(esperado - c.datos.size(), sizeof trozo), 0);
        if (r > 0) {
            c.datos.append(trozo, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        fin = true;  // end of stream, or an error
        break;
    }
    const bool cabecera = c.datos.size() >= 8;
    if (cabecera && !fin && !demasiado) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.datos.data());
        traspaso = leer_traspaso(leer_u32(p), std::string_view(c.datos).substr(8));
    }
    if (cabecera) (void)escribir_todo(c.fd, "\x01");
    return true;
}

int InstanciaUnica::al_leer(int, GIOCondition, void* datos) {
    auto* c = static_cast<Conexion*>(datos);
    InstanciaUnica* self = c->dueno;
    std::optional<Traspaso> traspaso;
    if (!self->leer(*c, traspaso)) return G_SOURCE_CONTINUE;
    c->lectura = 0;  // this source ends with the return below
    self->cerrar(c);
    if (traspaso && self->al_recibir_) self->al_recibir_(std::move(*traspaso));
    return G_SOURCE_REMOVE;
}

// A peer that has not sent its whole message in time is dropped unanswered.
int InstanciaUnica::al_vencer(void* datos) {
    auto* c = static_cast<Conexion*>(datos);
    c->vencimiento = 0;  // this source ends with the return below
    c->dueno->cerrar(c);
    return G_SOURCE_REMOVE;
}

void InstanciaUnica::cerrar(Conexion* c) {
    if (c->lectura != 0) g_source_remove(c->lectura);
    if (c->vencimiento != 0) g_source_remove(c->vencimiento);
    ::close(c->fd);
    std::erase_if(conexiones_, [c](const auto& x) { return x.get() == c; });
}

void InstanciaUnica::liberar() {
    while (!conexiones_.empty()) cerrar(conexiones_.back().get());
    if (fuente_ != 0) {
        g_source_remove(fuente_);
        fuente_ = 0;
    }
    if (pausa_ != 0) {
        g_source_remove(pausa_);
        pausa_ = 0;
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
