#pragma once

#include <glib.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/resultado.h"
#include "plataforma/traspaso.h"

namespace drenvia::plataforma::gtk {

// One running copy per user session.  The claim is an exclusive lock on the
// file "<identifier>-sim", held for the life of the process; the receiver is a
// Unix socket "<identifier>-sic" beside it.  Both live in the user's runtime
// folder ($XDG_RUNTIME_DIR, else a private folder in the temporary folder).
//
// On the socket a message is: the tag (4 bytes, little endian), the data's
// size (4 bytes, little endian), the data; the receiver answers one byte.
// The receiver reads without blocking, watched by the main loop: a peer that
// sends slowly, too much or nothing holds up nothing else, and a crowd of
// them holds only a few descriptors.
class InstanciaUnica {
  public:
    enum class Estado {
        propia,      // this copy holds the claim and receives hand-overs
        traspasada,  // another copy holds it and took this copy's message
        sin_acuse    // another copy holds it but did not acknowledge in time
    };

    using AlRecibir = std::function<void(Traspaso)>;

    // Takes the claim or hands `mensaje` over to the copy that holds it.
    // While a live process holds the claim this copy never becomes the
    // running one, whether or not its message was acknowledged.
    // `al_recibir` runs on the main thread for every valid message received.
    static Resultado<std::unique_ptr<InstanciaUnica>> reclamar(const std::string& identificador,
                                                               const std::string& mensaje,
                                                               AlRecibir al_recibir);
    ~InstanciaUnica();

    Estado estado() const { return estado_; }

    // Releases the claim and removes the receiver.
    void liberar();

    // How long a peer may take to send its whole message.
    static constexpr unsigned plazo_mensaje_ms = 5000;

    // Connections read at once.  One more drops the oldest unanswered: a
    // copy sends its whole message as it connects, so the peer that has
    // waited longest is the one least likely to be a copy.
    static constexpr std::size_t maximo_conexiones = 16;

    // How long the receiver takes no connection after accepting one failed
    // (out of descriptors or memory, or any other error).
    static constexpr unsigned pausa_aceptar_ms = 500;

  private:
    struct Conexion;

    InstanciaUnica() = default;
    static int al_conectar(int fd, GIOCondition condicion, void* datos);
    static int al_leer(int fd, GIOCondition condicion, void* datos);
    static int al_vencer(void* datos);
    static int al_reanudar(void* datos);
    bool leer(Conexion& c, std::optional<Traspaso>& traspaso);
    void escuchar();
    void pausar(int numero);
    void cerrar(Conexion* c);
    Resultado<> crear_receptor();

    Estado estado_ = Estado::sin_acuse;
    int cerrojo_ = -1;
    int escucha_ = -1;
    unsigned fuente_ = 0;  // the listening socket's watch, 0 while paused
    unsigned pausa_ = 0;
    bool fallando_ = false;  // the last accept failed
    std::filesystem::path ruta_socket_;
    AlRecibir al_recibir_;
    std::vector<std::unique_ptr<Conexion>> conexiones_;
};

// The folder of the claim and the receiver.
Resultado<std::filesystem::path> carpeta_instancia(const std::string& identificador);

}  // namespace drenvia::plataforma::gtk
