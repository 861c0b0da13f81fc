#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The small log file "drenvia_actualizacion.log" in the temporary folder: one
// line per entry, appended by the start-up and by the update pass, never read
// by the program.
namespace drenvia {

// Whole seconds since 1970-01-01 UTC of a Windows file time (100 ns intervals
// since 1601-01-01 UTC); 0 for a time before 1970.
std::uint64_t segundos_desde_filetime(std::uint64_t intervalos);

// One line of the log: the seconds in decimal, a tab, the message, a line feed.
std::string linea_registro(std::uint64_t segundos, std::string_view mensaje);

// The log file's path: the temporary folder joined with "drenvia_actualizacion.log".
std::filesystem::path ruta_registro();

// Appends one line for the current time to the file at `archivo`, creating it
// when missing.  Every failure is swallowed: the line is lost.
void escribir_registro_en(const std::filesystem::path& archivo, std::string_view mensaje);

// Appends one line to the log file.  Every failure is swallowed.
void escribir_registro(std::string_view mensaje);

}  // namespace drenvia
