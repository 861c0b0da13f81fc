// The Linux layer's start-at-login entry and single-instance claim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "ayudas/archivos.h"
#include "plataforma/inicio_sesion.h"
#include "plataforma/linux/inicio_sesion_xdg.h"
#include "plataforma/linux/instancia_unica.h"

namespace fs = std::filesystem;
using namespace drenvia::plataforma;
using namespace drenvia::plataforma::gtk;
using namespace std::string_literals;

namespace {

using Carpeta = drenvia::prueba::CarpetaPrueba;

// The command of an entry as the session runs it: the Exec value, split as
// a shell splits, field codes resolved.
std::vector<std::string> argv_de(const fs::path& entrada) {
    g_autoptr(GKeyFile) k = g_key_file_new();
    if (!g_key_file_load_from_file(k, entrada.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    g_autofree char* exec = g_key_file_get_string(k, "Desktop Entry", "Exec", nullptr);
    std::string sin_codigos;
    for (const char* p = exec; *p; ++p) {
        if (*p == '%' && p[1] == '%') ++p;
        sin_codigos += *p;
    }
    int n = 0;
    char** v = nullptr;
    if (!g_shell_parse_argv(sin_codigos.c_str(), &n, &v, nullptr)) return {};
    std::vector<std::string> argv(v, v + n);
    g_strfreev(v);
    return argv;
}

}  // namespace

TEST_F(Carpeta, AutostartWithBlanksInThePath) {
    const fs::path exe = "/opt/Drenvia Riruvo/bin/drenvia-alerta";
    InicioSesionXdg inicio(raiz / "autostart", "Drenvia Riruvo", exe, {"--minimizado"});
    EXPECT_EQ(inicio.ruta(), raiz / "autostart" / "Drenvia Riruvo.desktop");
    EXPECT_EQ(inicio.esta_activado(), false);
    // For an ordinary path the entry's command is the Windows Run value.
    EXPECT_EQ(inicio.orden(), valor_run(exe, {"--minimizado"}));

    ASSERT_TRUE(inicio.activar());
    EXPECT_EQ(inicio.esta_activado(), true);
    EXPECT_EQ(argv_de(inicio.ruta()), (std::vector<std::string>{exe.string(), "--minimizado"}));
    const std::string primera = leer(inicio.ruta());
    EXPECT_NE(primera.find("Name=Drenvia Riruvo\n"), std::string::npos) << primera;
    ASSERT_TRUE(inicio.activar());
    EXPECT_EQ(leer(inicio.ruta()), primera);

    ASSERT_TRUE(inicio.desactivar());
    EXPECT_FALSE(fs::exists(inicio.ruta()));
    EXPECT_EQ(inicio.esta_activado(), false);
    const auto otra_vez = inicio.desactivar();
    ASSERT_FALSE(otra_vez);
    EXPECT_EQ(otra_vez.error(), "No such file or directory (os error 2)");
}

TEST_F(Carpeta, AutostartWithSpecialCharacters) {
    const fs::path exe = raiz / "a \"b\" $HOME `x` \\y 100%" / "drenvia-alerta";
    InicioSesionXdg inicio(raiz / "autostart", "Drenvia Riruvo", exe, {"--minimizado"});
    ASSERT_TRUE(inicio.activar());
    EXPECT_EQ(argv_de(inicio.ruta()), (std::vector<std::string>{exe.string(), "--minimizado"}));
    InicioSesionXdg con_salto(raiz / "autostart", "Drenvia Riruvo", "/opt/a\nb", {"--minimizado"});
    EXPECT_FALSE(con_salto.activar());
}

TEST_F(Carpeta, AutostartMarkedAsOff) {
    InicioSesionXdg inicio(raiz, "Drenvia Riruvo", "/opt/x", {"--minimizado"});
    struct Caso {
        std::string extra;
        bool activado;
    };
    for (const Caso& c :
         {Caso{"", true}, Caso{"Hidden=true\n", false}, Caso{"Hidden=false\n", true},
          Caso{"X-GNOME-Autostart-enabled=false\n", false},
          Caso{"X-GNOME-Autostart-enabled=true\n", true}}) {
        ASSERT_TRUE(inicio.activar());
        std::ofstream(inicio.ruta(), std::ios::app) << c.extra;
        EXPECT_EQ(inicio.esta_activado(), c.activado) << c.extra;
    }
    // An entry without a command starts nothing.
    std::ofstream(inicio.ruta()) << "[Desktop Entry]\nType=Application\nName=Drenvia Riruvo\n";
    EXPECT_EQ(inicio.esta_activado(), false);
    // Enabling writes the entry afresh, without the mark.
    std::ofstream(inicio.ruta()) << "[Desktop Entry]\nExec=/opt/x\nHidden=true\n";
    ASSERT_TRUE(inicio.activar());
    EXPECT_EQ(inicio.esta_activado(), true);
}

namespace {

class Instancia : public Carpeta {
  protected:
    void SetUp() override {
        Carpeta::SetUp();
        fs::create_directories(raiz / "run");
        fs::permissions(raiz / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (raiz / "run").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        Carpeta::TearDown();
    }

    // Lets the main context run until `hecho` holds or two seconds pass.
    static void girar(const std::function<bool()>& hecho) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!hecho() && std::chrono::steady_clock::now() < fin) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A socket connected to the receiver, or -1.
    int conectar() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un dir{};
        dir.sun_family = AF_UNIX;
        std::strcpy(dir.sun_path, (raiz / "run" / "ve.drenvia.revezo-sic").c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) return fd;
        ::close(fd);
        return -1;
    }

    // A second copy started on another thread with `mensaje`, while the main
    // context turns until it is done and the receiver has taken a message;
    // the copy's state, or -2 when it failed.
    static int copia_traspasa(const std::string& mensaje, const std::vector<Traspaso>& recibidos) {
        std::atomic<int> estado{-1};
        std::thread copia([&] {
            auto s = InstanciaUnica::reclamar("ve.drenvia.revezo", mensaje, nullptr);
            estado = s ? static_cast<int>((*s)->estado()) : -2;
        });
        girar([&] { return estado >= 0 && !recibidos.empty(); });
        copia.join();
        return estado;
    }

    // Sends raw bytes to the receiver from another thread; true when it answered.
    bool enviar_crudo(const std::string& bytes) {
        std::atomic<int> respuesta{-1};
        std::thread t([&] {
            const int fd = conectar();
            int r = 0;
            if (fd >= 0) {
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                ::shutdown(fd, SHUT_WR);
                char c = 0;
                r = ::recv(fd, &c, 1, 0) == 1 ? 1 : 0;
                ::close(fd);
            }
            respuesta = r;
        });
        girar([&] { return respuesta >= 0; });
        t.join();
        return respuesta == 1;
    }
};

std::string cabecera(std::uint32_t etiqueta, std::uint32_t tamano) {
    std::string c(8, '\0');
    for (int i = 0; i < 4; ++i) {
        c[i] = static_cast<char>(etiqueta >> (8 * i));
        c[4 + i] = static_cast<char>(tamano >> (8 * i));
    }
    return c;
}

}  // namespace

TEST_F(Instancia, SecondCopyHandsOverItsCommandLine) {
    std::vector<Traspaso> recibidos;
    auto primera = InstanciaUnica::reclamar("ve.drenvia.revezo", "",
                                            [&](Traspaso t) { recibidos.push_back(std::move(t)); });
    ASSERT_TRUE(primera) << primera.error();
    EXPECT_EQ((*primera)->estado(), InstanciaUnica::Estado::propia);
    EXPECT_TRUE(fs::exists(raiz / "run" / "ve.drenvia.revezo-sim"));

    EXPECT_EQ(copia_traspasa(texto_traspaso("/otra", {"/opt/x", "--minimizado"}), recibidos),
              static_cast<int>(InstanciaUnica::Estado::traspasada));
    ASSERT_EQ(recibidos.size(), 1u);
    EXPECT_EQ(recibidos[0].carpeta, "/otra");
    EXPECT_EQ(recibidos[0].argumentos, (std::vector<std::string>{"/opt/x", "--minimizado"}));

    // Malformed messages are answered and ignored; the receiver goes on.
    const std::string bueno = "/w|a\0"s;
    EXPECT_TRUE(enviar_crudo(cabecera(1543, 5) + bueno));
    EXPECT_TRUE(enviar_crudo(cabecera(1542, 4) + "/w|a"));
    EXPECT_TRUE(enviar_crudo(cabecera(1542, 5) + "/w|\xFF\0"s));
    EXPECT_TRUE(enviar_crudo(cabecera(1542, 1u << 30)));
    EXPECT_TRUE(enviar_crudo(cabecera(1542, 100) + "corto"));
    enviar_crudo("xy");  // not even a header: not a message
    EXPECT_EQ(recibidos.size(), 1u);
    EXPECT_TRUE(enviar_crudo(cabecera(1542, 5) + bueno));
    EXPECT_EQ(recibidos.size(), 2u);

    // Once the first copy ends, the claim is free again.
    (*primera)->liberar();
    auto despues = InstanciaUnica::reclamar("ve.drenvia.revezo", "", nullptr);
    ASSERT_TRUE(despues);
    EXPECT_EQ((*despues)->estado(), InstanciaUnica::Estado::propia);
}

TEST_F(Instancia, AClaimHeldWithoutAcknowledgementStartsNoSecondRunningCopy) {
    // A live holder of the claim: without a receiver, and with one that never
    // accepts (a holder too busy to answer).
    const auto cerrojo = raiz / "run" / "ve.drenvia.revezo-sim";
    const int fd = ::open(cerrojo.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto copia = InstanciaUnica::reclamar("ve.drenvia.revezo", "/w\0"s, nullptr);
    ASSERT_TRUE(copia);
    EXPECT_EQ((*copia)->estado(), InstanciaUnica::Estado::sin_acuse);

    const int ocupado = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    std::strcpy(dir.sun_path, (raiz / "run" / "ve.drenvia.revezo-sic").c_str());
    ASSERT_EQ(::bind(ocupado, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
    ASSERT_EQ(::listen(ocupado, 8), 0);
    copia = InstanciaUnica::reclamar("ve.drenvia.revezo", "/w\0"s, nullptr);
    ASSERT_TRUE(copia);
    EXPECT_EQ((*copia)->estado(), InstanciaUnica::Estado::sin_acuse);
    ::close(ocupado);

    // Once nobody holds the claim, the next copy is the running one.
    ::close(fd);
    copia = InstanciaUnica::reclamar("ve.drenvia.revezo", "/w\0"s, nullptr);
    ASSERT_TRUE(copia);
    EXPECT_EQ((*copia)->estado(), InstanciaUnica::Estado::propia);
}

TEST_F(Instancia, ASlowPeerHoldsUpNeitherTheLoopNorAnotherHandOver) {
    std::vector<Traspaso> recibidos;
    auto primera = InstanciaUnica::reclamar("ve.drenvia.revezo", "",
                                            [&](Traspaso t) { recibidos.push_back(std::move(t)); });
    ASSERT_TRUE(primera) << primera.error();
    // A peer that sends one byte of a valid message every 600 ms: well
    // past the time the receiver gives a whole message.
    const std::string lento = cabecera(1542, 5) + "/l|a\0"s;
    std::atomic<bool> lento_fuera{false};
    std::atomic<int> acuse_lento{-1};
    std::thread goteo([&] {
        const int fd = conectar();
        EXPECT_GE(fd, 0);
        for (char c : lento) {
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        lento_fuera = true;
        char a = 0;
        acuse_lento = ::recv(fd, &a, 1, 0) == 1 ? 1 : 0;
        ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::atomic<bool> rapido_fuera{false};
    std::thread rapido([&] {
        auto s = InstanciaUnica::reclamar("ve.drenvia.revezo", texto_traspaso("/r", {"/opt/x"}),
                                          nullptr);
        EXPECT_TRUE(s && (*s)->estado() == InstanciaUnica::Estado::traspasada);
        rapido_fuera = true;
    });
    // The main loop keeps turning: the second copy's message arrives while
    // the slow peer is still sending.
    // Looked at once, as the message arrives: the slow peer is dropped later
    // on, and the loop keeps turning until it has seen that too.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    bool visto = false;
    while (!(rapido_fuera && acuse_lento >= 0) && std::chrono::steady_clock::now() < fin) {
        g_main_context_iteration(nullptr, FALSE);
        if (!visto && recibidos.size() == 1) {
            visto = true;
            EXPECT_FALSE(lento_fuera) << "the fast copy waited for the slow one";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    rapido.join();
    goteo.join();
    ASSERT_EQ(recibidos.size(), 1u);
    EXPECT_EQ(recibidos[0].carpeta, "/r");
    // The slow peer was dropped unanswered once its time was up.
    EXPECT_EQ(acuse_lento, 0);
}

TEST_F(Instancia, AFloodOfSilentPeersHoldsOnlyTheNewestConnections) {
    std::vector<Traspaso> recibidos;
    auto primera = InstanciaUnica::reclamar("ve.drenvia.revezo", "",
                                            [&](Traspaso t) { recibidos.push_back(std::move(t)); });
    ASSERT_TRUE(primera) << primera.error();
    constexpr std::size_t de_mas = 24;
    std::vector<int> pares;
    for (std::size_t i = 0; i < InstanciaUnica::maximo_conexiones + de_mas; ++i) {
        pares.push_back(conectar());
        ASSERT_GE(pares.back(), 0);
    }
    // A peer sees its end: the receiver closed the connection unanswered.
    auto cerrada = [](int fd) {
        char c = 0;
        return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    };
    auto cerradas = [&] { return std::ranges::count_if(pares, cerrada); };
    girar([&] { return cerradas() >= static_cast<long>(de_mas); });
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < fin) g_main_context_iteration(nullptr, FALSE);
    // The oldest were dropped, the newest are still being read.
    std::vector<bool> vistas;
    for (const int fd : pares) vistas.push_back(cerrada(fd));
    std::vector<bool> esperadas(pares.size(), false);
    std::fill_n(esperadas.begin(), de_mas, true);
    EXPECT_EQ(vistas, esperadas) << "closed peers, oldest first";

    // A copy that connects while the receiver is full still hands over.
    EXPECT_EQ(copia_traspasa(texto_traspaso("/c", {"/opt/x"}), recibidos),
              static_cast<int>(InstanciaUnica::Estado::traspasada));
    ASSERT_EQ(recibidos.size(), 1u);
    EXPECT_EQ(recibidos[0].carpeta, "/c");
    for (const int fd : pares) ::close(fd);
}

TEST_F(Instancia, OutOfDescriptorsTheReceiverRestsThenTakesTheWaitingCopy) {
    std::vector<Traspaso> recibidos;
    auto primera = InstanciaUnica::reclamar("ve.drenvia.revezo", "",
                                            [&](Traspaso t) { recibidos.push_back(std::move(t)); });
    ASSERT_TRUE(primera) << primera.error();
    // A copy whose whole message waits in the receiver's queue.
    const int copia = conectar();
    ASSERT_GE(copia, 0);
    const std::string mensaje = cabecera(1542, 5) + "/d|a\0"s;
    ASSERT_EQ(::send(copia, mensaje.data(), mensaje.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(mensaje.size()));

    // Every descriptor of the process taken: the receiver cannot accept.
    rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &antes), 0);
    rlimit bajo = antes;
    bajo.rlim_cur = std::min<rlim_t>(antes.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &bajo), 0);
    std::vector<int> ocupados;
    for (int fd; (fd = ::dup(copia)) >= 0;) ocupados.push_back(fd);
    const int agotado = errno;
    // Turns of the loop that dispatched anything: a watch that fires on
    // every turn is dispatched on each of them.
    int despachos = 0;
    int vueltas = 0;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < fin) {
        despachos += g_main_context_iteration(nullptr, FALSE) ? 1 : 0;
        ++vueltas;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::size_t recibidos_sin_descriptores = recibidos.size();
    for (const int fd : ocupados) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &antes), 0);

    EXPECT_EQ(agotado, EMFILE);
    EXPECT_EQ(recibidos_sin_descriptores, 0u);
    EXPECT_LT(despachos, 20) << "of " << vueltas << " turns";
    // With descriptors again the waiting copy is taken and answered.
    girar([&] { return !recibidos.empty(); });
    ASSERT_EQ(recibidos.size(), 1u);
    EXPECT_EQ(recibidos[0].carpeta, "/d");
    char acuse = 0;
    EXPECT_EQ(::recv(copia, &acuse, 1, 0), 1);
    ::close(copia);
}
