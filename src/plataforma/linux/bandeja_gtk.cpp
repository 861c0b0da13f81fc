// The tray facility of the GTK application: an XEmbed status icon with the
// application's window icon and a menu of text items.
#include <gdk/gdkx.h>

#include <string>

#include "plataforma/linux/aplicacion_gtk.h"
#include "plataforma/linux/hilo_principal.h"

namespace drenvia::plataforma::gtk {

namespace {

// Names the icon by the class of the window the tray embeds.  A status icon
// is shown, and its window made, as soon as it exists; renaming it with
// gtk_status_icon_set_name then takes that window down and makes a new one
// while the first one's resize is still unanswered, and GTK counts that
// answer against the new window, whose first map then fails an assertion.
// Setting the class on the window in place keeps the one window.
void nombrar_icono(GtkStatusIcon* icono, const std::string& nombre) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const guint32 id = gtk_status_icon_get_x11_window_id(icono);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GdkDisplay* pantalla = gdk_display_get_default();
    if (id == 0 || !GDK_IS_X11_DISPLAY(pantalla)) return;
    GdkWindow* ventana = gdk_x11_window_lookup_for_display(GDK_X11_DISPLAY(pantalla), id);
    if (ventana == nullptr) return;
    // WM_CLASS: the instance name, then the class name, each ended by a NUL.
    std::string clase = nombre;
    clase += '\0';
    clase += nombre;
    clase += '\0';
    gdk_property_change(ventana, gdk_atom_intern_static_string("WM_CLASS"), GDK_TARGET_STRING, 8,
                        GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(clase.data()),
                        static_cast<int>(clase.size()));
}

}  // namespace

// A hidden status icon loses its window; shown again, it gets a new one,
// which is named like the first.
void AplicacionGtk::mostrar_bandeja(bool visible) {
    if (icono_bandeja_ == nullptr) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const bool antes = gtk_status_icon_get_visible(icono_bandeja_);
    gtk_status_icon_set_visible(icono_bandeja_, visible ? TRUE : FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (visible && !antes) nombrar_icono(icono_bandeja_, bandeja_.id);
}

void AplicacionGtk::liberar_bandeja() {
    if (icono_bandeja_ != nullptr) {
        mostrar_bandeja(false);
        g_object_unref(icono_bandeja_);
        icono_bandeja_ = nullptr;
    }
    if (menu_bandeja_ != nullptr) {
        gtk_widget_destroy(menu_bandeja_);
        menu_bandeja_ = nullptr;
    }
}

Resultado<> AplicacionGtk::crear_icono_bandeja(IconoBandeja icono) {
    return consultar_en_principal([&]() -> Resultado<> {
        if (icono_bandeja_ != nullptr) return error("Infobereichssymbol existiert schon");
        if (icono_ == nullptr) return error("Standardfenstersymbol fehlt");
        bandeja_ = std::move(icono);
        GtkWidget* menu = gtk_menu_new();
        if (menu == nullptr) return error("Menü konnte nicht erstellt werden");
        for (const auto& elemento : bandeja_.menu) {
            GtkWidget* item = gtk_menu_item_new_with_label(elemento.texto.c_str());
            if (item == nullptr) {
                gtk_widget_destroy(menu);
                return error("Menüeintrag konnte nicht erstellt werden: " + elemento.id);
            }
            gtk_widget_set_sensitive(item, elemento.activo);
            g_object_set_data_full(G_OBJECT(item), "drenvia-id", g_strdup(elemento.id.c_str()),
                                   g_free);
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* i, gpointer datos) {
                                 auto* self = static_cast<AplicacionGtk*>(datos);
                                 const char* id = static_cast<const char*>(
                                     g_object_get_data(G_OBJECT(i), "drenvia-id"));
                                 if (self->bandeja_.al_elegir && id != nullptr) {
                                     self->bandeja_.al_elegir(*self, id);
                                 }
                             }),
                             this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_widget_show_all(menu);
        menu_bandeja_ = menu;
        g_object_ref_sink(menu_bandeja_);

        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        icono_bandeja_ = gtk_status_icon_new_from_pixbuf(icono_);
        if (icono_bandeja_ == nullptr)
            return error("Infobereichssymbol konnte nicht erstellt werden");
        gtk_status_icon_set_title(icono_bandeja_, bandeja_.tooltip.c_str());
        gtk_status_icon_set_tooltip_text(icono_bandeja_, bandeja_.tooltip.c_str());
        gtk_status_icon_set_visible(icono_bandeja_, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        nombrar_icono(icono_bandeja_, bandeja_.id);
        g_signal_connect(icono_bandeja_, "button-press-event", G_CALLBACK(&AplicacionGtk::al_boton),
                         this);
        g_signal_connect(icono_bandeja_, "button-release-event",
                         G_CALLBACK(&AplicacionGtk::al_boton), this);
        return {};
    });
}

gboolean AplicacionGtk::al_boton(GtkStatusIcon* icono, GdkEventButton* evento, gpointer datos) {
    auto* self = static_cast<AplicacionGtk*>(datos);
    using E = EventoIconoBandeja;
    E e;
    switch (evento->button) {
        case 1:
            e.boton = E::Boton::izquierdo;
            break;
        case 2:
            e.boton = E::Boton::medio;
            break;
        case 3:
            e.boton = E::Boton::derecho;
            break;
        default:
            return TRUE;
    }
    switch (evento->type) {
        case GDK_BUTTON_PRESS:
            e.tipo = E::Tipo::clic;
            e.estado = E::EstadoBoton::abajo;
            break;
        case GDK_BUTTON_RELEASE:
            e.tipo = E::Tipo::clic;
            e.estado = E::EstadoBoton::arriba;
            break;
        case GDK_2BUTTON_PRESS:
            e.tipo = E::Tipo::doble_clic;
            break;
        default:
            return TRUE;
    }
    // The menu opens on a right press; on a left one only when asked for.
    const bool abre_menu =
        evento->type == GDK_BUTTON_PRESS &&
        (e.boton == E::Boton::derecho ||
         (e.boton == E::Boton::izquierdo && self->bandeja_.menu_con_clic_izquierdo));
    if (abre_menu && self->menu_bandeja_ != nullptr) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_menu_popup(GTK_MENU(self->menu_bandeja_), nullptr, nullptr,
                       gtk_status_icon_position_menu, icono, evento->button, evento->time);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (self->bandeja_.al_evento_icono) self->bandeja_.al_evento_icono(*self, e);
    return TRUE;
}

}  // namespace drenvia::plataforma::gtk
