// How long one answer of the page handler takes: every request decompresses
// its file and builds its policy anew, with no cache.
#include <benchmark/benchmark.h>

#include <string>

#include "config/configuracion.h"
#include "config/paquete.h"

namespace {

using namespace drenvia::config;

// Built on first call and kept for the process, so building the record stays outside every timed
// loop.
const ConfiguracionIntegrada& configuracion() {
    static const ConfiguracionIntegrada c = *contexto_generado(paquete_integrado());
    return c;
}

void responder_clave(benchmark::State& estado, const char* direccion) {
    const auto& c = configuracion();
    std::size_t bytes = 0;
    for (auto _ : estado) {
        // Each iteration resolves, decompresses and, for pages, builds the policy anew, since
        // responder keeps no state.
        auto r = responder(c, direccion, origen_local);
        benchmark::DoNotOptimize(r);
        // Only successful answers add their body size, so the reported throughput counts
        // decompressed bytes served.
        if (r) bytes += r->cuerpo.size();
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ResolverRutaLarga(benchmark::State& estado) {
    // 64 KiB of "a" followed by encoded slashes, a ".." part and a "%" without two hex digits,
    // timing key resolution alone on long input.
    const std::string ruta = "/" + std::string(64 * 1024, 'a') + "%2F..%2F%zz";
    for (auto _ : estado) benchmark::DoNotOptimize(resolver_clave(paquete_integrado(), ruta));
}

}  // namespace

BENCHMARK_CAPTURE(responder_clave, index_html, "drenvia://localhost/index.html");
BENCHMARK_CAPTURE(responder_clave, leaflet_js, "drenvia://localhost/vendor/leaflet.js");
BENCHMARK_CAPTURE(responder_clave, icon_png, "drenvia://localhost/icon.png");
BENCHMARK(BM_ResolverRutaLarga);
BENCHMARK_MAIN();
