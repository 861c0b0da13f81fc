/*
 * A gtest fixture gives each test a fresh folder made by mkdtemp under the system temporary folder
 * and keeps its path in raiz for the test to build under. TearDown first gives the owner full
 * rights on every entry, so read-only folders a test made do not block removal, then removes the
 * whole tree, ignoring errors through an error_code. leer and escribir read or write a whole file
 * in binary mode.
 */
#pragma once

// A fresh empty folder per test, removed afterwards, and small file helpers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace drenvia::prueba {

class CarpetaPrueba : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string plantilla =
            (std::filesystem::temp_directory_path() / "drenvia-prueba-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the buffer in place, so plantilla holds the real path
        // afterwards; if it fails, the test does not go on.
        ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
        raiz = plantilla;
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz, ec)) {
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(raiz, ec);
    }
    static std::string leer(const std::filesystem::path& ruta) {
        std::ifstream f(ruta, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static void escribir(const std::filesystem::path& ruta, std::string_view contenido) {
        std::ofstream(ruta, std::ios::binary) << contenido;
    }

    std::filesystem::path raiz;
};

}  // namespace drenvia::prueba
