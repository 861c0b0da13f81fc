/*
 * Turns a verified package into a running installer. iniciar_instalador recognises the package by
 * its first bytes, makes a fresh temporary folder and writes the package there; for a ZIP archive,
 * desempaquetar_zip checks and extracts every entry and picks the installer file. It then builds
 * the command line with orden_exe or orden_msi, runs the caller's cleanup, starts the installer
 * and exits. Each failure after the folder exists removes the folder again; the callbacks of
 * Instalacion supply the cleanup, the start and the exit.
 */
#include "actualizacion/instalador.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "comun/archivo.h"

namespace drenvia::actualizacion {

namespace {

namespace fs = std::filesystem;

std::string minusculas(std::string t) {
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t;
}

std::string extension(const fs::path& ruta) {
    return minusculas(ruta.extension().string());
}

// O_EXCL: a name that is already there (a duplicate entry) is refused.
Resultado<> escribir_nuevo(const fs::path& ruta, const std::uint8_t* datos, std::size_t largo,
                           mode_t modo) {
    auto r = escribir_archivo(ruta, {reinterpret_cast<const char*>(datos), largo},
                              O_CREAT | O_EXCL | O_NOFOLLOW, modo);
    if (!r) return error("Installer: " + r.error());
    return {};
}

// The parts of an entry's name ("/" and "\" both separate them), or an
// error when the name could lead outside the folder.
Resultado<std::vector<std::string>> partes_seguras(std::string_view nombre) {
    if (nombre.empty()) return error("leerer Name");
    if (nombre.front() == '/' || nombre.front() == '\\') return error("absoluter Pfad");
    if (nombre.find('\0') != std::string_view::npos) return error("NUL im Namen");
    std::vector<std::string> partes;
    std::size_t inicio = 0;
    // The bound includes nombre.size() so that the piece after the last separator is checked as
    // well. A trailing separator yields an empty last piece, which is allowed and dropped: "a/b/"
    // gives a and b, while "a//b" fails.
    while (inicio <= nombre.size()) {
        auto fin = nombre.find_first_of("/\\", inicio);
        if (fin == std::string_view::npos) fin = nombre.size();
        std::string_view parte = nombre.substr(inicio, fin - inicio);
        bool ultima = fin == nombre.size();
        if (parte.empty() && !ultima) return error("leerer Pfadteil");
        if (parte == "..") return error("\"..\" im Pfad");
        if (parte == ".") return error("\".\" im Pfad");
        // A colon is refused in any piece, so both "C:x" and "f:stream" are rejected.
        if (parte.find(':') != std::string_view::npos)
            return error("Laufwerk oder Datenstrom im Pfad");
        if (!parte.empty()) partes.emplace_back(parte);
        inicio = fin + 1;
    }
    if (partes.empty()) return error("leerer Name");
    return partes;
}

struct CerrarZip {
    // zip_discard closes the archive without writing anything back to it.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct CerrarArchivoZip {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Entrada {
    zip_uint64_t indice;
    fs::path relativa;
    bool carpeta;
};

void borrar(const fs::path& carpeta) {
    std::error_code ec;
    fs::remove_all(carpeta, ec);
}

Resultado<fs::path> carpeta_nueva(const fs::path& base) {
    std::string plantilla = (base / "drenvia-actualizacion-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder with owner-only
    // permissions.
    if (!mkdtemp(plantilla.data()))
        return error("Installer: kein temporärer Ordner in " + base.string() + ": " +
                     std::strerror(errno));
    return fs::path(plantilla);
}

}  // namespace

TipoPaquete tipo_paquete(std::span<const std::uint8_t> paquete) {
    const std::string_view bytes(reinterpret_cast<const char*>(paquete.data()), paquete.size());
    // Only the first bytes decide; an empty or too short package, or any other start, is unknown.
    if (bytes.starts_with("PK")) return TipoPaquete::zip;
    if (bytes.starts_with("MZ")) return TipoPaquete::exe;
    if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return TipoPaquete::msi;
    return TipoPaquete::desconocido;
}

std::string comillas_windows(std::string_view argumento) {
    // An argument is put in quotes when it is empty or contains a space, a tab or a '/'.
    bool entre_comillas =
        argumento.empty() || argumento.find_first_of(" \t/") != std::string_view::npos;
    std::string salida;
    if (entre_comillas) salida += '"';
    std::size_t barras = 0;
    for (char c : argumento) {
        if (c == '\\') {
            ++barras;
        } else {
            // A run of n backslashes before a double quote becomes 2n+1 backslashes followed by
            // the quote: a\"b becomes a\\\"b.
            if (c == '"') salida.append(barras + 1, '\\');
            barras = 0;
        }
        salida += c;
    }
    if (entre_comillas) {
        salida.append(barras, '\\');
        salida += '"';
    }
    return salida;
}

Orden orden_exe(const fs::path& instalador, const std::vector<std::string>& argumentos) {
    std::string texto = "/P /UPDATE /R /ARGS";
    for (auto& a : argumentos) texto += " " + comillas_windows(a);
    return {instalador, texto};
}

Orden orden_msi(const fs::path& paquete, const std::vector<std::string>& argumentos,
                const std::optional<std::string>& raiz_sistema) {
    fs::path msiexec = raiz_sistema ? fs::path(*raiz_sistema + "\\System32\\msiexec.exe")
                                    : fs::path("msiexec.exe");
    // The program's arguments form one property value in double quotes;
    // a double quote inside it is written twice.
    std::string propios;
    for (auto& a : argumentos) propios += (propios.empty() ? "" : " ") + comillas_windows(a);
    std::string valor;
    // Example: the arguments --x and "a b" give the text --x "a b", which is written as --x ""a
    // b"" inside LAUNCHAPPARGS.
    for (char c : propios) valor += c == '"' ? std::string("\"\"") : std::string(1, c);
    std::string texto = "/i \"" + paquete.string() +
                        "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" + valor +
                        "\"";
    return {msiexec, texto};
}

Resultado<fs::path> desempaquetar_zip(std::span<const std::uint8_t> paquete,
                                      const fs::path& carpeta) {
    zip_error_t fallo;
    zip_error_init(&fallo);
    // The final 0 leaves the buffer owned by the caller, so `paquete` must stay alive while the
    // archive is open; here the archive is closed before the function returns.
    zip_source_t* fuente = zip_source_buffer_create(paquete.data(), paquete.size(), 0, &fallo);
    if (!fuente) {
        std::string t = zip_error_strerror(&fallo);
        zip_error_fini(&fallo);
        return error("ZIP-Archiv: " + t);
    }
    std::unique_ptr<zip_t, CerrarZip> archivo(
        zip_open_from_source(fuente, ZIP_RDONLY | ZIP_CHECKCONS, &fallo));
    // When opening fails, the source still belongs to this function and is freed here; once the
    // archive is open, it owns the source.
    if (!archivo) {
        zip_source_free(fuente);
        std::string t = zip_error_strerror(&fallo);
        zip_error_fini(&fallo);
        return error("ZIP-Archiv ist beschädigt: " + t);
    }
    zip_error_fini(&fallo);

    // First every entry is checked; nothing is written for a refused archive.
    std::vector<Entrada> entradas;
    zip_int64_t cuantas = zip_get_num_entries(archivo.get(), 0);
    for (zip_int64_t i = 0; i < cuantas; ++i) {
        auto indice = static_cast<zip_uint64_t>(i);
        // ZIP_FL_ENC_RAW gives the name bytes as they are stored, with no conversion.
        const char* nombre = zip_get_name(archivo.get(), indice, ZIP_FL_ENC_RAW);
        if (!nombre) return error("ZIP-Archiv: Eintrag " + std::to_string(i) + " ohne Namen");
        auto partes = partes_seguras(nombre);
        if (!partes)
            return error("ZIP-Archiv abgelehnt: Eintrag \"" + std::string(nombre) +
                         "\": " + partes.error());
        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        // Only entries made on Unix carry a file type, in the upper 16 bits of their external
        // attributes. Entries from other systems skip this test, and a type of 0 passes.
        if (zip_file_get_external_attributes(archivo.get(), indice, 0, &sistema, &atributos) == 0 &&
            sistema == ZIP_OPSYS_UNIX) {
            auto tipo = (atributos >> 16) & S_IFMT;
            if (tipo == S_IFLNK)
                return error("ZIP-Archiv abgelehnt: Eintrag \"" + std::string(nombre) +
                             "\" ist ein Link");
            if (tipo != 0 && tipo != S_IFREG && tipo != S_IFDIR)
                return error("ZIP-Archiv abgelehnt: Eintrag \"" + std::string(nombre) +
                             "\" ist keine Datei");
        }
        fs::path relativa;
        for (auto& p : *partes) relativa /= p;
        std::string_view n(nombre);
        // partes_seguras has already made sure the name is not empty; a trailing separator marks a
        // folder entry.
        entradas.push_back({indice, relativa, n.back() == '/' || n.back() == '\\'});
    }

    std::optional<fs::path> instalador;
    for (auto& e : entradas) {
        fs::path destino = carpeta / e.relativa;
        std::error_code ec;
        // Parent folders are created for files too, because an archive need not list its folders
        // as entries.
        fs::create_directories(e.carpeta ? destino : destino.parent_path(), ec);
        if (ec)
            return error("ZIP-Archiv: Ordner für " + e.relativa.string() +
                         " lässt sich nicht anlegen: " + ec.message());
        if (e.carpeta) continue;
        std::unique_ptr<zip_file_t, CerrarArchivoZip> f(
            zip_fopen_index(archivo.get(), e.indice, 0));
        if (!f)
            return error("ZIP-Archiv: " + e.relativa.string() + ": " + zip_strerror(archivo.get()));
        std::vector<std::uint8_t> datos;
        std::uint8_t bloque[65536];
        zip_int64_t n;
        // Each file is read whole into memory in 64 KiB blocks; a negative read ends in an error.
        while ((n = zip_fread(f.get(), bloque, sizeof bloque)) > 0)
            datos.insert(datos.end(), bloque, bloque + n);
        if (n < 0)
            return error("ZIP-Archiv: " + e.relativa.string() + ": " + zip_file_strerror(f.get()));
        // The first .exe or .msi file in archive order becomes the installer, with the extension
        // compared without regard to case. It is written with mode 0700; every other file gets
        // 0600.
        bool es_instalador =
            !instalador && (extension(e.relativa) == ".exe" || extension(e.relativa) == ".msi");
        // Two entries that map to the same path fail here, through O_EXCL.
        if (auto r =
                escribir_nuevo(destino, datos.data(), datos.size(), es_instalador ? 0700 : 0600);
            !r)
            return error(r.error());
        if (es_instalador) instalador = destino;
    }
    if (!instalador) return error("ZIP-Archiv enthält keine exe- oder msi-Datei");
    return *instalador;
}

Resultado<> iniciar_instalador(std::span<const std::uint8_t> paquete,
                               const Instalacion& instalacion) {
    auto tipo = tipo_paquete(paquete);
    if (tipo == TipoPaquete::desconocido) return error("Installer: unbekannte Paketart");

    auto carpeta = carpeta_nueva(instalacion.carpeta_temporal);
    if (!carpeta) return error(carpeta.error());

    fs::path instalador;
    // A failed extraction may already have written files, so the whole folder is removed.
    if (tipo == TipoPaquete::zip) {
        auto r = desempaquetar_zip(paquete, *carpeta);
        if (!r) {
            borrar(*carpeta);
            return error(r.error());
        }
        instalador = *r;
    } else {
        // A bare exe or msi package gets a fixed name, and its extension then picks the command
        // form below.
        instalador = *carpeta / (tipo == TipoPaquete::exe ? "drenvia-alerta-instalador.exe"
                                                          : "drenvia-alerta-instalador.msi");
        if (auto r = escribir_nuevo(instalador, paquete.data(), paquete.size(), 0700); !r) {
            borrar(*carpeta);
            return error(r.error());
        }
    }

    // For a ZIP archive the extension of the extracted file decides, so an archive holding an msi
    // is run through msiexec.
    Orden orden = extension(instalador) == ".msi"
                      ? orden_msi(instalador, instalacion.argumentos, instalacion.raiz_sistema)
                      : orden_exe(instalador, instalacion.argumentos);
    // An installer that starts the program again at once must find neither
    // the tray icon nor the single-instance claim of this copy.
    if (instalacion.limpiar) instalacion.limpiar();
    // If the start fails, the cleanup is undone when the caller supplied a way to do so, and any
    // failure of that undo is added to the message.
    if (auto r = instalacion.abrir(orden.programa, orden.argumentos); !r) {
        std::string texto = "Installer konnte nicht gestartet werden: " + r.error();
        if (instalacion.deshacer_limpieza) {
            if (auto d = instalacion.deshacer_limpieza(); !d)
                texto += " (Aufräumen nicht rückgängig gemacht: " + d.error() + ")";
        }
        borrar(*carpeta);
        return error(texto);
    }
    // On this path the folder is not removed, because the installer was started from it.
    instalacion.salir(0);
    // Reached only if `salir` returns.
    return {};
}

}  // namespace drenvia::actualizacion
