/*
 * Tests the permission table built into the program and the check that decides each incoming call
 * with it. The helper tabla loads the table through tabla_permisos, and desde_principal builds a
 * call as the main page makes it. The comprobar_llamada tests pass a table and a Llamada and get
 * back either a Destino or a refusal text. Grants and denies hold PatronGlob lists for window and
 * web view labels, so the last tests pin down how PatronGlob::compilar parses a pattern and how
 * coincide matches a whole label.
 */
#include "config/permisos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/paquete.h"

namespace drenvia::config {
namespace {

// Loads the built-in table, records its error text as a test failure when it cannot be built, and
// hands the table out by move.
TablaPermisos tabla() {
    auto t = tabla_permisos();
    EXPECT_TRUE(t.has_value()) << t.error();
    return std::move(*t);
}

// A call from the local origin whose window and web view labels are both "principal", the one
// context that every built-in grant covers.
Llamada desde_principal(std::string_view comando) {
    return {.comando = comando,
            .origen = origen_local,
            .ventana = "principal",
            .vista_web = "principal"};
}

// Every built-in command is named facility.command and the deny table starts empty. Each grant is
// local, has exactly one window pattern printing as "principal" and has no web view patterns, so
// no other window and no web view on its own can use it.
TEST(TablaPermisos, Grants117CommandsEachOnlyToPrincipalAndTheLocalOrigin) {
    const auto t = tabla();
    EXPECT_EQ(t.concedidos.size(), 117u);
    EXPECT_TRUE(t.denegados.empty());
    for (const auto& [comando, concesiones] : t.concedidos) {
        EXPECT_NE(comando.find('.'), std::string::npos) << comando;
        for (const auto& c : concesiones) {
            EXPECT_EQ(c.contexto, Contexto::local) << comando;
            ASSERT_EQ(c.ventanas.size(), 1u) << comando;
            EXPECT_EQ(c.ventanas.front().texto(), "principal") << comando;
            EXPECT_TRUE(c.vistas_web.empty()) << comando;
        }
    }
}

// Each prefix includes its dot, so one facility cannot count the commands of another whose name
// starts the same way. The counts add up to 34+4+8+4+5+22+16+8+1+12+3 = 117, and the total check
// proves that no granted command falls outside these prefixes.
TEST(TablaPermisos, CountPerFacilityAndDoubleGrants) {
    const auto t = tabla();
    const std::vector<std::pair<std::string, std::size_t>> por_facilidad{
        {"ventana.", 34}, {"vista_web.", 4}, {"aplicacion.", 8},    {"evento.", 4},
        {"imagen.", 5},   {"menu.", 22},     {"notificacion.", 16}, {"ruta.", 8},
        {"recursos.", 1}, {"bandeja.", 12},  {"autoarranque.", 3}};
    std::size_t total = 0;
    for (const auto& [prefijo, esperado] : por_facilidad) {
        std::size_t n = 0;
        for (const auto& [comando, _] : t.concedidos) n += comando.starts_with(prefijo);
        EXPECT_EQ(n, esperado) << prefijo;
        total += n;
    }
    EXPECT_EQ(total, t.concedidos.size());

    // A command may carry at most two grants. The expected list is compared as an ordered vector,
    // so the table must yield these four commands in this order.
    std::vector<std::string> dobles;
    for (const auto& [comando, concesiones] : t.concedidos) {
        if (concesiones.size() == 2) dobles.push_back(comando);
        EXPECT_LE(concesiones.size(), 2u) << comando;
    }
    EXPECT_EQ(dobles,
              (std::vector<std::string>{"aplicacion.version", "autoarranque.activado",
                                        "autoarranque.activar", "autoarranque.desactivar"}));
}

TEST(ComprobarLlamada, FromTheMainPage) {
    const auto t = tabla();
    struct Caso {
        std::string_view comando;
        bool permitido;
    };
    // Lookup uses the exact command text, so a change of letter case, a trailing space, an empty
    // command part or an unknown facility is refused just like a command left out of the table.
    const Caso casos[] = {
        // the six the page calls
        {comandos::notificar, true},
        {comandos::permiso_concedido, true},
        {comandos::pedir_permiso, true},
        {comandos::autoarranque_activado, true},
        {comandos::autoarranque_activar, true},
        {comandos::autoarranque_desactivar, true},
        // granted, though the page does not call them
        {"aplicacion.version", true},
        {"ventana.mostrar", true},
        {"recursos.cerrar", true},
        // the updater facility: nothing
        {"actualizador.comprobar", false},
        {"actualizador.descargar", false},
        {"actualizador.instalar", false},
        {"actualizador.descargar_e_instalar", false},
        // window operations left out
        {"ventana.cerrar", false},
        {"ventana.fijar_tamano", false},
        {"ventana.destruir", false},
        {"ventana.fijar_pantalla_completa", false},
        {"ventana.maximizar", false},
        {"vista_web.crear", false},
        {"aplicacion.ocultar", false},
        // unknown, or near misses
        {"notificacion.Notificar", false},
        {"notificacion.notificar ", false},
        {"notificacion.", false},
        {"x.y", false},
        {".", false},
    };
    for (const auto& c : casos) {
        const auto r = comprobar_llamada(t, desde_principal(c.comando));
        if (c.permitido) {
            ASSERT_TRUE(r.has_value()) << c.comando << ": " << r.error();
            EXPECT_EQ(*r, Destino::facilidad) << c.comando;
        } else {
            ASSERT_FALSE(r.has_value()) << c.comando;
            // Every refusal gives the same German text with the command copied in verbatim.
            EXPECT_EQ(r.error(), "Befehl " + std::string(c.comando) + " ist nicht erlaubt");
        }
    }
}

// Both labels of each call get the same text, so neither the window path nor the web view path can
// pass. Window labels must equal "principal" exactly, with no case folding, trimming or prefix
// match. Any origin other than origen_local is refused even when the window is right.
TEST(ComprobarLlamada, ForeignWindowOrOriginGetsNothing) {
    const auto t = tabla();
    struct Caso {
        std::string_view origen, ventana;
    };
    const Caso casos[] = {
        {origen_local, "Principal"},
        {origen_local, "PRINCIPAL"},
        {origen_local, "principal2"},
        {origen_local, "principa"},
        {origen_local, " principal"},
        {origen_local, ""},
        {"https://alerta.drenvia.ve", "principal"},
        {"http://127.0.0.1:8790", "principal"},
        {"drenvia://localhost.evil", "principal"},
        {"drenvia://localhost/", "principal"},
        {"DRENVIA://LOCALHOST", "principal"},
        {"null", "principal"},
        {"", "principal"},
    };
    for (const auto& c : casos) {
        const Llamada l{.comando = comandos::notificar,
                        .origen = c.origen,
                        .ventana = c.ventana,
                        .vista_web = c.ventana};
        const auto r = comprobar_llamada(t, l);
        EXPECT_FALSE(r.has_value()) << c.origen << " / " << c.ventana;
    }
}

// These four own commands are answered before the table is used: an empty table, a foreign origin
// and an unknown window still give Destino::comando_propio.
TEST(ComprobarLlamada, OwnCommandsPassWithoutTheTable) {
    const TablaPermisos vacia;
    for (const std::string_view c :
         {"version_escritorio", "alarma_al_frente", "alarma_terminada", "ocultar_ventana"}) {
        const Llamada l{.comando = c,
                        .origen = "https://ajeno.example",
                        .ventana = "otra",
                        .vista_web = "otra"};
        const auto r = comprobar_llamada(vacia, l);
        ASSERT_TRUE(r.has_value()) << c;
        EXPECT_EQ(*r, Destino::comando_propio);
    }
}

// A local deny entry for "principal" overrides the built-in grant of notificacion.notificar. Deny
// entries are keyed by command, so pedir_permiso keeps its grant.
TEST(ComprobarLlamada, TheDenyTableWinsAndARefusalChangesNothing) {
    auto t = tabla();
    auto patron = patron_ventanas_capacidad();
    ASSERT_TRUE(patron);
    t.denegados["notificacion.notificar"].push_back({Contexto::local, {*patron}, {}});

    EXPECT_FALSE(comprobar_llamada(t, desde_principal(comandos::notificar)).has_value());
    // The deny entry holds only for matching calls; others stay allowed.
    EXPECT_TRUE(comprobar_llamada(t, desde_principal(comandos::pedir_permiso)).has_value());
    // Asking a second time gives the same answer, so the earlier refusal left nothing behind.
    EXPECT_TRUE(comprobar_llamada(t, desde_principal(comandos::pedir_permiso)).has_value());
}

// A grant with no window patterns and one web view pattern passes on the web view label alone. The
// window label is never tried against web view patterns, and an empty window list matches no
// window.
TEST(ComprobarLlamada, OneGrantPerWebViewIsEnough) {
    TablaPermisos t;
    auto p = PatronGlob::compilar("vista-*");
    ASSERT_TRUE(p);
    t.concedidos["evento.emitir"].push_back({Contexto::local, {}, {*p}});
    EXPECT_TRUE(comprobar_llamada(t, {.comando = "evento.emitir",
                                      .origen = origen_local,
                                      .ventana = "otra",
                                      .vista_web = "vista-1"}));
    EXPECT_FALSE(comprobar_llamada(t, {.comando = "evento.emitir",
                                       .origen = origen_local,
                                       .ventana = "vista-1",
                                       .vista_web = "otra"}));
}

// One literal element per character and no wildcard, so the pattern matches only that exact label.
TEST(PatronGlob, PrincipalCompilesToItsNineCharacters) {
    const auto p = patron_ventanas_capacidad();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->elementos().size(), 9u);
    std::string letras;
    for (const auto& e : p->elementos()) {
        EXPECT_EQ(e.tipo, PatronGlob::Elemento::Tipo::literal);
        letras += e.caracter;
    }
    EXPECT_EQ(letras, "principal");
}

// A pattern must cover the whole label, and case counts. A * matches any run of characters,
// including none, and a ? matches exactly one character. Brackets hold a set with ranges, negated
// by ! or ^, and a ] placed first in the set is literal; so "a*?" needs at least one character
// after the a.
TEST(PatronGlob, Matches) {
    struct Caso {
        std::string_view patron, etiqueta;
        bool coincide;
    };
    const Caso casos[] = {
        {"principal", "principal", true},
        {"principal", "Principal", false},
        {"principal", "principal ", false},
        {"principal", "principa", false},
        {"principal", "", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "cualquier cosa", true},
        {"pri*", "principal", true},
        {"*pal", "principal", true},
        {"p*n*l", "principal", true},
        {"p*x*l", "principal", false},
        {"*a*a*", "banana", true},
        {"*na", "banana", true},
        {"*an", "banana", false},
        {"*ab", "banana", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"pr?ncipal", "principal", true},
        {"[pq]rincipal", "qrincipal", true},
        {"[pq]rincipal", "rrincipal", false},
        {"[a-z]x", "mx", true},
        {"[a-z]x", "Mx", false},
        {"[!a-z]x", "Mx", true},
        {"[^a-z]x", "mx", false},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"v[0-9][0-9]", "v42", true},
        {"v[0-9][0-9]", "v4", false},
        {"**", "abc", true},
        {"a*?", "a", false},
        {"a*?", "ab", true},
    };
    for (const auto& c : casos) {
        const auto p = PatronGlob::compilar(c.patron);
        ASSERT_TRUE(p) << c.patron;
        EXPECT_EQ(p->coincide(c.etiqueta), c.coincide) << c.patron << " ~ " << c.etiqueta;
    }
}

// An unclosed bracket, a bare negation or a descending range makes compilar fail instead of
// matching literally.
TEST(PatronGlob, PatternsThatDoNotCompile) {
    for (const std::string_view p : {"[", "[abc", "principal[", "[!", "[z-a]"}) {
        EXPECT_FALSE(PatronGlob::compilar(p).has_value()) << p;
    }
}

// With ten stars over twenty thousand characters, trying every way to split the label among the
// stars would never finish, so these checks also bound the matcher's backtracking.
TEST(PatronGlob, StarsOverALongLabel) {
    // Many stars against a long label that almost matches.
    const auto p = PatronGlob::compilar("*a*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->coincide(std::string(20000, 'a')));
    EXPECT_TRUE(p->coincide(std::string(20000, 'a') + "b"));
}

}  // namespace
}  // namespace drenvia::config
