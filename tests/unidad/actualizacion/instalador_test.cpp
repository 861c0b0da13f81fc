/*
 * Tests the update installer: how a package's kind is read from its first bytes, how arguments are
 * quoted for Windows command lines, how the exe and msi commands are built, and how a zip is
 * unpacked into a folder while entries that would land outside it are refused. iniciar_instalador
 * is driven through an Instalacion whose cleanup, undo, open and exit steps are swapped for
 * recorders. Each test can then check the order of those steps and make any of them fail on
 * purpose. The last tests run plataforma::abrir_programa on a real shell script and
 * plataforma::reiniciar_programa in a forked copy of this test binary.
 */
#include "actualizacion/instalador.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ayudas_prueba.h"
#include "plataforma/abrir.h"

namespace drenvia::actualizacion {
namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;

using prueba::bytes;
using prueba::hacer_zip;

// The explicit length of 18 keeps the embedded NUL bytes. Without it the constructor would stop at
// the first "\0" and leave only three bytes.
const std::string exe = std::string("MZ\x90\0\3\0\0\0instalador", 18);
// Eight leading bytes plus the 11 of "paquete msi" give 19. The length is given so the non-ASCII
// bytes are taken exactly as written.
const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1paquete msi", 19);

// Only the prefix decides the kind: "PK" alone is already zip and "MZ" alone is already exe, while
// msi needs all eight leading bytes. Seven of them, or eight with the last one changed, give
// desconocido. Matching is case-sensitive ("mz" is unknown), and empty input is desconocido rather
// than an error.
TEST(Instalador, PackageKindByItsFirstBytes) {
    struct Caso {
        std::string inicio;
        TipoPaquete tipo;
    } casos[] = {
        {"PK\3\4", TipoPaquete::zip},
        {"PK", TipoPaquete::zip},
        {"MZ", TipoPaquete::exe},
        {exe, TipoPaquete::exe},
        {msi, TipoPaquete::msi},
        {msi.substr(0, 7), TipoPaquete::desconocido},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE0", TipoPaquete::desconocido},
        {"M", TipoPaquete::desconocido},
        {"mz", TipoPaquete::desconocido},
        {"#!/bin/sh\n", TipoPaquete::desconocido},
        {"", TipoPaquete::desconocido},
    };
    // Streaming c.inicio names the failing prefix in the test output.
    for (auto& c : casos) EXPECT_EQ(tipo_paquete(bytes(c.inicio)), c.tipo) << c.inicio;
}

// Plain arguments pass unchanged. Empty, whitespace or a leading "/" force surrounding quotes.
// Trailing backslashes are doubled only when the argument gets quoted, so "C:\dir\" stays as it
// is. An inner quote is preceded by a backslash, and any backslashes just before it are doubled,
// so a\"b becomes a, three backslashes, a quote and b.
TEST(Instalador, WindowsQuoting) {
    struct Caso {
        const char *argumento, *citado;
    } casos[] = {
        {"--minimizado", "--minimizado"},
        {"", "\"\""},
        {"dos palabras", "\"dos palabras\""},
        {"tab\there", "\"tab\there\""},
        {"/modo", "\"/modo\""},
        {"C:\\Program Files\\x\\", "\"C:\\Program Files\\x\\\\\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"di\"jo", "di\\\"jo"},
        {"a\\\"b", "a\\\\\\\"b"},
        {"con \"comillas\" y barra\\", "\"con \\\"comillas\\\" y barra\\\\\""},
    };
    for (auto& c : casos) {
        EXPECT_EQ(comillas_windows(c.argumento), c.citado) << c.argumento;
        // splitting by the Windows rules gives the argument back
        auto partes = plataforma::partir_argumentos_windows(comillas_windows(c.argumento));
        // ASSERT ends the case here, since reading partes[0] of an empty result would be out of
        // range.
        ASSERT_EQ(partes.size(), 1u) << c.argumento;
        EXPECT_EQ(partes[0], c.argumento);
    }
}

// The exe form runs the installer itself with the fixed prefix "/P /UPDATE /R /ARGS" and appends
// each extra argument quoted as comillas_windows does. The msi form runs msiexec.exe from
// raiz/System32, or a bare msiexec.exe when no root is given. It always quotes the package path
// and packs the extra arguments into one quoted LAUNCHAPPARGS value where every inner quote is
// doubled, e.g. "con espacio" becomes ""con espacio"".
TEST(Instalador, CommandLines) {
    const std::vector<std::string> ninguno, minimizado{"--minimizado"},
        raros{"--minimizado", "con espacio", "", "/x", "di\"jo", "fin\\"};
    struct Caso {
        const char* nombre;
        Orden orden, esperada;
    } casos[] = {
        {"exe sin argumentos",
         orden_exe("C:\\T\\d\\i.exe", ninguno),
         {"C:\\T\\d\\i.exe", "/P /UPDATE /R /ARGS"}},
        {"exe minimizado",
         orden_exe("/tmp/d/i.exe", minimizado),
         {"/tmp/d/i.exe", "/P /UPDATE /R /ARGS --minimizado"}},
        {"exe con comillas",
         orden_exe("/tmp/d/i.exe", raros),
         {"/tmp/d/i.exe",
          "/P /UPDATE /R /ARGS --minimizado \"con espacio\" \"\" \"/x\" di\\\"jo fin\\"}},
        {"msi con SYSTEMROOT",
         orden_msi("C:\\T\\d\\p.msi", minimizado, "C:\\Windows"),
         {"C:\\Windows\\System32\\msiexec.exe",
          "/i \"C:\\T\\d\\p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
          "LAUNCHAPPARGS=\"--minimizado\""}},
        {"msi sin SYSTEMROOT ni argumentos",
         orden_msi("/tmp/d/p.msi", ninguno, std::nullopt),
         {"msiexec.exe",
          "/i \"/tmp/d/p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""}},
        {"msi con comillas",
         orden_msi("/tmp/d/p.msi", raros, "D:\\W"),
         {"D:\\W\\System32\\msiexec.exe",
          "/i \"/tmp/d/p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
          "LAUNCHAPPARGS=\"--minimizado \"\"con espacio\"\" \"\"\"\" \"\"/x\"\" di\\\"\"jo "
          "fin\\\""}},
    };
    for (auto& c : casos) {
        EXPECT_EQ(c.orden.programa, c.esperada.programa) << c.nombre;
        EXPECT_EQ(c.orden.argumentos, c.esperada.argumentos) << c.nombre;
    }
    // The exe form's arguments come back whole when split by the Windows rules.
    auto partes = plataforma::partir_argumentos_windows(orden_exe("i.exe", raros).argumentos);
    std::vector<std::string> esperadas{"/P", "/UPDATE", "/R", "/ARGS"};
    // The expected split is the fixed prefix followed by the raw arguments, empty string and
    // trailing backslash included.
    esperadas.insert(esperadas.end(), raros.begin(), raros.end());
    EXPECT_EQ(partes, esperadas);
}

// desempaquetar_zip returns the path of the installer it found. "dist/Drenvia.MSI", listed before
// "dist/otro.exe", is the expected pick, and the upper-case extension still counts. Backslashes in
// entry names act as folder separators, while names that only contain "exe" do not count. Any
// "..", a leading "/" or "\", a drive prefix, or a link entry refuses the archive. Two names that
// become the same path after backslash conversion fail with "anlegen".
TEST(Instalador, UnpacksZip) {
    struct Caso {
        const char* nombre;
        std::vector<prueba::EntradaZip> entradas;
        const char* instalador;  // relative path, or nullptr for an error
        // Only this fragment has to appear in the error text, not the whole message.
        const char* error;
    } casos[] = {
        {"exe en la raiz",
         {{"leeme.txt", "hola"}, {"drenvia_1.0.8_x64-setup.exe", exe}},
         "drenvia_1.0.8_x64-setup.exe",
         nullptr},
        {"msi en carpeta",
         {{"dist/", ""}, {"dist/Drenvia.MSI", msi}, {"dist/otro.exe", exe}},
         "dist/Drenvia.MSI",
         nullptr},
        {"barras invertidas", {{"dist\\sub\\i.exe", exe}}, "dist/sub/i.exe", nullptr},
        {"sin instalador",
         {{"leeme.txt", "hola"}, {"exe", "x"}, {"i.exe.txt", "x"}},
         nullptr,
         "keine exe"},
        {"vacio", {}, nullptr, "keine exe"},
        {"sube con ..", {{"ok.txt", "x"}, {"../fuera.exe", exe}}, nullptr, "\"..\""},
        {"sube en medio", {{"a/../../fuera.exe", exe}}, nullptr, "\"..\""},
        {"sube con barra invertida", {{"a\\..\\..\\fuera.exe", exe}}, nullptr, "\"..\""},
        {"absoluta", {{"/tmp/fuera.exe", exe}}, nullptr, "absoluter"},
        {"absoluta de windows", {{"\\fuera.exe", exe}}, nullptr, "absoluter"},
        {"unidad de windows", {{"C:fuera.exe", exe}}, nullptr, "Laufwerk"},
        {"enlace", {{"enlace", "/etc/passwd", true}, {"i.exe", exe}}, nullptr, "Link"},
        {"nombre repetido", {{"a/i.exe", exe}, {"a\\i.exe", exe}}, nullptr, "anlegen"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        CarpetaTemporal base;
        // Unpacking goes into a subfolder, so anything written beside it shows up as a second
        // entry of base.
        auto carpeta = base.ruta / "dentro";
        fs::create_directory(carpeta);
        auto archivo = hacer_zip(c.entradas);
        auto r = desempaquetar_zip(bytes(archivo), carpeta);
        if (c.instalador) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, carpeta / fs::path(c.instalador));
            // Only the MSI case carries the msi payload; every other expected installer holds exe.
            bool es_msi = std::string_view(c.instalador).ends_with(".MSI");
            EXPECT_EQ(prueba::leer_archivo(*r), es_msi ? msi : exe);
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
        // nothing is ever written beside the folder
        std::vector<fs::path> fuera;
        for (auto& e : fs::directory_iterator(base.ruta)) fuera.push_back(e.path());
        EXPECT_EQ(fuera, std::vector<fs::path>{carpeta});
        // Refused archives must leave the folder empty. Cases failing with "anlegen" or "keine
        // exe" are exempt, as they may already have unpacked other entries.
        bool rechazado = !c.instalador && std::string_view(c.error) != "anlegen" &&
                         std::string_view(c.error) != "keine exe";
        if (rechazado) {
            EXPECT_TRUE(fs::is_empty(carpeta)) << "a refused archive writes nothing";
        }
    }
}

// Cutting the archive in half must be reported as a ZIP error rather than as a missing installer.
TEST(Instalador, DamagedZip) {
    CarpetaTemporal base;
    auto archivo = hacer_zip({{"i.exe", exe}});
    auto r = desempaquetar_zip(bytes(archivo.substr(0, archivo.size() / 2)), base.ruta);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("ZIP"), std::string::npos) << r.error();
}

// The installer start with every outside step recorded.
struct Registro {
    // Names of the outside steps in the order they were called.
    std::vector<std::string> pasos;
    // Program and argument text of each abrir call.
    std::vector<Orden> ordenes;
    // Exit code passed to salir; left empty when salir was never called.
    std::optional<int> salida;
    // Returned by abrir; the default value is treated as success by the tests.
    Resultado<> respuesta_abrir{};
    // Returned by deshacer_limpieza; the default value is treated as success.
    Resultado<> respuesta_deshacer{};
};

// Every callback captures r by reference, so r must outlive any use of the returned Instalacion.
// raiz_sistema is fixed so the msi command resolves to C:\Windows\System32\msiexec.exe.
Instalacion instalacion_de_prueba(const fs::path& temporal, Registro& r) {
    Instalacion i;
    i.carpeta_temporal = temporal;
    i.argumentos = {"--minimizado"};
    i.raiz_sistema = "C:\\Windows";
    i.limpiar = [&r] { r.pasos.push_back("limpiar"); };
    i.deshacer_limpieza = [&r] {
        r.pasos.push_back("deshacer");
        return r.respuesta_deshacer;
    };
    i.abrir = [&r](const fs::path& p, std::string_view a) {
        r.pasos.push_back("abrir");
        r.ordenes.push_back({p, std::string(a)});
        return r.respuesta_abrir;
    };
    // salir only records the code and does not end the process, so the test can keep checking
    // after a successful start.
    i.salir = [&r](int codigo) {
        r.pasos.push_back("salir");
        r.salida = codigo;
    };
    return i;
}

// On success, limpiar, abrir and salir(0) run in that order. A single new folder prefixed
// "drenvia-actualizacion-" holds the installer. A bare exe or msi gets the fixed name
// drenvia-alerta-instalador with its extension, while a zip keeps the entry's relative path.
TEST(Instalador, StartsEachPackageKind) {
    struct Caso {
        const char* nombre;
        std::string paquete;
        const char* archivo;     // the installer's name in its new folder
        const char* argumentos;  // the command's argument text; %s: the installer's path
    } casos[] = {
        {"exe", exe, "drenvia-alerta-instalador.exe", "/P /UPDATE /R /ARGS --minimizado"},
        {"msi", msi, "drenvia-alerta-instalador.msi",
         "/i \"%s\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimizado\""},
        {"zip con exe", hacer_zip({{"leeme.txt", "x"}, {"bin/setup.exe", exe}}), "bin/setup.exe",
         "/P /UPDATE /R /ARGS --minimizado"},
        {"zip con msi", hacer_zip({{"setup.msi", msi}}), "setup.msi",
         "/i \"%s\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimizado\""},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        CarpetaTemporal temporal;
        Registro reg;
        auto r = iniciar_instalador(bytes(c.paquete), instalacion_de_prueba(temporal.ruta, reg));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(reg.pasos, (std::vector<std::string>{"limpiar", "abrir", "salir"}));
        EXPECT_EQ(reg.salida, 0);
        ASSERT_EQ(reg.ordenes.size(), 1u);
        // one new folder in the temporary folder holds the installer
        std::vector<fs::path> carpetas;
        for (auto& e : fs::directory_iterator(temporal.ruta)) carpetas.push_back(e.path());
        ASSERT_EQ(carpetas.size(), 1u);
        EXPECT_TRUE(carpetas[0].filename().string().starts_with("drenvia-actualizacion-"));
        const fs::path instalador = carpetas[0] / c.archivo;
        EXPECT_TRUE(fs::is_regular_file(instalador));
        // The lower-case ".msi" here matches both the fixed name and "setup.msi".
        bool es_msi = fs::path(c.archivo).extension() == ".msi";
        EXPECT_EQ(prueba::leer_archivo(instalador), es_msi ? msi : exe);
        std::string argumentos = c.argumentos;
        // In the msi cases "%s" becomes the full path, e.g. the new folder plus
        // drenvia-alerta-instalador.msi, which the command must quote.
        if (auto i = argumentos.find("%s"); i != std::string::npos)
            argumentos.replace(i, 2, instalador.string());
        // An msi is started through msiexec from raiz_sistema; an exe is started directly.
        EXPECT_EQ(reg.ordenes[0].programa,
                  es_msi ? fs::path("C:\\Windows\\System32\\msiexec.exe") : instalador);
        EXPECT_EQ(reg.ordenes[0].argumentos, argumentos);
    }
}

// Package problems (unknown kind, empty, zip without installer, escaping entry) fail before any
// callback, so pasos stays empty. A failing abrir is followed by deshacer, and if that fails too
// its message is appended to the abrir error in parentheses. In every case salir is not called and
// the new folder is removed again.
TEST(Instalador, StartFailures) {
    struct Caso {
        const char* nombre;
        std::string paquete;
        Resultado<> respuesta_abrir;
        const char* error;
        std::vector<std::string> pasos;
        // The default keeps deshacer successful for the cases that do not set it.
        Resultado<> respuesta_deshacer{};
    } casos[] = {
        {"tipo desconocido", "#!/bin/sh\necho hola\n", {}, "unbekannte Paketart", {}},
        {"vacio", "", {}, "unbekannte Paketart", {}},
        {"zip sin instalador", hacer_zip({{"leeme.txt", "x"}}), {}, "keine exe", {}},
        {"zip que escapa", hacer_zip({{"../../fuera.exe", exe}}), {}, "\"..\"", {}},
        {"el shell no lo abre",
         exe,
         error("Zugriff verweigert"),
         "Zugriff verweigert",
         {"limpiar", "abrir", "deshacer"}},
        {"el shell no lo abre y otra copia tiene la instancia",
         exe,
         error("Zugriff verweigert"),
         "Zugriff verweigert (Aufräumen nicht rückgängig gemacht: Einzelinstanz belegt)",
         {"limpiar", "abrir", "deshacer"},
         error("Einzelinstanz belegt")},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        CarpetaTemporal temporal;
        Registro reg;
        reg.respuesta_abrir = c.respuesta_abrir;
        reg.respuesta_deshacer = c.respuesta_deshacer;
        auto r = iniciar_instalador(bytes(c.paquete), instalacion_de_prueba(temporal.ruta, reg));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        EXPECT_EQ(reg.pasos, c.pasos);
        EXPECT_FALSE(reg.salida);
        EXPECT_TRUE(fs::is_empty(temporal.ruta)) << "the new folder is removed again";
    }
}

// The script writes each argument in brackets to a temporary file and then moves it into place, so
// the polling below never reads a half-written result. A space in the program name checks that the
// path is passed whole.
TEST(AbrirPrograma, StartsTheProgramWithItsArguments) {
    CarpetaTemporal carpeta;
    auto programa = carpeta.ruta / "instalador con espacio.exe";
    auto salida = carpeta.ruta / "argumentos";
    prueba::escribir_archivo(programa,
                             "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                                 salida.string() +
                                 ".tmp'\n"
                                 "mv '" +
                                 salida.string() + ".tmp' '" + salida.string() + "'\n");
    // owner_all gives the owner read, write and execute, so the script can be run.
    fs::permissions(programa, fs::perms::owner_all);
    auto r = plataforma::abrir_programa(
        programa, orden_exe(programa, {"--minimizado", "a b", ""}).argumentos);
    ASSERT_TRUE(r) << r.error();
    // Waits at most 500 × 10 ms = 5 s for the script's output before reading it.
    for (int i = 0; i < 500 && !fs::exists(salida); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The fixed exe prefix arrives as four arguments, "a b" stays one argument and the empty
    // argument survives as [].
    EXPECT_EQ(prueba::leer_archivo(salida), "[/P][/UPDATE][/R][/ARGS][--minimizado][a b][]");
}

TEST(AbrirPrograma, Errors) {
    CarpetaTemporal carpeta;
    auto no_ejecutable = carpeta.ruta / "i.exe";
    prueba::escribir_archivo(no_ejecutable, exe);
    // Dropping the execute bits leaves a file that exists but cannot be run.
    fs::permissions(no_ejecutable, fs::perms::owner_read | fs::perms::owner_write);
    struct Caso {
        fs::path programa;
        const char* error;
    } casos[] = {
        {carpeta.ruta / "no-existe.exe", "No such file"},
        {"C:\\Windows\\System32\\msiexec.exe", "No such file"},
        {carpeta.ruta, "keine ausführbare Datei"},
    };
    // Each case only has to contain its fragment in the error message.
    for (auto& c : casos) {
        auto r = plataforma::abrir_programa(c.programa, "/P");
        ASSERT_FALSE(r) << c.programa;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
    // root may run anything; the check then falls to the exec bits
    auto r = plataforma::abrir_programa(no_ejecutable, "/P");
    // Only failure is required here, not a particular message.
    EXPECT_FALSE(r);
}

// The child redirects its stdout to a file and asks reiniciar_programa to replace itself with a
// listing run of this test binary. The listing at the end of the file shows that the replacement
// ran; if reiniciar_programa returns, the child leaves with 99 on failure or with 0 but no
// listing. _exit skips atexit handlers and gtest teardown in the child.
TEST(ReiniciarPrograma, ReplacesTheProcessWithTheSameProgramAndArguments) {
    CarpetaTemporal carpeta;
    auto salida = carpeta.ruta / "salida";
    pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        // this test program again, asked only to list one of its tests
        int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 1 now points at the file, so the replacing program's stdout lands there.
        dup2(fd, 1);
        auto r = plataforma::reiniciar_programa(
            {"pruebas_actualizacion", "--gtest_list_tests", "--gtest_filter=ReiniciarPrograma.*"});
        _exit(r ? 0 : 99);
    }
    int estado = 0;
    // The parent waits so that the exit status and the file are complete before they are checked.
    waitpid(hijo, &estado, 0);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    EXPECT_TRUE(prueba::leer_archivo(salida).ends_with(
        "\nReiniciarPrograma.\n  ReplacesTheProcessWithTheSameProgramAndArguments\n"))
        << prueba::leer_archivo(salida);
    // An empty command line must fail in the calling process rather than replace it.
    EXPECT_FALSE(plataforma::reiniciar_programa({}))
        << "without a command line there is nothing to start";
}

}  // namespace
}  // namespace drenvia::actualizacion
