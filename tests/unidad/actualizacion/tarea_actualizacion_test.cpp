/*
 * Drives tarea_actualizacion and hilo_actualizacion against one Node test server shared by the
 * whole suite, with a Banco that swaps every outside effect for a recorder. These effects are the
 * install steps, sleeps, log lines, window-state path and restart. Each test scripts the server's
 * manifest and package answers, runs a pass, and checks four things: the log lines, the saved
 * window-state file, the order of install steps, and the requests the server saw. SetUp resets the
 * server and the global alarm flag, so no test sees another's state.
 */
#include "tarea_actualizacion.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ayudas/aplicacion_falsa.h"
#include "ayudas_prueba.h"
#include "config/ajustes_compilacion.h"
#include "estado_alarma.h"
#include "servidor_prueba.h"

namespace drenvia::actualizacion {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using prueba::CarpetaTemporal;
using prueba::ParClaves;

using prueba::AplicacionFalsa;
using prueba::Terminado;
using prueba::VentanaFalsa;

// Built with an explicit length of 24 (8 leading bytes plus the 16 characters of the text) so the
// embedded '\0' bytes are kept; construction from the literal alone would stop at the first one.
const std::string exe = std::string("MZ\x90\0\3\0\0\0instalador 1.0.8", 24);

// A ZIP with a single entry of that name and content.
std::string zip_con(const std::string& nombre, const std::string& contenido) {
    return prueba::hacer_zip({{nombre, contenido}});
}

// Everything a pass did to the outside, and the environment that records it.
struct Banco {
    CarpetaTemporal carpeta;
    AplicacionFalsa app;
    // Reference into the fake application's own window, so cases can set its visibility and
    // failures.
    VentanaFalsa& ventana = app.v;
    std::vector<std::string> registro;
    std::vector<std::string> pasos;  // limpiar, abrir, deshacer, salir, reiniciar
    std::vector<Orden> ordenes;
    std::vector<long long> esperas;
    std::ostringstream errores;
    // What the fake abrir answers; default-constructed means the installer start succeeds.
    Resultado<> respuesta_abrir{};
    Entorno entorno;

    Banco(const std::string& endpoint, const std::string& clave) {
        ventana.visible = true;
        // The temporary folder must exist; FailuresAfterFindingIt checks it is empty after each
        // failed pass.
        fs::create_directory(carpeta.ruta / "tmp");
        // Endpoint, verification key and the running version; every expected log line starts from
        // "1.0.7".
        entorno.ajustes = {endpoint, clave, "1.0.7"};
        entorno.instalacion.carpeta_temporal = carpeta.ruta / "tmp";
        entorno.instalacion.argumentos = {"--minimizado"};
        entorno.instalacion.limpiar = [this] { pasos.push_back("limpiar"); };
        entorno.instalacion.deshacer_limpieza = [this]() -> Resultado<> {
            pasos.push_back("deshacer");
            return {};
        };
        entorno.instalacion.abrir = [this](const fs::path& p, std::string_view a) {
            pasos.push_back("abrir");
            ordenes.push_back({p, std::string(a)});
            return respuesta_abrir;
        };
        entorno.instalacion.salir = [this](int codigo) {
            pasos.push_back("salir " + std::to_string(codigo));
        };
        // Records the requested seconds instead of sleeping, so loops run at once.
        entorno.dormir = [this](std::chrono::seconds s) { esperas.push_back(s.count()); };
        entorno.registrar = [this](std::string_view m) { registro.emplace_back(m); };
        entorno.ruta_estado = [this] { return ruta_estado(); };
        // Looks up "principal"; the fake returns nullptr when con_ventana is false or the window
        // is gone.
        entorno.ventana = [](plataforma::Aplicacion& a) { return a.ventana("principal"); };
        entorno.reiniciar = [this]() -> Resultado<> {
            pasos.push_back("reiniciar");
            return {};
        };
        entorno.errores = &errores;
    }
    fs::path ruta_estado() const { return carpeta.ruta / "estado_ventana"; }
    // nullopt when no file was written, so a test can tell "not saved" from saved content.
    std::optional<std::string> estado_guardado() const {
        if (!fs::exists(ruta_estado())) return std::nullopt;
        return prueba::leer_archivo(ruta_estado());
    }
};

// The keys and the server are created once per suite and shared, which is why every test resets
// the server in SetUp.
class TareaActualizacion : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        claves = new ParClaves();
        otras = new ParClaves();
        servidor = new prueba::ServidorPrueba();
    }
    static void TearDownTestSuite() {
        delete claves;
        delete otras;
        delete servidor;
    }
    void SetUp() override {
        servidor->reiniciar();
        // The alarm flag is global, so it is cleared before and after each test to keep one test's
        // alarm from reaching the next.
        estado_alarma().alarma_activa = false;
    }
    void TearDown() override { estado_alarma().alarma_activa = false; }

    // Offers only the windows-x86_64 platform key, in the nested "platforms" form.
    static json manifiesto(const std::string& version, const std::string& url,
                           const std::string& firma) {
        return {{"version", version},
                {"notes", "Mejoras"},
                {"pub_date", "2026-12-15T12:00:00Z"},
                {"platforms", {{"windows-x86_64", {{"url", url}, {"signature", firma}}}}}};
    }
    // Offers `version` with `paquete` (uploaded as `nombre`), signed by `firmante`.
    static void ofrecer(const std::string& version, const std::string& paquete,
                        const ParClaves& firmante, const std::string& nombre = "p.bin") {
        servidor->paquete(nombre, paquete);
        servidor->manifiesto(
            200, manifiesto(version, servidor->url_paquete(nombre), firmante.firmar(paquete)));
    }
    // Expected second log line of a pass that reached the window-state step; ok tells whether the
    // state file was written.
    static std::string linea_guardado(const Banco& b, const char* visibilidad, const char* palabra,
                                      bool ok) {
        return std::string("vor Neustart: is_visible=") + visibilidad + " -> " + palabra + " | " +
               b.ruta_estado().string() + " | ok=" + (ok ? "true" : "false");
    }

    static ParClaves* claves;
    static ParClaves* otras;
    static prueba::ServidorPrueba* servidor;
};
ParClaves* TareaActualizacion::claves;
ParClaves* TareaActualizacion::otras;
prueba::ServidorPrueba* TareaActualizacion::servidor;

// Every case ends before any download: url points at port 1 and is never fetched.
TEST_F(TareaActualizacion, PassesWithoutAnUpdate) {
    const std::string firma = claves->firmar(exe);
    const std::string url = "http://127.0.0.1:1/p.exe";
    struct Caso {
        const char* nombre;
        long estado;
        json cuerpo;
        const char* error;  // nullptr: the pass succeeds
    } casos[] = {
        {"204", 204, nullptr, nullptr},
        {"misma version", 200, manifiesto("1.0.7", url, firma), nullptr},
        {"misma version con v", 200, manifiesto("v1.0.7", url, firma), nullptr},
        {"version menor", 200, manifiesto("1.0.6", url, firma), nullptr},
        {"sin clave de plataforma",
         200,
         {{"version", "1.0.8"},
          {"platforms", {{"darwin-aarch64", {{"url", url}, {"signature", firma}}}}}},
         "windows-x86_64-nsis, windows-x86_64"},
        {"pub_date mala",
         200,
         {{"version", "1.0.8"}, {"pub_date", "15/12/2026"}, {"url", url}, {"signature", firma}},
         "pub_date"},
        {"version mala",
         200,
         {{"version", "1.0"}, {"url", url}, {"signature", firma}},
         "Versionsnummer"},
        {"no es json", 200, "<html>", "JSON"},
        {"404", 404, nullptr, "HTTP-Status 404"},
        {"500", 500, "error interno", "HTTP-Status 500"},
    };
    // A fresh Banco per case so its records start empty; only the manifest answer changes between
    // cases.
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Banco b(servidor->endpoint(), claves->clave());
        servidor->manifiesto(c.estado, c.cuerpo);
        auto r = tarea_actualizacion(b.app, b.entorno);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        } else {
            EXPECT_TRUE(r) << r.error();
        }
        // No case logs, saves window state or runs an install step.
        EXPECT_TRUE(b.registro.empty());
        EXPECT_FALSE(b.estado_guardado());
        EXPECT_TRUE(b.pasos.empty());
    }
}

TEST_F(TareaActualizacion, AlarmActiveAtTheStart) {
    ofrecer("1.0.8", exe, *claves);
    Banco b(servidor->endpoint(), claves->clave());
    estado_alarma().alarma_activa = true;
    EXPECT_TRUE(tarea_actualizacion(b.app, b.entorno));
    // The alarm is checked before any request is made, so the server's request log stays empty.
    EXPECT_TRUE(servidor->peticiones().empty()) << "no request is made";
    EXPECT_TRUE(b.registro.empty());
    EXPECT_FALSE(b.estado_guardado());
}

TEST_F(TareaActualizacion, AnAlarmThatStartsDuringThePassDoesNotStopIt) {
    ofrecer("1.0.8", exe, *claves);
    Banco b(servidor->endpoint(), claves->clave());
    auto registrar = b.entorno.registrar;
    // The alarm turns on at the first log line, which is written only after the check has found
    // 1.0.8.
    b.entorno.registrar = [&](std::string_view m) {
        estado_alarma().alarma_activa = true;  // the alarm begins after the check
        registrar(m);
    };
    EXPECT_TRUE(tarea_actualizacion(b.app, b.entorno));
    // The pass still runs every install step and restarts despite the alarm.
    EXPECT_EQ(b.pasos, (std::vector<std::string>{"limpiar", "abrir", "salir 0", "reiniciar"}));
}

TEST_F(TareaActualizacion, WindowStateBeforeInstalling) {
    struct Caso {
        const char* nombre;
        bool hay_ventana;
        // An error value stands for a failing visibility query.
        Resultado<bool> visible;
        bool ruta_valida;
        // palabra is what the state file receives, texto what the log shows for is_visible;
        // without a window or with a failed query the log says "unbestimmt" and "visible" is
        // saved.
        const char *palabra, *texto;
    } casos[] = {
        {"oculta en la bandeja", true, false, true, "oculta", "false"},
        {"visible o minimizada", true, true, true, "visible", "true"},
        {"sin ventana", false, true, true, "visible", "unbestimmt"},
        {"consulta fallida", true, error("Fenster fehlt"), true, "visible", "unbestimmt"},
        {"archivo imposible", true, false, false, "oculta", "false"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ofrecer("1.0.8", exe, *claves);
        Banco b(servidor->endpoint(), claves->clave());
        b.app.con_ventana = c.hay_ventana;
        b.ventana.visible = c.visible.value_or(false);
        // Makes es_visible answer an error while the window still exists.
        if (!c.visible) b.ventana.fallan.insert("es_visible");
        // A path inside a folder that does not exist, so writing fails and the log ends with
        // ok=false while the pass still succeeds.
        if (!c.ruta_valida)
            b.entorno.ruta_estado = [&b] {
                return b.carpeta.ruta / "no-existe" / "estado_ventana";
            };
        // an older state file is emptied and written again
        prueba::escribir_archivo(b.ruta_estado(), "visible otra vez\n");

        auto r = tarea_actualizacion(b.app, b.entorno);
        ASSERT_TRUE(r) << r.error();
        // Taken from entorno, so for the impossible path the expected line names that path.
        fs::path ruta = b.entorno.ruta_estado();
        std::string guardado = std::string("vor Neustart: is_visible=") + c.texto + " -> " +
                               c.palabra + " | " + ruta.string() +
                               " | ok=" + (c.ruta_valida ? "true" : "false");
        EXPECT_EQ(b.registro, (std::vector<std::string>{"gefunden: 1.0.7 -> 1.0.8", guardado}));
        // In the impossible-path case the Banco's own path still holds the old "visible otra
        // vez\n" content, so the file is compared only when it was written; the equality also
        // shows the old content is fully replaced.
        if (c.ruta_valida) {
            EXPECT_EQ(b.estado_guardado(), c.palabra);
        }
        // signature check and installer start follow in every case
        EXPECT_EQ(b.pasos, (std::vector<std::string>{"limpiar", "abrir", "salir 0", "reiniciar"}));
    }
}

TEST_F(TareaActualizacion, FailuresAfterFindingIt) {
    std::string alterado = exe;
    // Changes one byte in place, keeping the length, so only the signature check can tell it from
    // exe.
    alterado[10] ^= 0x20;
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        Resultado<> respuesta_abrir;
        // Download failures end before the window-state step; failures in verification, package
        // type or unpacking come after it, so their log has the second line and the file holds
        // "oculta".
        bool guardado;  // the second log line and the state file
        const char* error;
        std::vector<std::string> pasos;
    } casos[] = {
        {"paquete 404",
         [] {
             servidor->manifiesto(
                 200, manifiesto("1.0.8", servidor->url_paquete("falta.exe"), claves->firmar(exe)));
         },
         {},
         false,
         "HTTP-Status 404",
         {}},
        {"paquete cortado",
         [] {
             // 50000 extra bytes uploaded with cortar_tras 1000, and the pass reports a failed
             // download.
             servidor->paquete("p.exe", exe + std::string(50000, 'x'), 200, 1000);
             servidor->manifiesto(
                 200, manifiesto("1.0.8", servidor->url_paquete("p.exe"), claves->firmar(exe)));
         },
         {},
         false,
         "Download fehlgeschlagen",
         {}},
        {"firmado con otra clave",
         [] { ofrecer("1.0.8", exe, *otras); },
         {},
         true,
         "Schlüssel-ID",
         {}},
        {"bytes cambiados",
         [&] {
             servidor->paquete("p.exe", alterado);
             servidor->manifiesto(
                 200, manifiesto("1.0.8", servidor->url_paquete("p.exe"), claves->firmar(exe)));
         },
         {},
         true,
         "Prüfung des Pakets",
         {}},
        {"paquete truncado",
         [] {
             // Three bytes short of what was signed.
             servidor->paquete("p.exe", exe.substr(0, exe.size() - 3));
             servidor->manifiesto(
                 200, manifiesto("1.0.8", servidor->url_paquete("p.exe"), claves->firmar(exe)));
         },
         {},
         true,
         "Prüfung des Pakets",
         {}},
        {"tipo desconocido",
         [] { ofrecer("1.0.8", "#!/bin/sh\nrm -rf /\n", *claves); },
         {},
         true,
         "unbekannte Paketart",
         {}},
        {"zip que escapa",
         [] { ofrecer("1.0.8", zip_con("../../instalador.exe", exe), *claves); },
         {},
         true,
         "\"..\"",
         {}},
        {"zip sin instalador",
         [] { ofrecer("1.0.8", zip_con("leeme.txt", "hola"), *claves); },
         {},
         true,
         "keine exe",
         {}},
        {"el shell no lo abre",
         [] { ofrecer("1.0.8", exe, *claves); },
         error("Zugriff verweigert"),
         true,
         "Zugriff verweigert",
         {"limpiar", "abrir", "deshacer"}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // All cases run in one test, so SetUp's reset happens only once and each case resets the
        // server itself.
        servidor->reiniciar();
        c.preparar();
        Banco b(servidor->endpoint(), claves->clave());
        // Hidden window, so the expected saved word is "oculta".
        b.ventana.visible = false;
        b.respuesta_abrir = c.respuesta_abrir;
        auto r = tarea_actualizacion(b.app, b.entorno);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        std::vector<std::string> registro{"gefunden: 1.0.7 -> 1.0.8"};
        if (c.guardado) registro.push_back(linea_guardado(b, "false", "oculta", true));
        EXPECT_EQ(b.registro, registro);
        EXPECT_EQ(b.estado_guardado(),
                  c.guardado ? std::optional<std::string>("oculta") : std::nullopt);
        EXPECT_EQ(b.pasos, c.pasos);
        // Checked for every case, including the failed open after the installer was unpacked.
        EXPECT_TRUE(fs::is_empty(b.entorno.instalacion.carpeta_temporal))
            << "no installer is left behind";
    }
}

TEST_F(TareaActualizacion, ServerThatDoesNotAnswer) {
    // it waits as long as the server does (there is no time limit), then fails
    servidor->manifiesto(200, nullptr, 300, /*cortar=*/true);
    Banco b(servidor->endpoint(), claves->clave());
    auto r = tarea_actualizacion(b.app, b.entorno);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("HTTP-Anfrage"), std::string::npos) << r.error();
    EXPECT_TRUE(b.registro.empty());
}

TEST_F(TareaActualizacion, EndToEndWithTheBuildsKey) {
    // The build's key, with its secret half from the test fixture; a ZIP
    // package with the exe installer, offered under both platform keys.
    ParClaves compiladas(DRENVIA_DIR_FUENTES "/tests/fixtures/minisign/prueba.key",
                         std::string(config::ajustes::clave_actualizacion));
    const std::string paquete = zip_con("Drenvia Riruvo_1.0.8_x64-setup.exe", exe);
    servidor->paquete("drenvia.nsis.zip", paquete);
    // The nsis entry carries the valid signature and the plain windows-x86_64 entry a bogus one;
    // the pass succeeds and fetches only the nsis package, so that key is preferred. "v1.0.8" is
    // logged as "1.0.8", and a pub_date with fractions and an offset is accepted.
    servidor->manifiesto(
        200,
        {{"version", "v1.0.8"},
         {"pub_date", "2026-12-15T08:30:00.5-04:00"},
         {"platforms",
          {{"windows-x86_64", {{"url", servidor->url_paquete("otro.msi")}, {"signature", "x"}}},
           {"windows-x86_64-nsis",
            {{"url", servidor->url_paquete("drenvia.nsis.zip")},
             {"signature", compiladas.firmar(paquete)}}}}}});
    Banco b(servidor->endpoint(), compiladas.clave());
    b.ventana.visible = false;
    // A space, accented letters and a trailing backslash in one argument test the quoting of the
    // installer's arguments.
    b.entorno.instalacion.argumentos = {"--minimizado", "C:\\Users\\Ana María\\"};

    auto r = tarea_actualizacion(b.app, b.entorno);
    ASSERT_TRUE(r) << r.error();

    EXPECT_EQ(b.registro, (std::vector<std::string>{"gefunden: 1.0.7 -> 1.0.8",
                                                    linea_guardado(b, "false", "oculta", true)}));
    EXPECT_EQ(b.estado_guardado(), "oculta");
    EXPECT_EQ(b.pasos, (std::vector<std::string>{"limpiar", "abrir", "salir 0", "reiniciar"}));
    ASSERT_EQ(b.ordenes.size(), 1u);
    EXPECT_EQ(b.ordenes[0].programa.filename(), "Drenvia Riruvo_1.0.8_x64-setup.exe");
    EXPECT_EQ(prueba::leer_archivo(b.ordenes[0].programa), exe);
    // The argument is quoted, and its trailing backslash is doubled so it does not escape the
    // closing quote.
    EXPECT_EQ(b.ordenes[0].argumentos,
              "/P /UPDATE /R /ARGS --minimizado \"C:\\Users\\Ana María\\\\\"");

    auto peticiones = servidor->peticiones();
    // Exactly two requests: the manifest check and the nsis package.
    ASSERT_EQ(peticiones.size(), 2u);
    // The endpoint's placeholders are filled with the running version, target and arch.
    EXPECT_EQ(peticiones[0]["consulta"], (json{{"v", "1.0.7"}, {"t", "windows"}, {"a", "x86_64"}}));
    EXPECT_EQ(peticiones[0]["cabeceras"]["accept"], "application/json");
    EXPECT_EQ(peticiones[1]["ruta"], "/api/actualizacion/paquetes/drenvia.nsis.zip");
    EXPECT_EQ(peticiones[1]["cabeceras"]["accept"], "application/octet-stream");
}

TEST_F(TareaActualizacion, LegacySignatureAndTheManifestsUrl) {
    servidor->paquete("p.exe", exe);
    // Flat manifest with url and signature at the top level, a legacy-form signature and a
    // pre-release version above 1.0.7.
    servidor->manifiesto(200, {{"version", "1.1.0-rc.1"},
                               {"url", servidor->url_paquete("p.exe")},
                               {"signature", claves->firmar(exe, prueba::Forma::legado)}});
    Banco b(servidor->endpoint(), claves->clave());
    auto r = tarea_actualizacion(b.app, b.entorno);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(b.registro.at(0), "gefunden: 1.0.7 -> 1.1.0-rc.1");
    EXPECT_EQ(b.pasos, (std::vector<std::string>{"limpiar", "abrir", "salir 0", "reiniciar"}));
}

TEST_F(TareaActualizacion, TheProgramsEnvironment) {
    AplicacionFalsa app;
    app.conf.identidad.version = "1.0.7";
    app.conf.actualizador.endpoint = servidor->endpoint();
    app.conf.actualizador.clave_verificacion = claves->clave();
    // Builds the production environment from the application's configuration rather than a Banco.
    auto e = entorno_del_programa(app);
    EXPECT_EQ(e.ajustes.endpoint, servidor->endpoint());
    EXPECT_EQ(e.ajustes.clave, claves->clave());
    EXPECT_EQ(e.ajustes.version, "1.0.7");
    EXPECT_EQ(e.ventana(app), &app.v);
    EXPECT_EQ(e.errores, &std::cerr);
    // the shell's clean-up (tray icon, single-instance claim) and its undoing
    // are the application's
    ASSERT_TRUE(e.instalacion.limpiar) << "no clean-up before the installer start";
    ASSERT_TRUE(e.instalacion.deshacer_limpieza);
    e.instalacion.limpiar();
    EXPECT_EQ(app.facilidades, (std::vector<std::string>{"limpiar"}));
    app.respuesta_retomar = error("Einzelinstanz belegt");
    auto deshecha = e.instalacion.deshacer_limpieza();
    ASSERT_FALSE(deshecha);
    EXPECT_EQ(deshecha.error(), "Einzelinstanz belegt");
    EXPECT_EQ(app.facilidades, (std::vector<std::string>{"limpiar", "retomar"}));
    // the exit after an installer start is the application's end, code 0
    try {
        // The fake's terminar throws Terminado, so reaching ADD_FAILURE means salir returned.
        e.instalacion.salir(0);
        ADD_FAILURE() << "salir returned";
    } catch (const Terminado& t) {
        EXPECT_EQ(t.codigo, 0);
    }
}

// Ends the otherwise endless thread after a number of sleeps.
struct FinDelHilo {};

TEST_F(TareaActualizacion, ThreadWaitsAndReportsTheErrors) {
    struct Caso {
        const char* nombre;
        bool alarma;
        long estado;
        std::string errores;
    } casos[] = {
        {"pasadas fallidas", false, 500,
         "[Aktualisierung] Konnte kein gültiges Release-Manifest abrufen (HTTP-Status 500)\n"
         "[Aktualisierung] Konnte kein gültiges Release-Manifest abrufen (HTTP-Status 500)\n"},
        {"sin actualizacion", false, 204, ""},
        {"alarma", true, 500, ""},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        servidor->reiniciar();
        servidor->manifiesto(c.estado);
        estado_alarma().alarma_activa = c.alarma;
        Banco b(servidor->endpoint(), claves->clave());
        b.entorno.dormir = [&b](std::chrono::seconds s) {
            b.esperas.push_back(s.count());
            // The third sleep throws to end the loop: sleep 60 s, pass, sleep 21600 s, pass, then
            // the third sleep, so two passes run.
            if (b.esperas.size() == 3) throw FinDelHilo{};
        };
        EXPECT_THROW(hilo_actualizacion(b.app, b.entorno), FinDelHilo);
        EXPECT_EQ(b.esperas, (std::vector<long long>{60, 21600, 21600}));
        // Each failed pass writes one line to errores; a 204 pass writes nothing.
        EXPECT_EQ(b.errores.str(), c.errores);
        // With the alarm on, neither pass makes a request; otherwise each pass makes one manifest
        // request.
        EXPECT_EQ(servidor->peticiones().size(), c.alarma ? 0u : 2u);
        EXPECT_TRUE(b.registro.empty());
    }
}

}  // namespace
}  // namespace drenvia::actualizacion
