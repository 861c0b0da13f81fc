// The command with which the Linux layer starts the desktop's browser itself,
// from the browser's desktop entry (whose program must exist: sh here).
#include "plataforma/linux/navegador.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "ayudas/archivos.h"

using namespace drenvia::plataforma::gtk;
using Orden = std::vector<std::string>;

TEST(OrdenNavegador, FieldCodesOfTheEntry) {
    const drenvia::prueba::CarpetaTemporal carpeta;
    const std::string url = "https://leafletjs.com/?a=1&b=%20";
    const auto entrada = (carpeta.ruta / "navegador.desktop").string();
    const struct Caso {
        const char* exec;
        const char* extra;
        Orden orden;
    } casos[] = {
        {"sh %u", "", {"sh", url}},
        {"sh %U", "", {"sh", url}},
        {"sh %f", "", {"sh", url}},
        {"sh --nueva=%u", "", {"sh", "--nueva=" + url}},
        {"sh %i %u", "Icon=web-browser\n", {"sh", "--icon", "web-browser", url}},
        {"sh %i %u", "", {"sh", url}},
        {"sh --clase %c %u", "", {"sh", "--clase", "Navegador", url}},
        {"sh %k %u", "", {"sh", entrada, url}},
        {"sh 100%% %u", "", {"sh", "100%", url}},
        {"sh %d %D %n %N %v %m %u", "", {"sh", url}},
        {"sh \"dos palabras\" '' %u", "", {"sh", "dos palabras", "", url}},
        {"sh", "", {"sh"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.exec);
        drenvia::prueba::escribir_archivo(entrada, std::string("[Desktop Entry]\nType=Application\n"
                                                               "Name=Navegador\nExec=") +
                                                       c.exec + "\n" + c.extra);
        g_autoptr(GDesktopAppInfo) app = g_desktop_app_info_new_from_filename(entrada.c_str());
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(orden_navegador(G_APP_INFO(app), url), c.orden);
    }
}
