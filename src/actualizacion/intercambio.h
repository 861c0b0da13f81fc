#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/resultado.h"

namespace drenvia::actualizacion {

// The User-Agent of every request of the updater of program version `version`.
std::string agente_usuario(std::string_view version);

// The values that replace the endpoint's placeholders.
struct ValoresPuntoFinal {
    std::string version_actual;
    std::string objetivo = "windows";
    std::string arquitectura = "x86_64";
    std::string tipo_paquete = "nsis";
};

// Replaces every occurrence of the placeholders (first their percent-encoded
// forms, then the plain ones) with their values, encoded as form values, and
// parses the result as an absolute address.
Resultado<std::string> rellenar_punto_final(std::string_view plantilla,
                                            const ValoresPuntoFinal& valores);

// True when `direccion` parses as an absolute http or https address.
bool es_direccion_absoluta(std::string_view direccion);

struct RespuestaHttp {
    long estado = 0;
    std::vector<std::uint8_t> cuerpo;
};

// Called for every piece of the body: its length and the Content-Length
// announced by the server, if any.
using Progreso = std::function<void(std::size_t trozo, std::optional<std::uint64_t> total)>;

// One GET with the given Accept and User-Agent headers; the
// body is read to its end into memory.  The server's certificate and host
// name are verified against the system's trust store; the proxy settings of
// the environment apply; there is no time limit.  Redirects are followed
// (http and https only).  Fails only on transport errors: every status is
// handed back.
Resultado<RespuestaHttp> obtener(const std::string& direccion, std::string_view aceptar,
                                 const std::string& agente, const Progreso& progreso = {});

}  // namespace drenvia::actualizacion
