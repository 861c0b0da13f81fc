// The main window's navigation rule: the bundle loads, links and new windows
// to the web go to the browser, anything else is refused.
#include "plataforma/linux/navegacion.h"

#include <gtest/gtest.h>

using namespace drenvia::plataforma::gtk;

TEST(Navegacion, EachRequestByTheRule) {
    struct Caso {
        bool nueva, enlace;
        const char* direccion;
        Navegacion esperada;
    };
    using N = Navegacion;
    for (const Caso& c : {
             Caso{false, false, "drenvia://localhost/index.html", N::cargar},
             Caso{false, true, "drenvia://localhost/index.html#x", N::cargar},
             Caso{false, false, "DRENVIA://LOCALHOST/", N::cargar},
             // The page's own move of its top frame elsewhere.
             Caso{false, false, "https://leafletjs.com/", N::rechazar},
             Caso{false, false, "http://127.0.0.1:8790/pwa/", N::rechazar},
             Caso{false, false, "drenvia://otro/index.html", N::rechazar},
             Caso{false, false, "drenvia://localhost:81/index.html", N::rechazar},
             Caso{false, false, "about:blank", N::rechazar},
             // Links and new windows.
             Caso{false, true, "https://leafletjs.com", N::navegador},
             Caso{true, false, "http://example.org/a?b#c", N::navegador},
             Caso{true, false, "drenvia://localhost/index.html", N::rechazar},
             Caso{false, true, "file:///etc/passwd", N::rechazar},
             Caso{false, true, "javascript:alert(1)", N::rechazar},
             Caso{true, true, "data:text/html,<b>x</b>", N::rechazar},
             Caso{false, true, "mailto:a@b.c", N::rechazar},
             Caso{false, true, "https://", N::rechazar},
             Caso{false, true, "", N::rechazar},
             Caso{false, true, "no es una dirección", N::rechazar},
         }) {
        EXPECT_EQ(decidir_navegacion(c.nueva, c.enlace, c.direccion), c.esperada) << c.direccion;
    }
}
