#pragma once

// Test helpers of the update service: ZIP archives, and a fresh minisign key
// pair made with the real minisign tool with signatures in its default
// (prehashed) or legacy form.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ayudas/archivos.h"

namespace drenvia::prueba {

std::string base64(std::string_view bytes);
inline std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Runs a shell command and returns its exit status.
int ejecutar(const std::string& orden);

// A ZIP archive made with libzip, so that names can be anything; a name that
// ends in "/" is a folder, `enlace` marks a Unix symbolic link.
struct EntradaZip {
    std::string nombre;
    std::string contenido;
    bool enlace = false;
};
std::string hacer_zip(const std::vector<EntradaZip>& entradas);

enum class Forma { prehash, legado };

class ParClaves {
  public:
    // A new key pair; with `secreta` given, that passwordless secret key is
    // used and `clave_publica` must be its public file's Base64.
    ParClaves();
    ParClaves(const std::filesystem::path& secreta, std::string clave_publica_base64);

    // Base64 of the public-key file, as the build settings carry it.
    const std::string& clave() const { return clave_; }
    // Base64 of the signature file for `datos`.
    std::string firmar(std::string_view datos, Forma forma = Forma::prehash,
                       const std::string& comentario = "timestamp:1765800000\tfile:paquete") const;

  private:
    CarpetaTemporal carpeta_;
    std::filesystem::path secreta_;
    std::string clave_;
};

}  // namespace drenvia::prueba
