#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/resultado.h"

namespace drenvia {

// A version under Semantic Versioning 2.0.0.  The text forms are kept as
// parsed; `texto` gives the normalised form without a leading "v".
struct VersionSemantica {
    std::uint64_t mayor = 0;
    std::uint64_t menor = 0;
    std::uint64_t parche = 0;
    std::string previa;       // the part after "-", empty when there is none
    std::string compilacion;  // the part after "+", empty when there is none

    std::string texto() const;

    // Precedence: major, minor and patch as numbers, then the pre-release
    // part (a version without one ranks above the same version with one).
    // The build metadata decides last, so versions that differ only there
    // are not equal.
    friend std::strong_ordering operator<=>(const VersionSemantica&, const VersionSemantica&);
    friend bool operator==(const VersionSemantica& a, const VersionSemantica& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

// Parses a version text; any number of leading "v" characters is ignored.
Resultado<VersionSemantica> leer_version(std::string_view texto);

}  // namespace drenvia
