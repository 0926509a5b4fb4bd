/*
 * Checks redimensionar_lanczos against stored reference images with no tolerance, and checks that
 * resizing to the same size leaves the pixels unchanged. The reference test takes the input name
 * and the target size from each file name, then reads the input and the expected image through one
 * small PGM reader.
 */
#include "render/lanczos.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "support/imagenes_prueba.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

ImagenGris leer_pgm(const fs::path& ruta) {
    const std::string f = prueba::leer_archivo(ruta.string());
    std::istringstream cab(f);
    std::string magia;
    int maximo = 0;
    ImagenGris g;
    cab >> magia >> g.ancho >> g.alto >> maximo;
    EXPECT_EQ(magia, "P5");
    EXPECT_EQ(maximo, 255);
    // tellg stops right after the last digit of the maximum, and one whitespace byte separates it
    // from the pixels. For "P5\n4 2\n255\n" it gives 10, so the pixels start at byte 11.
    const auto inicio = static_cast<std::size_t>(cab.tellg()) + 1;
    g.pixeles.assign(f.begin() + static_cast<std::ptrdiff_t>(inicio), f.end());
    EXPECT_EQ(g.pixeles.size(), static_cast<std::size_t>(g.ancho) * g.alto) << ruta;
    return g;
}

// Every lanczos_{name}_{w}x{h}.pgm beside its lanczos_{name}.pgm input was
// produced by an independent implementation; ours must give the same values.
TEST(Lanczos, IgualQueLaReferencia) {
    const fs::path dir = fs::path(KOLTRA_FIXTURES) / "imagenes";
    const std::regex nombre(R"(lanczos_([a-z]+)_(\d+)x(\d+)\.pgm)");
    int comparadas = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::smatch m;
        const std::string archivo = e.path().filename().string();
        // The inputs themselves carry no size in their names, so they are skipped here.
        if (!std::regex_match(archivo, m, nombre)) continue;
        SCOPED_TRACE(archivo);
        const ImagenGris entrada = leer_pgm(dir / ("lanczos_" + m[1].str() + ".pgm"));
        const ImagenGris esperada = leer_pgm(e.path());
        const ImagenGris r = redimensionar_lanczos(entrada, std::stoi(m[2]), std::stoi(m[3]));
        ASSERT_EQ(r.ancho, esperada.ancho);
        ASSERT_EQ(r.alto, esperada.alto);
        int peor = 0, distintos = 0;
        for (std::size_t i = 0; i < r.pixeles.size(); ++i) {
            const int d = std::abs(r.pixeles[i] - esperada.pixeles[i]);
            peor = std::max(peor, d);
            distintos += d != 0;
        }
        EXPECT_EQ(peor, 0) << distintos << " of " << r.pixeles.size() << " values differ";
        ++comparadas;
    }
    // Without this floor, a directory with no matching files would pass without comparing
    // anything.
    EXPECT_GE(comparadas, 12);
}

TEST(Lanczos, MismoTamanoEsCopia) {
    ImagenGris g{3, 2, {1, 2, 3, 4, 5, 6}};
    EXPECT_EQ(redimensionar_lanczos(g, 3, 2).pixeles, g.pixeles);
}

}  // namespace
}  // namespace koltra
