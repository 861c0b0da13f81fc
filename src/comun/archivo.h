#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/resultado.h"

// Whole reads and writes on POSIX file descriptors, shared by the platform
// layer, the shell and the update service.  An interrupted call is repeated,
// a short one continued; a failure answers the system's error number.
namespace drenvia {

// Writes every byte of `datos`.  On a socket a peer that went away is an error
// (EPIPE), never a SIGPIPE.  0, or the error number (EIO for a write that
// moved nothing).
int escribir_todo(int fd, std::string_view datos);

// Reads exactly `n` bytes into `datos`.  0, or the error number (EIO for an
// end of data before `n` bytes).
int leer_exacto(int fd, void* datos, std::size_t n);

// Reads until the end of the data, appended to `destino`.  0, or the error
// number.
int leer_todo(int fd, std::string& destino);

// The whole file at `ruta`, or the error number of opening or reading it.
std::expected<std::string, int> leer_archivo(const std::filesystem::path& ruta);

// Opens `ruta` for writing with the extra open flags `banderas` (O_CREAT,
// O_TRUNC, O_APPEND, O_EXCL ...), writes every byte and closes it.  The error
// names the path and the system's text.
Resultado<> escribir_archivo(const std::filesystem::path& ruta, std::string_view datos,
                             int banderas, mode_t modo);

}  // namespace drenvia
