#pragma once

// Files and folders for the unit tests: the whole of a file, a fresh empty
// folder removed afterwards, and a test fixture that has one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace drenvia::prueba {

// The whole file, or an empty text when it cannot be read.
inline std::string leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Creates or empties the file and writes `contenido`; throws when it cannot.
inline void escribir_archivo(const std::filesystem::path& ruta, std::string_view contenido) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
    if (!f) throw std::runtime_error("cannot write " + ruta.string());
}

// A new empty folder under the temporary folder, removed with everything in
// it by the destructor (also what a test made read-only).
struct CarpetaTemporal {
    std::filesystem::path ruta;

    CarpetaTemporal() {
        std::string plantilla =
            (std::filesystem::temp_directory_path() / "drenvia-prueba-XXXXXX").string();
        if (!mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
        ruta = plantilla;
    }
    ~CarpetaTemporal() {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(ruta, ec)) {
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(ruta, ec);
    }
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
};

// A fixture with a fresh empty folder per test at `raiz`.
class CarpetaPrueba : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(carpeta_.emplace());
        raiz = carpeta_->ruta;
    }
    void TearDown() override { carpeta_.reset(); }
    static std::string leer(const std::filesystem::path& ruta) { return leer_archivo(ruta); }
    static void escribir(const std::filesystem::path& ruta, std::string_view contenido) {
        escribir_archivo(ruta, contenido);
    }

    std::filesystem::path raiz;

  private:
    std::optional<CarpetaTemporal> carpeta_;
};

}  // namespace drenvia::prueba
