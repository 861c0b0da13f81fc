#pragma once

#include <filesystem>
#include <optional>

namespace drenvia::plataforma::gtk {

// A folder of the XDG base-directory rules: $variable when it holds an
// absolute path (an empty or relative value is ignored), else
// <home>/`predeterminada`, with the home folder from $HOME or, when that is
// empty, the user database.  Nothing when no home folder is known.
std::optional<std::filesystem::path> carpeta_xdg(const char* variable, const char* predeterminada);

}  // namespace drenvia::plataforma::gtk
