/*
 * Verifies a minisign signature over a package held in memory, using libsodium. The key and the
 * signature arrive as Base64 of whole minisign files, so each is decoded twice: once as a file,
 * split into lines by lineas, and once per line for the binary payload. The checks run in a fixed
 * order: key format, signature layout and algorithm, key id match, the signature over the package,
 * and last the global signature over the trusted comment. The first failure ends the check with
 * its message.
 */
#include "actualizacion/firma.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace drenvia::actualizacion {

namespace {

constexpr std::size_t largo_id = 8;

Resultado<std::vector<std::uint8_t>> desde_base64(std::string_view texto, const char* ignorar,
                                                  std::string_view que) {
    // Upper bound on the decoded size: every four Base64 characters give at most three bytes, plus
    // room for a short final group.
    std::vector<std::uint8_t> salida(texto.size() / 4 * 3 + 3);
    std::size_t largo = 0;
    const char* fin = nullptr;
    // `ignorar` lists the characters skipped inside the text: whitespace for the outer files, none
    // for single lines. Decoding must stop exactly at the end of the text, so any trailing
    // characters fail.
    if (sodium_base642bin(salida.data(), salida.size(), texto.data(), texto.size(), ignorar, &largo,
                          &fin, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fin != texto.data() + texto.size())
        return error(std::string(que) + ": ungültiges Base64");
    salida.resize(largo);
    return salida;
}

// Splits a decoded file into its lines ("\n" or "\r\n"); a final line end
// ends the last line and opens no empty one.
std::vector<std::string> lineas(std::string_view texto) {
    std::vector<std::string> salida;
    while (!texto.empty()) {
        auto fin = texto.find('\n');
        std::string_view linea = texto.substr(0, fin);
        // Example: "a\r\nb\n" gives "a" and "b"; "a\n\nb" keeps the empty middle line.
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        salida.emplace_back(linea);
        if (fin == std::string_view::npos) break;
        texto.remove_prefix(fin + 1);
    }
    return salida;
}

std::string id_hex(const std::uint8_t* id) {
    // minisign prints the id as a little-endian number
    static const char* cifras = "0123456789ABCDEF";
    std::string t;
    // The last id byte is printed first, as two upper-case hex digits per byte: bytes 01 02 ... 08
    // print as "0807060504030201".
    for (int i = largo_id - 1; i >= 0; --i) {
        t += cifras[id[i] >> 4];
        t += cifras[id[i] & 15];
    }
    return t;
}

}  // namespace

Resultado<> verificar_firma(std::span<const std::uint8_t> paquete, std::string_view firma,
                            std::string_view clave) {
    // sodium_init answers 1 when libsodium is already initialised, and that counts as success;
    // only a negative answer fails.
    if (sodium_init() < 0)
        return error("Signaturprüfung: libsodium lässt sich nicht initialisieren");

    // The public key: a comment line, then "Ed" + key id + Ed25519 key.
    auto archivo_clave = desde_base64(clave, " \t\r\n", "Öffentlicher Schlüssel");
    if (!archivo_clave) return error(archivo_clave.error());
    auto lineas_clave = lineas(std::string_view(
        reinterpret_cast<const char*>(archivo_clave->data()), archivo_clave->size()));
    // The number of lines is checked, but the comment line's content is not.
    if (lineas_clave.size() != 2) return error("Öffentlicher Schlüssel: erwartet zwei Zeilen");
    auto bytes_clave = desde_base64(lineas_clave[1], nullptr, "Öffentlicher Schlüssel");
    if (!bytes_clave) return error(bytes_clave.error());
    // 42 bytes in all: the "Ed" tag, the 8-byte key id and the 32-byte Ed25519 key.
    if (bytes_clave->size() != 2 + largo_id + crypto_sign_PUBLICKEYBYTES ||
        (*bytes_clave)[0] != 'E' || (*bytes_clave)[1] != 'd')
        return error("Öffentlicher Schlüssel: unbekanntes Format");
    const std::uint8_t* id_clave = bytes_clave->data() + 2;
    const std::uint8_t* clave_ed = id_clave + largo_id;

    // The signature file: four lines.
    auto archivo_firma = desde_base64(firma, " \t\r\n", "Signatur");
    if (!archivo_firma) return error(archivo_firma.error());
    auto lin = lineas(std::string_view(reinterpret_cast<const char*>(archivo_firma->data()),
                                       archivo_firma->size()));
    if (lin.size() != 4)
        return error("Signatur: erwartet vier Zeilen, gefunden " + std::to_string(lin.size()));
    constexpr std::string_view prefijo_no_fiable = "untrusted comment: ";
    constexpr std::string_view prefijo_fiable = "trusted comment: ";
    if (!lin[0].starts_with(prefijo_no_fiable))
        return error("Signatur: erste Zeile ist kein Kommentar");
    if (!lin[2].starts_with(prefijo_fiable))
        return error("Signatur: dritte Zeile ist kein vertrauenswürdiger Kommentar");

    auto bytes_firma = desde_base64(lin[1], nullptr, "Signatur");
    if (!bytes_firma) return error(bytes_firma.error());
    // 74 bytes in all: two algorithm bytes, the 8-byte key id and the 64-byte Ed25519 signature.
    if (bytes_firma->size() != 2 + largo_id + crypto_sign_BYTES)
        return error("Signatur: falsche Länge");
    const std::uint8_t* algoritmo = bytes_firma->data();
    const std::uint8_t* id_firma = algoritmo + 2;
    const std::uint8_t* firma_ed = id_firma + largo_id;
    bool prehash;
    if (algoritmo[0] == 'E' && algoritmo[1] == 'd')
        prehash = false;
    else if (algoritmo[0] == 'E' && algoritmo[1] == 'D')
        prehash = true;
    else
        return error("Signatur: unbekannter Algorithmus");

    // The ids are compared before any cryptographic work, so a package signed with a different key
    // is reported with both ids.
    if (std::memcmp(id_firma, id_clave, largo_id) != 0)
        return error("Signatur: Schlüssel-ID " + id_hex(id_firma) + " passt nicht zum Schlüssel " +
                     id_hex(id_clave));

    int ok;
    if (prehash) {
        // The "ED" form signs an unkeyed 64-byte BLAKE2b digest of the package, not the package
        // bytes.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> resumen{};
        crypto_generichash(resumen.data(), resumen.size(), paquete.data(), paquete.size(), nullptr,
                           0);
        ok = crypto_sign_verify_detached(firma_ed, resumen.data(), resumen.size(), clave_ed);
    } else {
        ok = crypto_sign_verify_detached(firma_ed, paquete.data(), paquete.size(), clave_ed);
    }
    if (ok != 0) return error("Signatur: Prüfung des Pakets fehlgeschlagen");

    auto global = desde_base64(lin[3], nullptr, "Globale Signatur");
    if (!global) return error(global.error());
    if (global->size() != crypto_sign_BYTES) return error("Globale Signatur: falsche Länge");
    // The global signature covers the 64 signature bytes followed by the trusted comment without
    // its prefix, so a changed comment fails even after the package signature has verified.
    std::vector<std::uint8_t> firmado(firma_ed, firma_ed + crypto_sign_BYTES);
    auto comentario = std::string_view(lin[2]).substr(prefijo_fiable.size());
    firmado.insert(firmado.end(), comentario.begin(), comentario.end());
    if (crypto_sign_verify_detached(global->data(), firmado.data(), firmado.size(), clave_ed) != 0)
        return error("Signatur: Prüfung des vertrauenswürdigen Kommentars fehlgeschlagen");
    return {};
}

}  // namespace drenvia::actualizacion
