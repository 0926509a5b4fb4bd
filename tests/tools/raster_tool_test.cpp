/*
 * Runs the `raster` command as a program on small images written to a temporary folder, and checks
 * what lands on standard output, on standard error and in the `-o` file. Each run overwrites the
 * captured streams, so they must be read before the next one. The raster header is checked byte by
 * byte, the rest by size.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/entorno.hpp"
#include "support/imagenes_prueba.hpp"
#include "support/proceso.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

class HerramientaRaster : public ::testing::Test {
protected:
    void escribir(const std::string& nombre, const std::string& datos) const {
        std::ofstream(dir / nombre, std::ios::binary) << datos;
    }
    std::string leer(const std::string& nombre) const {
        return prueba::leer_archivo((dir / nombre).string());
    }
    // Runs the tool with stdout and stderr in files; returns the exit code.
    int ejecutar(std::vector<std::string> args) const {
        args.insert(args.begin(), "raster");
        return prueba::ejecutar_programa(KOLTRA_TOOL, args, {}, dir / "stdout", dir / "stderr");
    }
    // Gives the path as UTF-8 on every platform; u8string() returns char8_t in C++20, hence the
    // copy into a plain string.
    std::string ruta(const std::string& nombre) const {
        const std::u8string u8 = (dir / nombre).u8string();
        return std::string(u8.begin(), u8.end());
    }

    prueba::CarpetaTemporal carpeta{"koltra-raster"};
    const fs::path dir = carpeta.ruta();
};

TEST_F(HerramientaRaster, BytesALaSalidaODiagnosticosAErrores) {
    escribir("logo.png", prueba::png_rgba(16, 8, prueba::rgba_liso(16, 8, 0, 0, 0, 255)));
    // 58 mm paper, 32 characters: the 384 dots of its head.
    ASSERT_EQ(ejecutar({"--chars", "32", ruta("logo.png")}), 0);
    const std::string bytes = leer("stdout");
    // ESC a 1 centres, then GS v 0 starts the raster: 0x30 = 48 bytes per row (384 dots) and 0xC0
    // = 192 rows, the 16x8 logo enlarged 24 times. The explicit length keeps the zero bytes.
    EXPECT_EQ(bytes.substr(0, 11), std::string("\x1b\x61\x01\x1d\x76\x30\x00\x30\x00\xc0\x00", 11));
    EXPECT_EQ(bytes.size(), 11u + 48u * 192u + 1u);
    EXPECT_EQ(leer("stderr"), "");

    ASSERT_EQ(ejecutar({"--chars", "46", "-o", ruta("salida.bin"), ruta("logo.png")}), 0);
    // Low byte first: 0x0048 = 72 bytes per row (576 dots) and 0x0120 = 288 rows, the same 2:1
    // shape.
    EXPECT_EQ(leer("salida.bin").substr(7, 4), std::string("\x48\x00\x20\x01", 4));
    EXPECT_EQ(leer("stdout"), "");

    escribir("pagina.png", "<html>no es una imagen</html>");
    EXPECT_EQ(ejecutar({"--chars", "46", ruta("pagina.png")}), 1);
    EXPECT_EQ(leer("stdout"), "");
    EXPECT_EQ(leer("stderr").rfind("  Logo convert error: ", 0), 0u);
}

// Exit code 2 means the command line cannot be used; 1 means the arguments were fine but the file
// failed.
TEST_F(HerramientaRaster, ArgumentosIncorrectos) {
    escribir("logo.png", prueba::png_rgba(2, 2, prueba::rgba_liso(2, 2, 0, 0, 0, 255)));
    EXPECT_EQ(ejecutar({ruta("logo.png")}), 2);                     // no --chars
    EXPECT_EQ(ejecutar({"--chars", "x", ruta("logo.png")}), 2);
    EXPECT_EQ(ejecutar({"--chars", "42"}), 2);                          // no image
    EXPECT_EQ(ejecutar({"--chars", "42", ruta("no_existe.png")}), 1);
    EXPECT_NE(leer("stderr").find("koltra: "), std::string::npos);
}

}  // namespace
}  // namespace koltra
