/*
 * Tests the command dispatcher `manejador_comandos` against a fake application. Known command
 * names answer a value or null. The window commands fail when the main window is gone. A failing
 * hide passes its error back. Any other name is answered as not found, without touching the window
 * or the alarm state. `entorno` is declared before `app`, so it is built first and destroyed last.
 * Its constructor sets the shared alarm counters to zero for each test.
 */
#include "comandos.h"

#include <gtest/gtest.h>

#include "entorno_falso.h"
#include "estado_alarma.h"

namespace drenvia {
namespace {

using prueba::AplicacionFalsa;
using prueba::EntornoFalso;

class Comandos : public ::testing::Test {
  protected:
    EntornoFalso entorno;
    AplicacionFalsa app;

    // Every command is called through `app.como_principal` with an empty JSON object as its
    // arguments.
    Resultado<nlohmann::json> llamar(std::string_view comando) {
        return app.como_principal(
            [&] { return manejador_comandos(app, comando, nlohmann::json::object()); });
    }
};

TEST_F(Comandos, AnswerTheirValuesOnSuccess) {
    app.conf.identidad.version = "1.0.7";
    app.v.visible = true;
    for (const char* comando :
         {"version_escritorio", "alarma_al_frente", "alarma_terminada", "ocultar_ventana"}) {
        auto r = llamar(comando);
        ASSERT_TRUE(r.has_value()) << comando << ": " << r.error();
        // Only `version_escritorio` answers a value, the configured version; the other three
        // answer JSON null.
        EXPECT_EQ(*r, std::string_view(comando) == "version_escritorio" ? nlohmann::json("1.0.7")
                                                                        : nlohmann::json(nullptr))
            << comando;
    }
    // `ocultar_ventana` ran inside the loop, so the visible flag set just before it ends false.
    EXPECT_FALSE(app.v.visible);
    // Counting from the 0 that EntornoFalso stores, the test expects the two alarm commands to
    // leave the generation at 2.
    EXPECT_EQ(estado_alarma().generacion_alarma.load(), 2u);
}

TEST_F(Comandos, WithoutTheMainWindowOnlyTheVersionAnswers) {
    app.conf.identidad.version = "1.0.7";
    app.quitar_ventana();
    EXPECT_EQ(llamar("version_escritorio"), nlohmann::json("1.0.7"));
    for (const char* comando : {"ocultar_ventana", "alarma_al_frente", "alarma_terminada"}) {
        auto r = llamar(comando);
        ASSERT_FALSE(r.has_value()) << comando;
        EXPECT_EQ(r.error(), "Fenster fehlt");
    }
}

TEST_F(Comandos, OcultarVentanaAnswersTheHideError) {
    // Listing "ocultar" in `fallan` makes the fake window's hide fail with that name in its error.
    app.v.fallan = {"ocultar"};
    auto r = llamar("ocultar_ventana");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "ocultar fallo");
}

TEST_F(Comandos, OtherNamesAreNotFound) {
    // Case, a trailing space, a prefix or a dotted name are not folded or trimmed, so each is a
    // miss.
    for (const char* comando :
         {"", "Version_escritorio", "alarma_al_frente ", "alarma", "notificacion.notificar"}) {
        auto r = llamar(comando);
        ASSERT_FALSE(r.has_value()) << comando;
        EXPECT_EQ(r.error(), plataforma::error_comando_no_encontrado(comando));
    }
    // A rejected name runs no window operation and leaves the generation at its reset value of 0.
    EXPECT_TRUE(app.v.operaciones.empty());
    EXPECT_EQ(estado_alarma().generacion_alarma.load(), 0u);
}

}  // namespace
}  // namespace drenvia
