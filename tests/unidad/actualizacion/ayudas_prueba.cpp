/*
 * Builds inputs for the update tests: Base64 through libsodium, ZIP archives through libzip, and
 * minisign keys and signatures from the minisign tool run in a shell. ParClaves keeps its key
 * files and scratch files in its own temporary folder. firmar writes the data there, signs it and
 * returns the Base64 of the signature file. A failing minisign command, a rejected ZIP entry or a
 * failed zip_close throws std::runtime_error.
 */
#include "ayudas_prueba.h"

#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace drenvia::prueba {

std::string base64(std::string_view bytes) {
    // The encoded length includes the terminating NUL: 3 bytes give 4 characters plus 1, so 5.
    std::string salida(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
                       '\0');
    sodium_bin2base64(salida.data(), salida.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, leaving 4 characters in the example.
    salida.resize(salida.size() - 1);
    return salida;
}

int ejecutar(const std::string& orden) {
    int estado = std::system(orden.c_str());
    // The shell's exit code when it exited normally; -1 when a signal ended it.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

std::string hacer_zip(const std::vector<EntradaZip>& entradas) {
    CarpetaTemporal carpeta;
    auto ruta = (carpeta.ruta / "a.zip").string();
    int fallo = 0;
    zip_t* z = zip_open(ruta.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &fallo);
    for (auto& e : entradas) {
        zip_int64_t i;
        // A name ending in "/" becomes a folder entry, and its `contenido` is ignored.
        if (e.nombre.ends_with('/')) {
            i = zip_dir_add(z, e.nombre.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // libzip reads the contents at zip_close, while `entradas` lives
            zip_source_t* s = zip_source_buffer(z, e.contenido.data(), e.contenido.size(), 0);
            i = zip_file_add(z, e.nombre.c_str(), s, ZIP_FL_ENC_RAW);
        }
        if (i < 0) throw std::runtime_error("zip: cannot add " + e.nombre);
        // The Unix mode sits in the upper 16 bits of the external attributes; S_IFLNK | 0777 marks
        // a symbolic link whose target is the entry's content.
        if (e.enlace)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             (S_IFLNK | 0777u) << 16);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    // Read back into memory before the temporary folder goes away on return.
    return leer_archivo(ruta);
}

// carpeta_ is declared before secreta_, so the folder exists when the path is formed.
ParClaves::ParClaves() : secreta_(carpeta_.ruta / "clave.key") {
    auto publica = carpeta_.ruta / "clave.pub";
    // -W makes a key without a password, so signing needs no input.
    if (ejecutar("minisign -G -W -p '" + publica.string() + "' -s '" + secreta_.string() +
                 "' >/dev/null 2>&1") != 0)
        throw std::runtime_error("minisign -G failed");
    // The Base64 covers the whole public key file, comment line included.
    clave_ = base64(leer_archivo(publica));
}

// The given public key is not checked against the secret key.
ParClaves::ParClaves(const std::filesystem::path& secreta, std::string clave_publica_base64)
    : secreta_(secreta), clave_(std::move(clave_publica_base64)) {}

std::string ParClaves::firmar(std::string_view datos, Forma forma,
                              const std::string& comentario) const {
    auto mensaje = carpeta_.ruta / "mensaje";
    auto firma = carpeta_.ruta / "mensaje.minisig";
    escribir_archivo(mensaje, datos);
    // -l selects the legacy form, -t sets the trusted comment, and stdin is /dev/null so minisign
    // cannot wait for input.
    std::string orden = "minisign -S " + std::string(forma == Forma::legado ? "-l " : "") + "-s '" +
                        secreta_.string() + "' -m '" + mensaje.string() + "' -x '" +
                        firma.string() + "' -t '" + comentario + "' </dev/null >/dev/null 2>&1";
    if (ejecutar(orden) != 0) throw std::runtime_error("minisign -S failed");
    return base64(leer_archivo(firma));
}

}  // namespace drenvia::prueba
