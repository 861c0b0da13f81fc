#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/resultado.h"

namespace drenvia::actualizacion {

enum class TipoPaquete { zip, exe, msi, desconocido };

// Told by the package's first bytes: "PK" (ZIP), "MZ" (exe) or the
// compound-file signature D0 CF 11 E0 A1 B1 1A E1 (msi).
TipoPaquete tipo_paquete(std::span<const std::uint8_t> paquete);

// One argument with the Windows quoting rules: enclosed in double quotes when
// it is empty or holds a space, a tab or a slash; inner double quotes and the
// backslashes before them (or before the closing quote) are escaped.
std::string comillas_windows(std::string_view argumento);

// What the shell is asked to open: a program and its argument text.
struct Orden {
    std::filesystem::path programa;
    std::string argumentos;
    friend bool operator==(const Orden&, const Orden&) = default;
};

// exe installer in passive mode: "/P /UPDATE /R /ARGS" and the program's own
// arguments, each quoted by `comillas_windows`.
Orden orden_exe(const std::filesystem::path& instalador,
                const std::vector<std::string>& argumentos);

// msi package in passive mode through msiexec.exe of `raiz_sistema`
// (SYSTEMROOT; plain "msiexec.exe" without it).
Orden orden_msi(const std::filesystem::path& paquete, const std::vector<std::string>& argumentos,
                const std::optional<std::string>& raiz_sistema);

// Unpacks a ZIP archive held in memory into the existing empty folder
// `carpeta` and returns the first file of the archive whose extension is exe
// or msi.  The whole archive is refused, before anything is written, when an
// entry's name is absolute or holds "..", or the entry is a link or another
// special file.
Resultado<std::filesystem::path> desempaquetar_zip(std::span<const std::uint8_t> paquete,
                                                   const std::filesystem::path& carpeta);

// What the installer start needs from the program and the system; the pass
// fills it with the real steps, tests with their own.
struct Instalacion {
    std::filesystem::path carpeta_temporal;          // the folder for the new folder
    std::vector<std::string> argumentos;             // the program's own, without its path
    std::optional<std::string> raiz_sistema;         // SYSTEMROOT
    std::function<void()> limpiar;                   // the application's clean-up before exit
    std::function<Resultado<>()> deshacer_limpieza;  // takes back what `limpiar` released
    std::function<Resultado<>(const std::filesystem::path&, std::string_view)> abrir;  // shell open
    std::function<void(int)> salir;  // ends the process with this code
};

// Writes the installer (or unpacks the archive) into a new temporary folder,
// runs the clean-up right before it asks the shell to open the installer's
// command, and ends the process with code 0 when it started.  Fails when the
// package is of no known kind, when a ZIP archive is refused or holds no
// installer, or with the shell's error; then the clean-up is undone, so the
// program keeps running as before, and the new folder is removed again.
Resultado<> iniciar_instalador(std::span<const std::uint8_t> paquete,
                               const Instalacion& instalacion);

}  // namespace drenvia::actualizacion
