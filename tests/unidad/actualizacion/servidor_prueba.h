#pragma once

// Test helper: the simulated update endpoint on loopback at a free port,
// run as a Node child process, and its control interface.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace drenvia::prueba {

class ServidorPrueba {
  public:
    // The simulated alert service (tools/simulador/servidor.js) over http.
    ServidorPrueba();
    // The update endpoint alone over https with this certificate and key.
    ServidorPrueba(const std::filesystem::path& certificado, const std::filesystem::path& clave);
    ~ServidorPrueba();
    ServidorPrueba(const ServidorPrueba&) = delete;
    ServidorPrueba& operator=(const ServidorPrueba&) = delete;

    const std::string& origen() const { return origen_; }
    // The endpoint template of the build, on this server.
    std::string endpoint() const;
    std::string url_paquete(const std::string& nombre) const;

    // The check's answer: status and body (an object is sent as JSON, a
    // string as it is; null sends no body).
    void manifiesto(long estado, const nlohmann::json& cuerpo = nullptr, int retraso_ms = 0,
                    bool cortar = false);
    void paquete(const std::string& nombre, const std::string& bytes, long estado = 200,
                 std::optional<std::size_t> cortar_tras = std::nullopt);
    nlohmann::json peticiones();
    void reiniciar();

  private:
    void arrancar(const std::string& orden, bool simulador);
    std::string control(const std::string& metodo, const std::string& ruta,
                        const std::string& cuerpo);

    pid_t pid_ = -1;
    int entrada_ = -1;
    std::string origen_;
};

}  // namespace drenvia::prueba
