/*
 * Builds and checks the table of facility commands the page may call. Each granted command name
 * maps to grants that apply to calls from the local origin whose window or web view label matches
 * a compiled glob pattern. A call passes when no denial matches and at least one grant does. Names
 * without a "." are the program's own commands and bypass the table. Patterns are compiled once
 * into literal, one-character, "*" and bracket-class elements, then matched iteratively with
 * backtracking to the last "*".
 */
#include "config/permisos.h"

#include <algorithm>
#include <array>

#include "config/paquete.h"

namespace drenvia::config {

namespace {

using Elemento = PatronGlob::Elemento;

// Never true for "*": coincide handles that element itself before calling here.
bool coincide_elemento(const Elemento& e, char c) {
    switch (e.tipo) {
        case Elemento::Tipo::literal:
            return e.caracter == c;
        case Elemento::Tipo::uno:
            return true;
        case Elemento::Tipo::clase: {
            const bool dentro = std::ranges::any_of(
                e.rangos, [c](const auto& r) { return r.first <= c && c <= r.second; });
            // Negation flips membership, so "[!a-c]" matches "d" but not "b".
            return dentro != e.negada;
        }
        case Elemento::Tipo::cualquiera:
            break;
    }
    return false;
}

// Every facility command the page is granted, by facility.  The four that
// appear twice hold two identical grants.
constexpr std::array<std::string_view, 121> concesiones{
    // ventana: queries
    "ventana.todas",
    "ventana.factor_escala",
    "ventana.posicion_interior",
    "ventana.posicion_exterior",
    "ventana.tamano_interior",
    "ventana.tamano_exterior",
    "ventana.es_pantalla_completa",
    "ventana.esta_minimizada",
    "ventana.esta_maximizada",
    "ventana.tiene_foco",
    "ventana.tiene_decoraciones",
    "ventana.es_redimensionable",
    "ventana.es_maximizable",
    "ventana.es_minimizable",
    "ventana.es_cerrable",
    "ventana.es_visible",
    "ventana.esta_habilitada",
    "ventana.titulo",
    "ventana.monitor_actual",
    "ventana.monitor_principal",
    "ventana.monitor_en_punto",
    "ventana.monitores",
    "ventana.posicion_cursor",
    "ventana.tema",
    "ventana.esta_siempre_encima",
    "ventana.nombre_actividad",
    "ventana.identificador_escena",
    // ventana: operations
    "ventana.alternar_maximizar_interno",
    "ventana.ocultar",
    "ventana.mostrar",
    "ventana.fijar_foco",
    "ventana.fijar_siempre_encima",
    "ventana.pedir_atencion",
    "ventana.desminimizar",
    // vista_web
    "vista_web.todas",
    "vista_web.posicion",
    "vista_web.tamano",
    "vista_web.alternar_herramientas_interno",
    // aplicacion
    "aplicacion.version",
    "aplicacion.version",
    "aplicacion.nombre",
    "aplicacion.version_plataforma",
    "aplicacion.identificador",
    "aplicacion.tipo_paquete",
    "aplicacion.registrar_oyente",
    "aplicacion.quitar_oyente",
    "aplicacion.admite_varias_ventanas",
    // evento
    "evento.emitir",
    "evento.emitir_a",
    "evento.escuchar",
    "evento.dejar_de_escuchar",
    // imagen
    "imagen.desde_bytes",
    "imagen.desde_ruta",
    "imagen.nueva",
    "imagen.datos_rgba",
    "imagen.tamano",
    // menu
    "menu.anexar",
    "menu.crear_predeterminado",
    "menu.obtener",
    "menu.insertar",
    "menu.esta_marcado",
    "menu.esta_habilitado",
    "menu.elementos",
    "menu.nuevo",
    "menu.emergente",
    "menu.anteponer",
    "menu.quitar",
    "menu.quitar_en",
    "menu.fijar_acelerador",
    "menu.fijar_como_menu_aplicacion",
    "menu.fijar_como_menu_ayuda",
    "menu.fijar_como_menu_ventana",
    "menu.fijar_como_menu_ventanas",
    "menu.fijar_marcado",
    "menu.fijar_habilitado",
    "menu.fijar_icono",
    "menu.fijar_texto",
    "menu.texto",
    // notificacion
    "notificacion.lote",
    "notificacion.cancelar",
    "notificacion.comprobar_permisos",
    "notificacion.crear_canal",
    "notificacion.borrar_canal",
    "notificacion.activas",
    "notificacion.pendientes",
    "notificacion.permiso_concedido",
    "notificacion.canales",
    "notificacion.notificar",
    "notificacion.estado_permiso",
    "notificacion.registrar_tipos_accion",
    "notificacion.registrar_oyente",
    "notificacion.quitar_activas",
    "notificacion.pedir_permiso",
    "notificacion.mostrar",
    // ruta
    "ruta.nombre_base",
    "ruta.directorio",
    "ruta.extension",
    "ruta.es_absoluta",
    "ruta.unir",
    "ruta.normalizar",
    "ruta.resolver",
    "ruta.resolver_carpeta",
    // recursos
    "recursos.cerrar",
    // bandeja
    "bandeja.obtener_por_id",
    "bandeja.nueva",
    "bandeja.quitar_por_id",
    "bandeja.fijar_icono",
    "bandeja.fijar_icono_como_plantilla",
    "bandeja.fijar_icono_con_plantilla",
    "bandeja.fijar_menu",
    "bandeja.fijar_menu_con_clic_izquierdo",
    "bandeja.fijar_carpeta_icono_temporal",
    "bandeja.fijar_titulo",
    "bandeja.fijar_descripcion_emergente",
    "bandeja.fijar_visible",
    // autoarranque
    "autoarranque.desactivar",
    "autoarranque.desactivar",
    "autoarranque.activar",
    "autoarranque.activar",
    "autoarranque.activado",
    "autoarranque.activado",
};

// A grant applies only in the local context and only when the call's origin is exactly
// origen_local. After that, either the window label or the web view label must match one of the
// grant's patterns.
bool concesion_coincide(const Concesion& c, const Llamada& llamada) {
    if (c.contexto != Contexto::local || llamada.origen != origen_local) return false;
    // Makes a predicate bound to one label, reused for windows and for web views.
    const auto coincide = [](std::string_view etiqueta) {
        return [etiqueta](const PatronGlob& p) { return p.coincide(etiqueta); };
    };
    return std::ranges::any_of(c.ventanas, coincide(llamada.ventana)) ||
           std::ranges::any_of(c.vistas_web, coincide(llamada.vista_web));
}

// Looks the command up by exact name; a command absent from the table matches nothing.
bool alguna_coincide(const std::map<std::string, std::vector<Concesion>, std::less<>>& tabla,
                     const Llamada& llamada) {
    const auto it = tabla.find(llamada.comando);
    return it != tabla.end() && std::ranges::any_of(it->second, [&](const Concesion& c) {
               return concesion_coincide(c, llamada);
           });
}

}  // namespace

// Keeps the source text for error messages. Each character becomes one element, except a bracket
// class, which consumes everything up to its closing "]".
Resultado<PatronGlob> PatronGlob::compilar(std::string_view patron) {
    PatronGlob r;
    r.texto_ = std::string(patron);
    for (std::size_t i = 0; i < patron.size(); ++i) {
        const char c = patron[i];
        Elemento e;
        if (c == '*') {
            e.tipo = Elemento::Tipo::cualquiera;
        } else if (c == '?') {
            e.tipo = Elemento::Tipo::uno;
        } else if (c == '[') {
            e.tipo = Elemento::Tipo::clase;
            std::size_t j = i + 1;
            // A "!" or "^" right after "[" negates the class.
            if (j < patron.size() && (patron[j] == '!' || patron[j] == '^')) {
                e.negada = true;
                ++j;
            }
            // A "]" right after the opening (and its negation) is a member.
            bool primero = true;
            // primero lets a "]" in first position be a member, so "[]a]" matches "]" or "a".
            for (; j < patron.size() && (primero || patron[j] != ']'); ++j, primero = false) {
                const char desde = patron[j];
                // A range needs a "-" followed by something other than "]". "[a-]" takes "a" and
                // "-" as members, while "[z-a]" is rejected because its end lies below its start.
                if (j + 2 < patron.size() && patron[j + 1] == '-' && patron[j + 2] != ']') {
                    if (patron[j + 2] < desde) {
                        return error("Fenstermuster ungültig: " + r.texto_);
                    }
                    e.rangos.emplace_back(desde, patron[j + 2]);
                    j += 2;
                } else {
                    e.rangos.emplace_back(desde, desde);
                }
            }
            // Running out of pattern before a closing "]" is an error, so "[ab" does not compile.
            if (j >= patron.size()) return error("Fenstermuster ungültig: " + r.texto_);
            // i lands on the "]", and the loop's ++i steps past it.
            i = j;
        } else {
            e.caracter = c;
        }
        r.elementos_.push_back(std::move(e));
    }
    return r;
}

bool PatronGlob::coincide(std::string_view etiqueta) const {
    // Iterative matching with one backtrack point for the last "*".
    std::size_t p = 0, t = 0;
    // estrella is the last "*" element seen, and marca is the label position that "*" has absorbed
    // up to.
    std::size_t estrella = std::string_view::npos, marca = 0;
    while (t < etiqueta.size()) {
        // A "*" first matches nothing; later mismatches come back to it with one more character
        // absorbed.
        if (p < elementos_.size() && elementos_[p].tipo == Elemento::Tipo::cualquiera) {
            estrella = p++;
            marca = t;
        } else if (p < elementos_.size() && coincide_elemento(elementos_[p], etiqueta[t])) {
            ++p;
            ++t;
        } else if (estrella != std::string_view::npos) {
            // For pattern "a*c" and label "abc": "*" marks t=1, "c" fails on "b", so matching
            // resumes after the star with t=2, where "c" matches.
            p = estrella + 1;
            t = ++marca;
        } else {
            return false;
        }
    }
    while (p < elementos_.size() && elementos_[p].tipo == Elemento::Tipo::cualquiera) ++p;
    // Trailing "*" elements have been skipped and match an empty remainder; any other element left
    // over fails the label, and an empty pattern matches only an empty label.
    return p == elementos_.size();
}

// Every grant uses this one pattern, so only calls from the window labelled "principal" are
// granted.
Resultado<PatronGlob> patron_ventanas_capacidad() {
    return PatronGlob::compilar("principal");
}

// The pattern is compiled anew for each entry. The four names listed twice get two identical
// grants, which changes nothing for the any-of check.
Resultado<TablaPermisos> tabla_permisos() {
    TablaPermisos tabla;
    for (const auto comando : concesiones) {
        auto patron = patron_ventanas_capacidad();
        if (!patron) return std::unexpected(std::move(patron.error()));
        Concesion c;
        c.contexto = Contexto::local;
        c.ventanas.push_back(std::move(*patron));
        tabla.concedidos[std::string(comando)].push_back(std::move(c));
    }
    return tabla;
}

// A name with no "." counts as the program's own command, e.g. "guardar" as opposed to
// "ventana.ocultar".
bool es_comando_propio(std::string_view comando) {
    return comando.find('.') == std::string_view::npos;
}

Resultado<Destino> comprobar_llamada(const TablaPermisos& tabla, const Llamada& llamada) {
    // Own commands return before any table check, so neither origin nor window is tested for them.
    if (es_comando_propio(llamada.comando)) return Destino::comando_propio;
    // Denials are checked first and win over any grant; tabla_permisos adds no denials, so calls
    // pass exactly when a grant matches.
    if (!alguna_coincide(tabla.denegados, llamada) && alguna_coincide(tabla.concedidos, llamada)) {
        return Destino::facilidad;
    }
    // Every other call fails with an error naming the command.
    return error("Befehl " + std::string(llamada.comando) + " ist nicht erlaubt");
}

}  // namespace drenvia::config
