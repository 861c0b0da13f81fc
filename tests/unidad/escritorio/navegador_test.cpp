// The command with which the Linux layer starts the desktop's browser itself,
// from the browser's desktop entry, against the command GIO's own launch
// starts from the same entry: the entry's program is a script that writes
// down the arguments it was given.
#include "plataforma/linux/navegador.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "ayudas/archivos.h"

using namespace drenvia::plataforma::gtk;
using Orden = std::vector<std::string>;

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's life, and puts it back.
class Entorno {
  public:
    Entorno(const char* nombre, const char* valor) : nombre_(nombre) {
        if (const char* antes = g_getenv(nombre)) antes_ = antes;
        g_setenv(nombre, valor, TRUE);
    }
    ~Entorno() {
        if (antes_)
            g_setenv(nombre_, antes_->c_str(), TRUE);
        else
            g_unsetenv(nombre_);
    }
    Entorno(const Entorno&) = delete;
    Entorno& operator=(const Entorno&) = delete;

  private:
    const char* nombre_;
    std::optional<std::string> antes_;
};

// The arguments that GIO's launch of `app` on `direccion` gave the script,
// one a line in the file it wrote; nullopt when nothing was started.
std::optional<Orden> argumentos_de_gio(GAppInfo* app, const std::string& direccion,
                                       const fs::path& salida) {
    fs::remove(salida);
    g_autoptr(GAppLaunchContext) contexto = g_app_launch_context_new();
    g_app_launch_context_setenv(contexto, "SALIDA", salida.c_str());
    GList uris{const_cast<char*>(direccion.c_str()), nullptr, nullptr};
    if (!g_app_info_launch_uris(app, &uris, contexto, nullptr)) return std::nullopt;
    for (int i = 0; i < 1000 && !fs::exists(salida); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(salida)) return std::nullopt;
    Orden orden;
    std::istringstream lineas(drenvia::prueba::leer_archivo(salida));
    for (std::string linea; std::getline(lineas, linea);) orden.push_back(linea);
    return orden;
}

}  // namespace

TEST(OrdenNavegador, TheFormsOfExecAsGioLaunchesThem) {
    const drenvia::prueba::CarpetaTemporal carpeta;
    // GIO's launch asks for the session bus: one that is not there answers
    // at once.  Files are read as the program reads them, without GVfs.
    const Entorno bus("DBUS_SESSION_BUS_ADDRESS",
                      ("unix:path=" + (carpeta.ruta / "sin-bus").string()).c_str());
    const Entorno vfs("GIO_USE_VFS", "local");
    const auto guion = (carpeta.ruta / "argumentos").string();
    drenvia::prueba::escribir_archivo(guion,
                                      "#!/bin/sh\n"
                                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done "
                                      ">\"$SALIDA.tmp\"\n"
                                      "mv \"$SALIDA.tmp\" \"$SALIDA\"\n");
    fs::permissions(guion, fs::perms::owner_all);
    const auto entrada = (carpeta.ruta / "navegador.desktop").string();
    const std::string web = "https://leafletjs.com/?a=1&b=%20";
    const std::string archivo = "file:///tmp/dos%20partes";
    const std::string ruta = "/tmp/dos partes";
    const struct Caso {
        const char* exec;  // after the program
        const char* extra;
        const std::string& direccion;
        Orden argumentos;
    } casos[] = {
        {"%u", "", web, {web}},
        {"%U", "", web, {web}},
        {"--nueva=%u", "", web, {"--nueva=" + web}},
        // A file address goes as its path, to any field code that takes
        // files; a web address to none of them.
        {"%u", "", archivo, {ruta}},
        {"%U", "", archivo, {ruta}},
        {"%f", "", archivo, {ruta}},
        {"%F", "", archivo, {ruta}},
        {"%f", "", web, {}},
        {"%F", "", web, {}},
        {"%u", "", archivo + "#parte", {archivo + "#parte"}},
        {"%u", "X-GIO-NoFuse=true\n", archivo, {archivo}},
        // No field code for the address: it is added last as %f takes it.
        {"", "", web, {}},
        {"", "", archivo, {ruta}},
        {"--nueva", "", archivo, {"--nueva", ruta}},
        {"%c %i %k",
         "Icon=web-browser\n",
         archivo,
         {"Mi Navegador", "--icon", "web-browser", entrada, ruta}},
        // The first field code takes the address, the others nothing.
        {"%u %u", "", web, {web}},
        {"%U %f", "", archivo, {ruta}},
        {"%i %u", "Icon=web-browser\n", web, {"--icon", "web-browser", web}},
        {"%i %u", "", web, {web}},
        {"x%iy", "Icon=web-browser\n", web, {"x--icon", "web-browsery"}},
        {"--clase=%c %u", "", web, {"--clase=Mi Navegador", web}},
        {"100%% %u %", "", web, {"100%", web, "%"}},
        {"100% de %u", "", web, {"100de", web}},
        // Deprecated codes: %d and %n take a file address's folder and name;
        // %v and %m are dropped.
        {"%d", "", archivo, {"/tmp"}},
        {"%n", "", archivo, {"dos partes"}},
        {"%d %u", "", web, {}},
        {"%v %m %u", "", web, {web}},
        {"%v %m", "", archivo, {ruta}},
        {"%x %u", "", web, {web}},
        // Quoting and escapes of the entry's value.
        {"\"dos palabras\" '' %u", "", web, {"dos palabras", "", web}},
        {"\"a \\\\\"b\\\\\" \\\\$c \\\\\\\\\" %u", "", web, {"a \"b\" $c \\", web}},
        {"'una sola' uno\\sdos %u", "", web, {"una sola", "uno", "dos", web}},
        {"%u # nada", "", web, {web}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string("Exec=<program> ") + c.exec + "  on " + c.direccion);
        drenvia::prueba::escribir_archivo(entrada,
                                          "[Desktop Entry]\nType=Application\n"
                                          "Name=Mi Navegador\nExec=" +
                                              guion + " " + c.exec + "\n" + c.extra);
        g_autoptr(GDesktopAppInfo) app = g_desktop_app_info_new_from_filename(entrada.c_str());
        ASSERT_NE(app, nullptr);
        GAppInfo* navegador = G_APP_INFO(app);
        Orden esperada{guion};
        esperada.insert(esperada.end(), c.argumentos.begin(), c.argumentos.end());
        EXPECT_EQ(orden_navegador(navegador, c.direccion), esperada);
        EXPECT_EQ(argumentos_de_gio(navegador, c.direccion, carpeta.ruta / "salida"), c.argumentos);
    }
}
