/*
 * Builds and sends the updater's HTTP requests through libcurl. `rellenar_punto_final` fills an
 * endpoint template's placeholders with form-encoded values, and `analizar_direccion` then accepts
 * the result only as an absolute http or https address, returning libcurl's normalised form.
 * `obtener` performs one GET, and the `recibir` callback streams the body into memory and reports
 * progress. Every path that creates a libcurl handle calls `iniciar_curl` first, so global
 * initialisation happens once per process before any handle exists.
 */
#include "actualizacion/intercambio.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace drenvia::actualizacion {

namespace {

// The once_flag makes curl_global_init run a single time even when several threads reach this
// together.
void iniciar_curl() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters for unique_ptr, so that each libcurl object is released on every return path, including
// the early error returns.
struct BorrarUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct BorrarEasy {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct BorrarLista {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// application/x-www-form-urlencoded serialisation of one value.
std::string como_valor_de_formulario(std::string_view valor) {
    static const char* cifras = "0123456789ABCDEF";
    std::string salida;
    for (unsigned char c : valor) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            salida += static_cast<char>(c);
        } else if (c == ' ') {
            salida += '+';
        } else {
            salida += '%';
            salida += cifras[c >> 4];
            salida += cifras[c & 15];
        }
    }
    return salida;
}

// The search resumes after the inserted value, so text brought in by `valor` is never searched
// again. A value that itself contains `buscado` therefore cannot make the loop run forever.
void reemplazar_todo(std::string& texto, std::string_view buscado, std::string_view valor) {
    for (auto pos = texto.find(buscado); pos != std::string::npos;
         pos = texto.find(buscado, pos + valor.size()))
        texto.replace(pos, buscado.size(), valor);
}

// The address is parsed with libcurl's URL API, any scheme other than http or https is refused,
// and libcurl's normalised full address is returned.
Resultado<std::string> analizar_direccion(const std::string& texto) {
    iniciar_curl();
    std::unique_ptr<CURLU, BorrarUrl> url(curl_url());
    if (!url) return error("Adresse: kein Speicher");
    if (auto rc = curl_url_set(url.get(), CURLUPART_URL, texto.c_str(), 0); rc != CURLUE_OK)
        return error("ungültige Adresse \"" + texto + "\": " + curl_url_strerror(rc));
    char* esquema = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &esquema, 0);
    std::string s = esquema ? esquema : "";
    curl_free(esquema);
    if (s != "http" && s != "https")
        return error("ungültige Adresse \"" + texto + "\": Schema " + s + " nicht erlaubt");
    char* completa = nullptr;
    curl_url_get(url.get(), CURLUPART_URL, &completa, 0);
    // If libcurl cannot hand back the full address, the caller's text is used unchanged.
    std::string resultado = completa ? completa : texto;
    curl_free(completa);
    return resultado;
}

// Handed to `recibir` through CURLOPT_WRITEDATA. Its pointers lead into `obtener`'s locals and are
// valid only while curl_easy_perform runs.
struct Recepcion {
    CURL* curl;
    std::vector<std::uint8_t>* cuerpo;
    const Progreso* progreso;
};

// For write callbacks libcurl passes a size of 1, so `largo` is the byte count. Returning any
// other number makes libcurl abort the transfer.
std::size_t recibir(char* datos, std::size_t, std::size_t largo, void* usuario) {
    auto* r = static_cast<Recepcion*>(usuario);
    try {
        r->cuerpo->insert(r->cuerpo->end(), datos, datos + largo);
        if (*r->progreso) {
            // The value stays -1 when the server announced no Content-Length, and -1 is reported
            // as nullopt.
            curl_off_t total = -1;
            curl_easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            (*r->progreso)(
                largo, total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                  : std::nullopt);
        }
    } catch (...) {
        // This makes curl_easy_perform fail, so `obtener` returns an error instead of a partial
        // body.
        return CURL_WRITEFUNC_ERROR;  // no exception may cross libcurl
    }
    return largo;
}

}  // namespace

std::string agente_usuario(std::string_view version) {
    return "drenvia-actualizacion/" + std::string(version);
}

Resultado<std::string> rellenar_punto_final(std::string_view plantilla,
                                            const ValoresPuntoFinal& valores) {
    // Encoded placeholders are replaced before plain ones. Form encoding turns '{' into %7B, so a
    // value such as "{{arch}}" is inserted as "%7B%7Barch%7D%7D"; if the plain pass ran first, the
    // encoded pass would then wrongly replace that text.
    std::string texto(plantilla);
    const std::string* en_orden[] = {&valores.version_actual, &valores.objetivo,
                                     &valores.arquitectura, &valores.tipo_paquete};
    const char* codificados[] = {"%7B%7Bcurrent_version%7D%7D", "%7B%7Btarget%7D%7D",
                                 "%7B%7Barch%7D%7D", "%7B%7Bbundle_type%7D%7D"};
    const char* llanos[] = {"{{current_version}}", "{{target}}", "{{arch}}", "{{bundle_type}}"};
    for (int i = 0; i < 4; ++i)
        reemplazar_todo(texto, codificados[i], como_valor_de_formulario(*en_orden[i]));
    for (int i = 0; i < 4; ++i)
        reemplazar_todo(texto, llanos[i], como_valor_de_formulario(*en_orden[i]));
    return analizar_direccion(texto);
}

// True only when the text parses and its scheme is http or https.
bool es_direccion_absoluta(std::string_view direccion) {
    return analizar_direccion(std::string(direccion)).has_value();
}

Resultado<RespuestaHttp> obtener(const std::string& direccion, std::string_view aceptar,
                                 const std::string& agente, const Progreso& progreso) {
    iniciar_curl();
    std::unique_ptr<CURL, BorrarEasy> curl(curl_easy_init());
    if (!curl) return error("HTTP: libcurl lässt sich nicht starten");
    // The header list and the `mensaje` buffer are only referenced by libcurl, so both must
    // outlive curl_easy_perform.
    std::unique_ptr<curl_slist, BorrarLista> cabeceras(
        curl_slist_append(nullptr, ("Accept: " + std::string(aceptar)).c_str()));

    RespuestaHttp respuesta;
    Recepcion recepcion{curl.get(), &respuesta.cuerpo, &progreso};
    char mensaje[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, direccion.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agente.c_str());
    // The protocol rule applies both to the first request and to every redirect target, so a
    // redirect cannot move the transfer to another scheme.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals, which matters when this runs outside the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, mensaje);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recibir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcion);

    if (CURLcode rc = curl_easy_perform(c); rc != CURLE_OK) {
        // libcurl's detailed error buffer is preferred; when it is empty, the generic text for the
        // code is used.
        std::string texto = mensaje[0] ? mensaje : curl_easy_strerror(rc);
        return error("HTTP-Anfrage an " + direccion + " fehlgeschlagen: " + texto);
    }
    // This is reached for any HTTP status, 4xx and 5xx included, because only transport failures
    // make perform fail here.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &respuesta.estado);
    return respuesta;
}

}  // namespace drenvia::actualizacion
