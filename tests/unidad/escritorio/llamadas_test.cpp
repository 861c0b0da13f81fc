// The page's bridge calls: the permission check, the facility commands (on
// the Linux layer's facilities) and the program's own commands.
#include "plataforma/llamadas.h"

#include <gtest/gtest.h>

#include "ayudas/archivos.h"
#include "plataforma/linux/inicio_sesion_xdg.h"
#include "plataforma/linux/notificaciones.h"
#include "plataforma/puente.h"

using namespace drenvia;
using namespace drenvia::plataforma;
using namespace drenvia::plataforma::gtk;
using nlohmann::json;

namespace {

// Each test gets the base fixture's folder and a configuration generated from the integrated
// package. Facilities start unregistered, so each test registers only the ones it exercises.
class Llamadas : public prueba::CarpetaPrueba {
  protected:
    // The base set-up runs first. If the configuration cannot be generated, ASSERT_TRUE stops the
    // set-up, so the test fails and prints the error.
    void SetUp() override {
        CarpetaPrueba::SetUp();
        auto generada = config::contexto_generado(config::paquete_integrado());
        ASSERT_TRUE(generada) << generada.error();
        configuracion = std::move(*generada);
    }

    // Serialises the message to text, as the page sends it, with the local origin unless another
    // is given. Own commands go to a handler that records their name and arguments and answers
    // "propio", which tells them apart from facility results.
    Resultado<json> llamar(const json& mensaje, std::string_view origen = config::origen_local) {
        return atender_llamada(configuracion, mensaje.dump(), origen, facilidades,
                               [this](std::string_view comando, const json& argumentos) {
                                   propios.push_back({std::string(comando), argumentos});
                                   return Resultado<json>(json("propio"));
                               });
    }

    config::ConfiguracionIntegrada configuracion;
    Notificaciones notificaciones{"Drenvia Riruvo"};
    // Owns the start-at-login object whose raw pointer goes into `facilidades`. Keeping it in the
    // fixture keeps that pointer valid until the test ends.
    std::unique_ptr<InicioSesionXdg> inicio;
    Facilidades facilidades;
    // Own commands that reached the handler, in call order. A test that expects none can check
    // this stays empty.
    std::vector<std::pair<std::string, json>> propios;
};

}  // namespace

// Own commands bypass the permission table, and their arguments reach the handler unchanged.
TEST_F(Llamadas, OwnCommandsGoToTheHandlerWithoutTheTable) {
    EXPECT_EQ(llamar({{"comando", "version_escritorio"}}), json("propio"));
    EXPECT_EQ(llamar({{"comando", "alarma_al_frente"}, {"argumentos", {{"x", 1}}}}),
              json("propio"));
    ASSERT_EQ(propios.size(), 2u);
    // A message without "argumentos" reaches the handler as an empty object, not null.
    EXPECT_EQ(propios[0], (std::pair<std::string, json>{"version_escritorio", json::object()}));
    EXPECT_EQ(propios[1].second, (json{{"x", 1}}));
    // A page of any other origin is refused like a facility command.
    for (const char* origen :
         {"https://leafletjs.com", "http://127.0.0.1:8790", "drenvia://otro", ""}) {
        EXPECT_EQ(llamar({{"comando", "ocultar_ventana"}}, origen),
                  std::unexpected(std::string("Befehl ocultar_ventana ist nicht erlaubt")))
            << origen;
    }
    // Still two entries, so none of the refused calls reached the handler.
    EXPECT_EQ(propios.size(), 2u);
}

// With notifications registered, the granted commands answer from that facility. Refusals are
// checked only for their content: the command's name and the refusal text.
TEST_F(Llamadas, FacilitiesGrantedAndRefused) {
    facilidades.notificaciones = &notificaciones;
    EXPECT_EQ(llamar({{"comando", "notificacion.permiso_concedido"}}), json(true));
    EXPECT_EQ(llamar({{"comando", "notificacion.pedir_permiso"}}), json("granted"));
    // Not in the table: refused, naming the command; nothing runs.
    for (const char* c : {"actualizador.comprobar", "ventana.cerrar", "ventana.fijar_tamano"}) {
        const auto r = llamar({{"comando", c}});
        ASSERT_FALSE(r) << c;
        EXPECT_NE(r.error().find(c), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("nicht erlaubt"), std::string::npos) << r.error();
    }
    // From any other origin even a granted command is refused.
    EXPECT_FALSE(llamar({{"comando", "notificacion.permiso_concedido"}}, "http://127.0.0.1:8790"));
    EXPECT_FALSE(llamar({{"comando", "notificacion.permiso_concedido"}}, ""));
    // Facility commands, granted or refused, never reach the own-command handler.
    EXPECT_TRUE(propios.empty());
}

// Argument types are checked before anything is shown. The error names the offending field.
TEST_F(Llamadas, NotifyChecksItsTexts) {
    facilidades.notificaciones = &notificaciones;
    const auto r = llamar(
        {{"comando", "notificacion.notificar"}, {"argumentos", {{"titulo", 3}, {"cuerpo", "x"}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "titulo ist kein Text");
}

// No facility is registered in this test. A granted command therefore fails as not found, which
// differs from the refusal given to commands outside the table.
TEST_F(Llamadas, WithoutFacilityOrImplementationNotFound) {
    // Granted, but no facility registered, or granted and not implemented here.
    for (const char* c :
         {"notificacion.permiso_concedido", "autoarranque.activado", "ventana.ocultar"}) {
        const auto r = llamar({{"comando", c}});
        ASSERT_FALSE(r) << c;
        EXPECT_EQ(r.error(), plataforma::error_comando_no_encontrado(c));
    }
}

// The autostart folder lies under the test's own folder. Enabling twice still answers null, and
// the state query then follows each change.
TEST_F(Llamadas, StartAtLoginEnableDisable) {
    inicio = std::make_unique<InicioSesionXdg>(raiz / "autostart", "Drenvia Riruvo",
                                               "/opt/Drenvia Riruvo/drenvia-alerta",
                                               std::vector<std::string>{"--minimizado"});
    facilidades.inicio_sesion = inicio.get();
    EXPECT_EQ(llamar({{"comando", "autoarranque.activado"}}), json(false));
    EXPECT_EQ(llamar({{"comando", "autoarranque.activar"}}), json(nullptr));
    EXPECT_EQ(llamar({{"comando", "autoarranque.activar"}}), json(nullptr));
    EXPECT_EQ(llamar({{"comando", "autoarranque.activado"}}), json(true));
    EXPECT_EQ(llamar({{"comando", "autoarranque.desactivar"}}), json(nullptr));
    EXPECT_EQ(llamar({{"comando", "autoarranque.activado"}}), json(false));
    // Disabling when nothing is enabled is not treated as success; the system's not-found error
    // text comes back unchanged.
    EXPECT_EQ(llamar({{"comando", "autoarranque.desactivar"}}),
              std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST_F(Llamadas, MalformedMessages) {
    // Empty text, non-JSON, non-object JSON, a missing "comando" and a non-string "comando" all
    // get the same generic error.
    for (const std::string m : {"", "no json", "[]", "{}", R"({"comando":3})", R"("x")"}) {
        const auto r =
            atender_llamada(configuracion, m, config::origen_local, facilidades, nullptr);
        EXPECT_EQ(r, std::unexpected(std::string("Ungültige Nachricht"))) << m;
    }
    // Without a handler of its own an own command is not found.
    EXPECT_EQ(atender_llamada(configuracion, R"({"comando":"version_escritorio"})",
                              config::origen_local, facilidades, nullptr),
              std::unexpected(plataforma::error_comando_no_encontrado("version_escritorio")));
}
