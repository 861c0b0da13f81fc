#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuracion.h"
#include "config/resultado.h"
#include "plataforma/ventana.h"

namespace drenvia::plataforma {

// One text item of the tray menu.
struct ElementoMenuBandeja {
    std::string id;
    std::string texto;
    bool activo = true;
};

// What the tray facility reports about the pointer and the icon.
struct EventoIconoBandeja {
    enum class Tipo { clic, doble_clic, entrar, mover, salir };
    enum class Boton { izquierdo, derecho, medio };
    enum class EstadoBoton { abajo, arriba };

    Tipo tipo = Tipo::clic;
    Boton boton = Boton::izquierdo;            // clic and doble_clic
    EstadoBoton estado = EstadoBoton::arriba;  // clic
};

class Aplicacion;

// An event of a window, handed to the window-event handler on the main
// thread.  A close request (close button, Alt+F4, the taskbar's close) can be
// refused.  A change of the machine's network (an interface, an address or a
// route came or went) is reported once for a burst of changes, a second after
// its first (`red_cambiada`).  When the page's process ends
// (`proceso_pagina_terminado`) the window reloads the page; as the reload
// starts (`recarga_pagina`) the handler gives the fragment that the reload's
// address carries ("#" and a name), none for the page's plain address.  Once
// the reloaded page's load has finished, it has a grace time to take up what
// it kept; its end is reported (`plazo_recarga_vencido`), unless the process
// died again before.  Once the window's web view is gone, none of these page
// events comes any more.
struct EventoVentana {
    enum class Tipo {
        cierre_pedido,
        red_cambiada,
        proceso_pagina_terminado,
        recarga_pagina,
        plazo_recarga_vencido,
        otro
    };

    Tipo tipo = Tipo::otro;
    bool cierre_impedido = false;
    std::string fragmento_recarga{};

    void impedir_cierre() { cierre_impedido = true; }
    void recargar_con(std::string_view fragmento) { fragmento_recarga = fragmento; }
};

// The tray icon with its menu.  The icon is the application's default window
// icon; the menu opens on a right click, and on a left click only when
// `menu_con_clic_izquierdo` says so.  Both handlers run on the main thread.
struct IconoBandeja {
    std::string id;
    std::string tooltip;
    std::vector<ElementoMenuBandeja> menu;
    bool menu_con_clic_izquierdo = false;
    std::function<void(Aplicacion&, std::string_view id)> al_elegir;
    std::function<void(Aplicacion&, const EventoIconoBandeja&)> al_evento_icono;
};

// The running application.  The Linux layer implements it with GTK; tests use
// a fake.  Every member may be called from any thread; a member that works on
// the toolkit (the tray, the clean-up and its undoing, en_hilo_principal)
// runs on the main thread, and called from another thread it posts its work
// there and waits until it has run, after what that thread posted before.
class Aplicacion {
  public:
    virtual ~Aplicacion() = default;

    // The configuration record the application was built from (read-only).
    virtual const config::ConfiguracionIntegrada& configuracion() const = 0;

    // The window with this label, or nullptr when there is none: before the
    // main window was created, and once it is gone.
    virtual Ventana* ventana(std::string_view etiqueta) = 0;

    // Runs tarea on the main thread, after every window operation that the
    // calling thread posted before it, and returns when it has run; called on
    // the main thread, it runs at once.  Nothing else runs on the main thread while tarea runs, so
    // a test of shared state and the window steps that depend on it, done together inside one
    // tarea, cannot be split by a host command.
    virtual void en_hilo_principal(std::function<void()> tarea) = 0;

    // Builds the tray icon and its menu; they stay until the process ends.
    // Answers the first error of building the items, the menu or the icon.
    virtual Resultado<> crear_icono_bandeja(IconoBandeja icono) = 0;

    // Asks the event loop to end, the process then exits with `codigo`.
    // False when the request cannot reach the loop.
    virtual bool pedir_salida(int codigo) = 0;

    // Releases the facilities (tray icon, single-instance claim) and ends the
    // process with `codigo` at once, without the event loop.
    [[noreturn]] virtual void terminar(int codigo) = 0;

    // The clean-up before an installer starts: the tray icon goes and the
    // single-instance claim is released, so that a copy the installer starts
    // at once runs as the running copy.  A layer without these facilities has
    // nothing to release.
    virtual void limpiar_antes_de_salir() {}

    // Takes the claim and the tray icon back after the installer did not
    // start, so that the program stays reachable.  Answers the claim's error.
    virtual Resultado<> retomar_tras_limpieza() { return {}; }
};

}  // namespace drenvia::plataforma
