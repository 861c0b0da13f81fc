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

// Decodes the signature file, lets `cambiar` edit its lines, encodes it again.
std::string editar_firma(const std::string& firma, void (*cambiar)(std::vector<std::string>&)) {
    std::string archivo(firma.size(), '\0');
    std::size_t largo = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(archivo.data()), archivo.size(),
                      firma.data(), firma.size(), nullptr, &largo, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    archivo.resize(largo);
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
