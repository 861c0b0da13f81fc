#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/resultado.h"
#include "plataforma/facilidades.h"

namespace drenvia::plataforma::gtk {

// Start at login as an XDG autostart entry "<name>.desktop" in the
// autostart folder.  The entry's command is the executable's full path in
// double quotes followed by the launch arguments, as the Windows Run value.
// An entry marked "Hidden=true" or "X-GNOME-Autostart-enabled=false" is a
// switched-off entry, as a StartupApproved value that is not zero is there.
class InicioSesionXdg final : public FacilidadInicioSesion {
  public:
    InicioSesionXdg(std::filesystem::path carpeta_autostart, std::string nombre,
                    std::filesystem::path ejecutable, std::vector<std::string> argumentos);

    // Writes the entry (again, when it is there).
    Resultado<> activar() const override;
    // Deletes the entry; answers the deletion's error when there is none.
    Resultado<> desactivar() const override;
    Resultado<bool> esta_activado() const override;

    std::filesystem::path ruta() const;
    // The entry's Exec line as written.
    std::string orden() const;

  private:
    std::filesystem::path carpeta_;
    std::string nombre_;
    std::filesystem::path ejecutable_;
    std::vector<std::string> argumentos_;
};

}  // namespace drenvia::plataforma::gtk
