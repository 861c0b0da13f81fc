#include "actualizacion/firma.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "ayudas_prueba.h"
#include "config/ajustes_compilacion.h"

namespace drenvia::actualizacion {
namespace {

using prueba::base64;
using prueba::Forma;
using prueba::ParClaves;

using prueba::bytes;

// The bytes of padded standard Base64; an empty text when it is none.
std::string desde_base64(const std::string& texto) {
    std::string salida(texto.size(), '\0');
    std::size_t largo = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(salida.data()), salida.size(),
                          texto.data(), texto.size(), nullptr, &largo, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    salida.resize(largo);
    return salida;
}

// Decodes the signature file, lets `cambiar` edit its lines, encodes it again.
std::string editar_firma(const std::string& firma, void (*cambiar)(std::vector<std::string>&)) {
    const std::string archivo = desde_base64(firma);
    std::vector<std::string> lineas;
    std::size_t i = 0, fin;
    while ((fin = archivo.find('\n', i)) != std::string::npos) {
        lineas.push_back(archivo.substr(i, fin - i));
        i = fin + 1;
    }
    cambiar(lineas);
    std::string nuevo;
    for (auto& l : lineas) nuevo += l + "\n";
    return base64(nuevo);
}

class Firma : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        claves = new ParClaves();
        otras = new ParClaves();
    }
    static void TearDownTestSuite() {
        delete claves;
        delete otras;
    }
    static ParClaves* claves;
    static ParClaves* otras;
    const std::string paquete = std::string("MZ\x90\0\3\0\0\0paquete de prueba", 24);
};
ParClaves* Firma::claves;
ParClaves* Firma::otras;

TEST_F(Firma, AcceptsBothMinisignForms) {
    for (auto forma : {Forma::prehash, Forma::legado}) {
        auto firma = claves->firmar(paquete, forma);
        auto r = verificar_firma(bytes(paquete), firma, claves->clave());
        EXPECT_TRUE(r) << (forma == Forma::prehash ? "ED: " : "Ed: ") << r.error();
    }
}

TEST_F(Firma, RejectsWhatDoesNotVerify) {
    std::string alterado = paquete;
    alterado[5] ^= 0x01;
    std::string truncado = paquete.substr(0, paquete.size() - 1);
    for (auto forma : {Forma::prehash, Forma::legado}) {
        const auto firma = claves->firmar(paquete, forma);
        struct Caso {
            const char* nombre;
            std::string paquete, firma, clave, error;
        } casos[] = {
            {"byte cambiado", alterado, firma, claves->clave(), "Prüfung des Pakets"},
            {"paquete truncado", truncado, firma, claves->clave(), "Prüfung des Pakets"},
            {"paquete vacio", "", firma, claves->clave(), "Prüfung des Pakets"},
            {"otra clave", paquete, otras->firmar(paquete, forma), claves->clave(), "Schlüssel-ID"},
            {"clave de otro par", paquete, firma, otras->clave(), "Schlüssel-ID"},
            {"comentario de confianza cambiado", paquete,
             editar_firma(firma, [](auto& l) { l[2] = "trusted comment: timestamp:0"; }),
             claves->clave(), "vertrauenswürdigen Kommentars"},
            {"firma global de otra", paquete,
             editar_firma(firma, [](auto& l) { l[3] = std::string(86, 'A') + "=="; }),
             claves->clave(), "vertrauenswürdigen Kommentars"},
            {"algoritmo desconocido", paquete,
             editar_firma(firma,
                          [](auto& l) {
                              // "Ed"/"ED" become "Ex": the first Base64 characters hold both bytes
                              l[1] = "RXg" + l[1].substr(3);
                          }),
             claves->clave(), "Algorithmus"},
            {"tres lineas", paquete, editar_firma(firma, [](auto& l) { l.pop_back(); }),
             claves->clave(), "vier Zeilen"},
            {"sin comentario de confianza", paquete,
             editar_firma(firma, [](auto& l) { l[2] = "comment: x"; }), claves->clave(),
             "vertrauenswürdiger"},
            {"linea de firma corta", paquete,
             editar_firma(firma, [](auto& l) { l[1] = l[1].substr(0, 40); }), claves->clave(),
             "Signatur"},
            {"firma no base64", paquete, "###", claves->clave(), "Base64"},
            {"firma vacia", paquete, "", claves->clave(), "vier Zeilen"},
            {"clave no base64", paquete, firma, "no*base64", "Base64"},
            {"clave de una linea", paquete, firma,
             base64("RWQFGysZw9Vbg8sNHQ95jTZVRUNkhKYyONfnGvygisIioEMq4Etqhr4n\n"), "zwei Zeilen"},
        };
        for (auto& c : casos) {
            SCOPED_TRACE(std::string(forma == Forma::prehash ? "ED " : "Ed ") + c.nombre);
            auto r = verificar_firma(bytes(c.paquete), c.firma, c.clave);
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
}

// The configure step refuses exactly the update keys the signature check
// cannot read: every key below goes through config/clave_actualizacion.cmake
// as the build runs it, and through verificar_firma, compiled in as the
// build writes it.  The key line alone is the one form the build takes that
// the check does not: the build writes the key file around it.
void comprobar_lecturas(const ParClaves& claves, const std::string& paquete) {
    const std::string firma = claves.firmar(paquete);
    const std::string archivo = desde_base64(claves.clave());
    const auto salto = archivo.find('\n');
    ASSERT_NE(salto, std::string::npos) << archivo;
    ASSERT_TRUE(archivo.ends_with('\n')) << archivo;
    const std::string comentario = archivo.substr(0, salto);
    const std::string linea = archivo.substr(salto + 1, archivo.size() - salto - 2);
    std::string otro_algoritmo = desde_base64(linea);
    ASSERT_EQ(otro_algoritmo.size(), 42u);
    otro_algoritmo[1] = 'D';
    // The key file's length follows its key id, so its Base64 may end in
    // one, two or no padding characters.  The padding cases take the file
    // with one more blank in its comment where it has none; the character
    // before the padding has two unused bits per padding character, all
    // zero: the lowest set is Base64 that no strict reader takes.
    const std::string con_relleno =
        base64(archivo.size() % 3 ? archivo : comentario + " " + archivo.substr(salto));
    const auto ultima_cifra = con_relleno.find_last_not_of('=');
    ASSERT_LT(ultima_cifra, con_relleno.size() - 1) << con_relleno;
    std::string bits_sobrantes = con_relleno;
    const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char& ultima = bits_sobrantes[ultima_cifra];
    ultima = alfabeto[alfabeto.find(ultima) + 1];
    const std::string secreta =
        prueba::leer_archivo(DRENVIA_DIR_FUENTES "/tests/fixtures/minisign/prueba.key");
    const std::string linea_secreta = secreta.substr(secreta.find('\n') + 1, 212);
    std::string partida = claves.clave();
    partida.insert(76, "\n");
    partida.insert(20, " \t");

    // read: by the check as given; escrita: by the build, which writes the
    // file; neither.
    enum Lectura { leida, escrita, rechazada };
    const struct Caso {
        const char* nombre;
        std::string clave;
        Lectura lectura;
    } casos[] = {
        {"as minisign wrote it", claves.clave(), leida},
        {"another comment", base64("untrusted comment: clave de publicación\n" + linea + "\n"),
         leida},
        {"no comment text", base64("\n" + linea + "\n"), leida},
        {"CRLF line ends", base64(comentario + "\r\n" + linea + "\r\n"), leida},
        {"no final line end", base64(comentario + "\n" + linea), leida},
        {"Base64 broken into lines, with blanks", partida, leida},
        {"the key line alone, as minisign prints it", linea, escrita},
        {"the key line with blanks around", " " + linea + "\n", escrita},
        {"empty", "", rechazada},
        {"white space only", " \n", rechazada},
        {"not Base64", "no*base64", rechazada},
        {"padded", con_relleno, leida},
        {"padding missing", con_relleno.substr(0, con_relleno.size() - 1), rechazada},
        {"padding too long", con_relleno + "=", rechazada},
        {"unused bits set", bits_sobrantes, rechazada},
        {"one line", base64(linea + "\n"), rechazada},
        {"three lines", base64(comentario + "\n" + linea + "\n\n"), rechazada},
        {"key line cut short", base64(comentario + "\n" + linea.substr(0, 52) + "\n"), rechazada},
        {"key line with a blank",
         base64(comentario + "\n" + linea.substr(0, 20) + " " + linea.substr(20) + "\n"),
         rechazada},
        {"key of another algorithm", base64(comentario + "\n" + base64(otro_algoritmo) + "\n"),
         rechazada},
        {"a secret key file", base64(secreta), rechazada},
        {"a secret key's line alone", linea_secreta, rechazada},
    };

    const prueba::CarpetaTemporal carpeta;
    const auto guion = carpeta.ruta / "clave.cmake";
    prueba::escribir_archivo(guion, "include(\"" DRENVIA_DIR_FUENTES
                                    "/config/clave_actualizacion.cmake\")\n"
                                    "file(READ \"${ARCHIVO}\" clave)\n"
                                    "drenvia_validar_clave(\"${clave}\" error normalizada)\n"
                                    "if(error)\n  message(FATAL_ERROR \"${error}\")\nendif()\n"
                                    "file(WRITE \"${ARCHIVO}.compilada\" \"${normalizada}\")\n");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto ruta = carpeta.ruta / "clave";
        prueba::escribir_archivo(ruta, c.clave);
        std::filesystem::remove(ruta.string() + ".compilada");
        const int estado = prueba::ejecutar("'" DRENVIA_CMAKE "' -DARCHIVO='" + ruta.string() +
                                            "' -P '" + guion.string() + "' >/dev/null 2>&1");
        EXPECT_EQ(estado == 0, c.lectura != rechazada) << "configure step answered " << estado;
        const auto r = verificar_firma(bytes(paquete), firma, c.clave);
        EXPECT_EQ(bool(r), c.lectura == leida) << (r ? "read" : r.error());
        if (c.lectura != rechazada) {
            const auto compilada = prueba::leer_archivo(ruta.string() + ".compilada");
            const auto r_compilada = verificar_firma(bytes(paquete), firma, compilada);
            EXPECT_TRUE(r_compilada) << compilada;
        } else if (!r) {
            EXPECT_TRUE(r.error().starts_with("Öffentlicher Schlüssel")) << r.error();
        }
    }
}

// A fresh key, and keys whose id begins with zeros: minisign writes the id
// without them, so the public key file is one or two bytes shorter than
// usual and its Base64 ends in two padding characters or none.
TEST_F(Firma, BuildAcceptsExactlyTheKeysTheCheckReads) {
    {
        SCOPED_TRACE("a fresh key, " + claves->clave());
        comprobar_lecturas(*claves, paquete);
    }
    for (const char* nombre : {"id-cero", "id-dos-ceros"}) {
        SCOPED_TRACE(nombre);
        const std::string raiz =
            DRENVIA_DIR_FUENTES "/tests/fixtures/minisign/" + std::string(nombre);
        const ParClaves fija(raiz + ".key", base64(prueba::leer_archivo(raiz + ".pub")));
        comprobar_lecturas(fija, paquete);
    }
}

TEST_F(Firma, CompiledTestKey) {
    // The build's verification key belongs to the test fixture's secret key.
    const std::string clave(config::ajustes::clave_actualizacion);
    ParClaves compiladas(DRENVIA_DIR_FUENTES "/tests/fixtures/minisign/prueba.key", clave);
    auto firma = compiladas.firmar(paquete);
    auto r = verificar_firma(bytes(paquete), firma, clave);
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(clave.size(), 152u);
}

}  // namespace
}  // namespace drenvia::actualizacion
