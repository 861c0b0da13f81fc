#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "plataforma/aplicacion.h"

namespace drenvia::plataforma::gtk {

// How long a reloaded page must stay up before a death of its process counts
// as a new one (the pause starts again from nothing), and the longest pause.
inline constexpr std::chrono::minutes arriba_para_reiniciar_pausa{2};
inline constexpr std::chrono::milliseconds pausa_recarga_maxima{60000};

// The grace time of a page reloaded after a dead page process: counted from
// the end of its load, it has this long to take up what it kept before
// `plazo_recarga_vencido` is reported.
inline constexpr std::chrono::seconds plazo_recarga{5};

// The pause before the reload after a dead page process.  `anterior` is the
// pause before the last reload, none when the page has not been reloaded
// since the start; `arriba` is how long the page had been loaded (since its
// load finished) when its process ended.  At once the first time; while the
// process keeps dying, 1 s, then twice the last pause up to the longest.
std::chrono::milliseconds pausa_recarga(std::optional<std::chrono::milliseconds> anterior,
                                        std::chrono::milliseconds arriba);

// Brings a web view's page back when its process ends: reports the death,
// reloads the page at `direccion` after the pause, with the fragment that the
// report of the reload gives, and reports the reloaded page's grace time when
// it runs out.  Lives on the main thread, and ends before its web view is
// disposed: what it has pending ends with it.
class RecuperacionPagina {
  public:
    using Avisar = std::function<void(EventoVentana&)>;

    RecuperacionPagina(WebKitWebView* vista, std::string direccion, Avisar avisar);
    ~RecuperacionPagina();
    RecuperacionPagina(const RecuperacionPagina&) = delete;
    RecuperacionPagina& operator=(const RecuperacionPagina&) = delete;

  private:
    static void al_terminar_proceso(WebKitWebView*, WebKitWebProcessTerminationReason motivo,
                                    gpointer datos);
    static void al_cambiar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos);
    void recargar();
    void quitar_pendientes();

    WebKitWebView* vista_;
    std::string direccion_;
    Avisar avisar_;
    // The pause before the last reload (none before the first), which grows
    // while the process keeps dying; since when the page has been loaded (0
    // while it loads); whether the load under way is such a reload; the
    // pending reload and the pending end of the grace time.
    std::optional<std::chrono::milliseconds> pausa_;
    gint64 cargada_desde_ = 0;
    bool recargando_ = false;
    guint recarga_pendiente_ = 0;
    guint plazo_pendiente_ = 0;
};

}  // namespace drenvia::plataforma::gtk
