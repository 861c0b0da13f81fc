/*
 * Starts a Node test server as a child process, takes its origin from the first line the server
 * prints, and scripts and inspects it over HTTP(S) through libcurl. The constructors choose the
 * script and how that line is parsed, and arrancar forks, wires the pipes and reads it. Every
 * scripting call (manifiesto, paquete, peticiones, reiniciar) goes through control. The destructor
 * closes the child's stdin, sends SIGTERM and reaps the child.
 */
#include "servidor_prueba.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace drenvia::prueba {

namespace {

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA and returns n
// so the transfer continues (libcurl passes a size of 1).
std::size_t juntar(char* datos, std::size_t, std::size_t n, void* destino) {
    static_cast<std::string*>(destino)->append(datos, n);
    return n;
}

}  // namespace

ServidorPrueba::ServidorPrueba() {
    arrancar(
        std::string(DRENVIA_DIR_FUENTES) + "/tools/simulador/servidor.js --puerto 0 --ping-ms 0",
        true);
}

ServidorPrueba::ServidorPrueba(const std::filesystem::path& certificado,
                               const std::filesystem::path& clave) {
    arrancar(std::string(DRENVIA_DIR_FUENTES) +
                 "/tests/unidad/actualizacion/servidor_prueba.js --tls " + certificado.string() +
                 " " + clave.string(),
             false);
    origen_ = "https://127.0.0.1:" + origen_;
}

void ServidorPrueba::arrancar(const std::string& orden, bool simulador) {
    int a_hijo[2], del_hijo[2];
    if (pipe(a_hijo) != 0 || pipe(del_hijo) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(a_hijo[0], 0);
        dup2(del_hijo[1], 1);
        close(a_hijo[1]);
        close(del_hijo[0]);
        // "exec" makes the shell replace itself with node, so pid_ is node's own process and the
        // destructor's SIGTERM reaches it.
        std::string completa = std::string("exec ") + DRENVIA_NODE + " " + orden;
        execl("/bin/sh", "sh", "-c", completa.c_str(), nullptr);
        _exit(127);
    }
    close(a_hijo[0]);
    close(del_hijo[1]);
    entrada_ = a_hijo[1];
    // The first line: the port, or the simulator's "simulador en http://H:P ...".
    std::string linea;
    char c;
    while (read(del_hijo[0], &c, 1) == 1 && c != '\n') linea += c;
    close(del_hijo[0]);
    if (simulador) {
        auto i = linea.find("http://");
        if (i == std::string::npos) throw std::runtime_error("simulator did not start: " + linea);
        origen_ = linea.substr(i, linea.find(' ', i) - i);
        while (!origen_.empty() && (origen_.back() == ')' || origen_.back() == ','))
            origen_.pop_back();
    } else {
        if (linea.empty()) throw std::runtime_error("test server did not start");
        origen_ = linea;
    }
}

ServidorPrueba::~ServidorPrueba() {
    if (entrada_ >= 0) close(entrada_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string ServidorPrueba::endpoint() const {
    return origen_ + "/api/actualizacion.php?v={{current_version}}&t={{target}}&a={{arch}}";
}

std::string ServidorPrueba::url_paquete(const std::string& nombre) const {
    return origen_ + "/api/actualizacion/paquetes/" + nombre;
}

std::string ServidorPrueba::control(const std::string& metodo, const std::string& ruta,
                                    const std::string& cuerpo) {
    CURL* c = curl_easy_init();
    std::string respuesta;
    std::string url = origen_ + "/control/actualizacion" + ruta;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo.c_str());
    // Non-GET requests send cuerpo with an explicit size, so package bytes containing '\0' go
    // whole.
    if (metodo != "GET") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, cuerpo.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, juntar);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &respuesta);
    CURLcode rc = curl_easy_perform(c);
    long estado = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
    curl_easy_cleanup(c);
    // A transport error or any status but 200 throws, with the response body in the message.
    if (rc != CURLE_OK || estado != 200)
        throw std::runtime_error("control " + ruta + " failed: " + respuesta);
    return respuesta;
}

void ServidorPrueba::manifiesto(long estado, const nlohmann::json& cuerpo, int retraso_ms,
                                bool cortar) {
    nlohmann::json orden = {
        {"estado", estado}, {"cuerpo", cuerpo}, {"retraso_ms", retraso_ms}, {"cortar", cortar}};
    control("POST", "/manifiesto", orden.dump());
}

void ServidorPrueba::paquete(const std::string& nombre, const std::string& bytes, long estado,
                             std::optional<std::size_t> cortar_tras) {
    // Status and optional cut point travel as query parameters; the request body is the package
    // bytes.
    std::string ruta = "/paquetes/" + nombre + "?estado=" + std::to_string(estado);
    if (cortar_tras) ruta += "&cortar_tras=" + std::to_string(*cortar_tras);
    control("PUT", ruta, bytes);
}

nlohmann::json ServidorPrueba::peticiones() {
    return nlohmann::json::parse(control("GET", "/peticiones", ""));
}

void ServidorPrueba::reiniciar() {
    control("POST", "/reiniciar", "");
}

}  // namespace drenvia::prueba
