#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "config/resultado.h"

namespace drenvia::actualizacion {

// Verifies a minisign signature of `paquete`.
//   clave: Base64 of a minisign public-key file (comment line, key line).
//   firma: Base64 of a minisign signature file (comment line, signature
//          line, trusted comment line, global signature line).
// Both signature forms are accepted: "Ed" (Ed25519 over the bytes) and "ED"
// (Ed25519 over their BLAKE2b-512 digest).  The key ids must match, and the
// global signature must verify over the signature and the trusted comment.
Resultado<> verificar_firma(std::span<const std::uint8_t> paquete, std::string_view firma,
                            std::string_view clave);

}  // namespace drenvia::actualizacion
