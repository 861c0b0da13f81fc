/*
 * Checks the configuration that `contexto_generado` builds from the test bundle `paquete_mini`. It
 * covers identity, the main window's entry and flags, the page security policy, the updater
 * endpoint and its verification key, and the icons. The icon tests parse `icons/icon.ico` with a
 * small ICO directory reader. They decode each PNG with gdk-pixbuf into tightly packed RGBA, so
 * the compiled window icon can be compared byte for byte with the file's first image.
 */
#include "config/configuracion.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ayudas/archivos.h"
#include "config/ajustes_compilacion.h"

namespace drenvia::config {
namespace prueba {
const Paquete& paquete_mini();
}
namespace {

// A fresh configuration is built on every call, so each test works on its own copy.
ConfiguracionIntegrada configuracion_generada() {
    auto r = contexto_generado(prueba::paquete_mini());
    EXPECT_TRUE(r.has_value()) << r.error();
    return std::move(*r);
}

TEST(Configuracion, Identity) {
    const auto c = configuracion_generada();
    EXPECT_EQ(c.identidad.nombre_producto, "Drenvia Riruvo");
    EXPECT_EQ(c.identidad.version, "1.0.7");
    EXPECT_EQ(c.identidad.version_semantica, (VersionSemantica{1, 0, 7, "", ""}));
    EXPECT_EQ(c.identidad.identificador, "ve.drenvia.revezo");
    EXPECT_EQ(c.identidad.descripcion, "Velkora - Riruvo de escritorio");
    EXPECT_EQ(c.identidad.nombre_paquete, "drenvia-alerta");
    // The configuration keeps a pointer to the bundle it was made from; the test compares
    // addresses, not contents.
    EXPECT_EQ(c.paquete, &prueba::paquete_mini());
}

TEST(Configuracion, MainWindowEntry) {
    const auto v = configuracion_generada().ventana;
    EXPECT_EQ(v.etiqueta, "principal");
    EXPECT_EQ(v.pagina, "index.html");
    EXPECT_EQ(v.titulo, "Velkora - Riruvo");
    EXPECT_EQ(v.tamano, (Tamano{860, 900}));
    EXPECT_EQ(v.tamano_minimo, (Tamano{420, 560}));
    EXPECT_FALSE(v.tamano_maximo.has_value());
    EXPECT_EQ(v.fondo, (ColorRgba{0x0C, 0x11, 0x18, 255}));
    // Each pair holds a value that must be true, with the flags expected to be off negated. One
    // loop then checks all of them, and the name reports which one failed.
    const std::pair<const char*, bool> banderas[] = {
        {"centrada", v.centrada},
        {"crear_al_inicio", v.crear_al_inicio},
        {"visible", !v.visible},
        {"maximizada", v.maximizada},
        {"pantalla_completa", !v.pantalla_completa},
        {"redimensionable", v.redimensionable},
        {"maximizable", v.maximizable},
        {"minimizable", v.minimizable},
        {"cerrable", v.cerrable},
        {"decoraciones", v.decoraciones},
        {"sombra", v.sombra},
        {"transparente", !v.transparente},
        {"enfocar", v.enfocar},
        {"enfocable", v.enfocable},
        {"siempre_encima", !v.siempre_encima},
        {"siempre_debajo", !v.siempre_debajo},
        {"boton_barra_tareas", v.boton_barra_tareas},
        {"atajos_zoom", !v.atajos_zoom},
        {"esquema_seguro", !v.esquema_seguro},
    };
    for (const auto& [nombre, como_debe] : banderas) EXPECT_TRUE(como_debe) << nombre;
    // The page address is the local origin and the page file joined by a single slash.
    EXPECT_EQ(std::string(direccion_pagina), std::string(origen_local) + "/" + v.pagina);
}

TEST(Configuracion, PageSecurity) {
    const auto s = configuracion_generada().seguridad;
    const std::string http(ajustes::servicio_http), ws(ajustes::servicio_ws);
    // The expected policy is assembled from the build settings: the HTTP service, the tile host
    // under an https wildcard, and the WebSocket service.
    EXPECT_EQ(s.politica,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob: " +
                  http + " https://*." + std::string(ajustes::host_teselas) +
                  "; connect-src 'self' drenvia-ipc: http://ipc.localhost " + http + " " + ws +
                  "; media-src 'self' data:; font-src 'self' data:");
    EXPECT_EQ(s.exentas, std::vector<std::string>{"style-src"});
    EXPECT_TRUE(s.objeto_puente);
    EXPECT_EQ(configuracion_generada().permisos.concedidos.size(), 117u);
}

TEST(Configuracion, Updater) {
    const auto a = configuracion_generada().actualizador;
    // The double-brace placeholders are kept literally in the endpoint string.
    EXPECT_EQ(a.endpoint,
              std::string(ajustes::servicio_http) +
                  "/api/actualizacion.php?v={{current_version}}&t={{target}}&a={{arch}}");
    EXPECT_EQ(a.modo_instalacion, "passive");
}

TEST(Configuracion, VerificationKey) {
    // One line of Base64, 152 characters, holding a two-line minisign public
    // key file: a comment, then the key line.
    const auto clave = configuracion_generada().actualizador.clave_verificacion;
    // 152 Base64 characters decode to at most 152 / 4 * 3 = 114 bytes, so a buffer the size of the
    // text is large enough.
    ASSERT_EQ(clave.size(), 152u);
    std::vector<unsigned char> bytes(clave.size());
    std::size_t largo = 0;
    // sodium_base642bin returns 0 on success; with no ignore set and a null end pointer, the whole
    // text must be valid Base64.
    ASSERT_EQ(sodium_base642bin(bytes.data(), bytes.size(), clave.data(), clave.size(), nullptr,
                                &largo, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    // Only the first `largo` bytes of the buffer hold decoded data.
    const std::string archivo(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(largo));
    const auto salto = archivo.find('\n');
    ASSERT_NE(salto, std::string::npos);
    EXPECT_TRUE(archivo.starts_with("untrusted comment: "));
    EXPECT_TRUE(archivo.substr(salto + 1).starts_with("RW"));
    EXPECT_EQ(archivo.back(), '\n');
    // Exactly two newlines means one ends the comment line and one ends the key line, with nothing
    // after it.
    EXPECT_EQ(std::count(archivo.begin(), archivo.end(), '\n'), 2);

    // The test build compiles in the public half of tests/fixtures/minisign.
    if (ajustes::servicio_http == "http://127.0.0.1:8790") {
        EXPECT_EQ(archivo, drenvia::prueba::leer_archivo(DRENVIA_RAIZ
                                                         "/tests/fixtures/minisign/prueba.pub"));
    }
}

// The images of icons/icon.ico: size and PNG payload of each entry.
struct ImagenIco {
    // Side in pixels from the directory entry; a stored 0 is read as 256.
    int lado;
    // Bit depth from the directory entry.
    int bits;
    // The image bytes cut from the file at the entry's offset and length.
    std::string png;
};

// Reads the little-endian ICO header: reserved 0, type 1, then the image count. Each 16-byte
// directory entry starts after the 6-byte header. Entry i gives bits at +6, byte length at +8 and
// data offset at +12; for example, entry 2 starts at 6 + 32 = 38. A short file or a wrong header
// gives an empty list.
std::vector<ImagenIco> leer_ico(const std::string& ico) {
    const auto u16 = [&](std::size_t i) {
        // Each byte is cast through unsigned char first, so values above 0x7F do not sign-extend
        // before the shift.
        return static_cast<unsigned>(static_cast<unsigned char>(ico[i])) |
               static_cast<unsigned>(static_cast<unsigned char>(ico[i + 1])) << 8;
    };
    const auto u32 = [&](std::size_t i) { return u16(i) | u16(i + 2) << 16; };
    std::vector<ImagenIco> r;
    if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) return r;
    for (unsigned i = 0; i < u16(4); ++i) {
        const std::size_t e = 6 + 16 * i;
        const int lado =
            static_cast<unsigned char>(ico[e]) == 0 ? 256 : static_cast<unsigned char>(ico[e]);
        // std::string::substr throws std::out_of_range if an entry's offset lies past the end of
        // the file.
        r.push_back({lado, static_cast<int>(u16(e + 6)), ico.substr(u32(e + 12), u32(e + 8))});
    }
    return r;
}

struct Pixeles {
    int ancho = 0, alto = 0;
    std::string rgba;
};

// Decodes with a gdk-pixbuf loader fixed to PNG. If writing or closing fails, the result keeps 0
// by 0 and no pixels. Pixels are copied only for 4-channel images with alpha, so a decoded image
// without alpha has its size but an empty `rgba`.
Pixeles decodificar_png(const std::string& png) {
    Pixeles p;
    GdkPixbufLoader* cargador = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (gdk_pixbuf_loader_write(cargador, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(cargador, nullptr)) {
        GdkPixbuf* img = gdk_pixbuf_loader_get_pixbuf(cargador);
        p.ancho = gdk_pixbuf_get_width(img);
        p.alto = gdk_pixbuf_get_height(img);
        if (gdk_pixbuf_get_has_alpha(img) && gdk_pixbuf_get_n_channels(img) == 4) {
            const auto* datos = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(img));
            // The rowstride can exceed width * 4, so each row's visible part is appended
            // separately. That drops the padding, and the result is exactly ancho * alto * 4
            // bytes.
            const int fila = gdk_pixbuf_get_rowstride(img);
            for (int y = 0; y < p.alto; ++y)
                p.rgba.append(datos + y * fila, static_cast<std::size_t>(p.ancho) * 4);
        }
    }
    // The loader owns the pixbuf returned by gdk_pixbuf_loader_get_pixbuf, so one unref frees
    // both; `img` is not used after this.
    g_object_unref(cargador);
    return p;
}

TEST(Iconos, IcoFileWithSixPngImages) {
    const auto imagenes = leer_ico(drenvia::prueba::leer_archivo(DRENVIA_RAIZ "/icons/icon.ico"));
    ASSERT_EQ(imagenes.size(), 6u);
    // The sides are listed in the order the directory stores them, not by size.
    const int lados[] = {32, 16, 24, 48, 64, 256};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(imagenes[i].lado, lados[i]);
        EXPECT_EQ(imagenes[i].bits, 32);
        ASSERT_TRUE(imagenes[i].png.starts_with("\x89PNG\r\n\x1a\n")) << lados[i];
        const auto p = decodificar_png(imagenes[i].png);
        EXPECT_EQ(p.ancho, lados[i]);
        EXPECT_EQ(p.alto, lados[i]);
        EXPECT_EQ(p.rgba.size(), static_cast<std::size_t>(lados[i] * lados[i] * 4));
    }
}

TEST(Iconos, WindowIconIsTheIcosFirstImage) {
    const auto c = configuracion_generada();
    const auto& icono = c.iconos.ventana;
    EXPECT_EQ(icono.ancho, 32u);
    EXPECT_EQ(icono.alto, 32u);
    // A 32 by 32 image at 4 bytes per pixel is 4096 bytes.
    ASSERT_EQ(icono.rgba.size(), 4096u);
    const auto primera = decodificar_png(
        leer_ico(drenvia::prueba::leer_archivo(DRENVIA_RAIZ "/icons/icon.ico")).at(0).png);
    ASSERT_EQ(primera.rgba.size(), 4096u);
    EXPECT_EQ(std::memcmp(icono.rgba.data(), primera.rgba.data(), 4096), 0);
    // Transparent corner, opaque middle.
    EXPECT_EQ(icono.rgba[3], 0);
    // Byte 3 is the alpha of pixel (0,0); (16 * 32 + 16) * 4 + 3 = 2115 is the alpha of pixel
    // (16,16).
    EXPECT_EQ(icono.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(Iconos, BundleFiles) {
    const auto c = configuracion_generada();
    EXPECT_EQ(c.iconos.archivos_paquete,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                        "icons/128x128@2x.png", "icons/icon.ico"}));
    // The `@2x` file is the 128 icon at double scale, so it decodes to 256 pixels per side.
    const std::pair<std::string, int> pngs[] = {
        {"icons/32x32.png", 32},
        {"icons/128x128.png", 128},
        {"icons/128x128@2x.png", 256},
        {"page/icon.png", 512},
    };
    for (const auto& [ruta, lado] : pngs) {
        const auto p = decodificar_png(drenvia::prueba::leer_archivo(DRENVIA_RAIZ "/" + ruta));
        EXPECT_EQ(p.ancho, lado) << ruta;
        EXPECT_EQ(p.alto, lado) << ruta;
        EXPECT_EQ(p.rgba.size(), static_cast<std::size_t>(lado * lado * 4)) << ruta;
    }
}

}  // namespace
}  // namespace drenvia::config
