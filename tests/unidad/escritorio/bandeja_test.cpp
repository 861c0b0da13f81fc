// The tray menu, its items and the two handlers.
#include "bandeja.h"

#include <gtest/gtest.h>

#include "ayudas/aplicacion_falsa.h"

using namespace drenvia;
using prueba::AplicacionFalsa;
using E = plataforma::EventoIconoBandeja;
using Ops = std::vector<std::string>;

namespace {
// The four window operations that showing the window records on the fake, in this order; both
// "abrir" and a left-button release expect exactly this list.
const Ops pasos_mostrar = {"desminimizar", "mostrar", "maximizar", "enfocar"};
}

// crear_bandeja records each tray it builds on the fake, so one call must leave exactly one; the
// menu keeps this order, and only the version line is disabled.
TEST(Bandeja, MenuTooltipAndId) {
    AplicacionFalsa app;
    ASSERT_TRUE(crear_bandeja(app));
    ASSERT_EQ(app.bandejas.size(), 1u);
    const auto& b = app.bandejas[0];
    EXPECT_EQ(b.id, "bandeja");
    EXPECT_EQ(b.tooltip, "Velkora - en vigilancia (v1.0.7)");
    // The left button does not open the menu; that button goes to the icon handler, which shows
    // the window instead.
    EXPECT_FALSE(b.menu_con_clic_izquierdo);
    ASSERT_EQ(b.menu.size(), 4u);
    const std::tuple<std::string, std::string, bool> esperado[] = {
        {"abrir", "Abrir", true},
        {"probar", "Probar la alarma", true},
        {"version", "Version 1.0.7", false},
        {"salir", "Salir", true},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::tie(b.menu[i].id, b.menu[i].texto, b.menu[i].activo), esperado[i]) << i;
    }
    ASSERT_TRUE(b.al_elegir);
    ASSERT_TRUE(b.al_evento_icono);
}

// Whatever message the fake's tray builder fails with comes back unchanged as the error of
// crear_bandeja.
TEST(Bandeja, BuildErrorIsAnswered) {
    AplicacionFalsa app;
    app.fallo_bandeja = "kein Symbol";
    EXPECT_EQ(crear_bandeja(app), std::unexpected(std::string("kein Symbol")));
}

// Menu ids are matched exactly: a different case, a trailing blank or an empty id does nothing, as
// does the disabled version item. "probar" only shows and focuses before running the script, which
// calls the page function just when it exists. No id here asks to exit.
TEST(EventoMenuBandeja, EachId) {
    const std::string prueba =
        "evaluar_script(window.pruebaDesdeBandeja && window.pruebaDesdeBandeja())";
    struct Caso {
        std::string id;
        Ops operaciones;
    };
    const Caso casos[] = {
        {"abrir", pasos_mostrar}, {"probar", {"mostrar", "enfocar", prueba}},
        {"version", {}},          {"Abrir", {}},
        {"abrir ", {}},           {"", {}},
    };
    for (const auto& c : casos) {
        AplicacionFalsa app;
        evento_menu_bandeja(app, c.id);
        EXPECT_EQ(app.v.operaciones, c.operaciones) << c.id;
        EXPECT_TRUE(app.salidas_pedidas.empty()) << c.id;
    }
}

// The fake still records operations that fail, so three entries mean the script ran after both
// window steps had failed.
TEST(EventoMenuBandeja, TestGoesOnAfterErrors) {
    AplicacionFalsa app;
    app.v.fallan = {"mostrar", "enfocar"};
    evento_menu_bandeja(app, "probar");
    EXPECT_EQ(app.v.operaciones.size(), 3u);
    EXPECT_TRUE(app.v.operaciones[2].starts_with("evaluar_script("));
}

// Without a window, neither item records any operation.
TEST(EventoMenuBandeja, WithoutWindowNothingHappens) {
    for (const char* id : {"abrir", "probar"}) {
        AplicacionFalsa app;
        app.con_ventana = false;
        evento_menu_bandeja(app, id);
        EXPECT_TRUE(app.v.operaciones.empty()) << id;
    }
}

// Quitting only asks for exit code 0 and touches no window.
TEST(EventoMenuBandeja, QuitRequestsExitWithZero) {
    AplicacionFalsa app;
    evento_menu_bandeja(app, "salir");
    EXPECT_EQ(app.salidas_pedidas, std::vector<int>{0});
    EXPECT_TRUE(app.v.operaciones.empty());

    // The request cannot reach the loop: the process ends at once with 0.
    AplicacionFalsa sin_bucle;
    sin_bucle.salida_entregable = false;
    try {
        evento_menu_bandeja(sin_bucle, "salir");
        // Reached only if the handler returned; when the exit cannot be delivered, the fake's
        // process end arrives as a thrown prueba::Terminado that carries the code.
        ADD_FAILURE() << "did not end";
    } catch (const prueba::Terminado& t) {
        EXPECT_EQ(t.codigo, 0);
    }
}

// Only a single click whose left button is released shows the window; a press, another button, a
// double click, or the pointer entering, moving or leaving records nothing.
TEST(EventoIconoBandeja, OnlyReleasingTheLeftButtonShows) {
    struct Caso {
        E evento;
        bool muestra;
    };
    const Caso casos[] = {
        {{E::Tipo::clic, E::Boton::izquierdo, E::EstadoBoton::arriba}, true},
        {{E::Tipo::clic, E::Boton::izquierdo, E::EstadoBoton::abajo}, false},
        {{E::Tipo::clic, E::Boton::derecho, E::EstadoBoton::arriba}, false},
        {{E::Tipo::clic, E::Boton::derecho, E::EstadoBoton::abajo}, false},
        {{E::Tipo::clic, E::Boton::medio, E::EstadoBoton::arriba}, false},
        {{E::Tipo::doble_clic, E::Boton::izquierdo, E::EstadoBoton::arriba}, false},
        {{E::Tipo::entrar}, false},
        {{E::Tipo::mover}, false},
        {{E::Tipo::salir}, false},
    };
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        AplicacionFalsa app;
        evento_icono_bandeja(app, casos[i].evento);
        EXPECT_EQ(app.v.operaciones, casos[i].muestra ? pasos_mostrar : Ops{}) << i;
    }
    // A left release with no window records nothing either.
    AplicacionFalsa sin_ventana;
    sin_ventana.con_ventana = false;
    evento_icono_bandeja(sin_ventana, {E::Tipo::clic, E::Boton::izquierdo, E::EstadoBoton::arriba});
    EXPECT_TRUE(sin_ventana.v.operaciones.empty());
}
