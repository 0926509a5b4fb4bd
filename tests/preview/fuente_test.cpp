#include "preview/fuente.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "support/entorno.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

// KOLTRA_FUENTE set for one test and put back afterwards.
struct ConVariable : prueba::VariableTemporal {
    explicit ConVariable(const std::string& valor) : prueba::VariableTemporal(VARIABLE_FUENTE, valor) {}
};

// The font the preview falls back to on this system, when it has one.
std::optional<fs::path> fuente_del_sistema() {
    for (const auto& f : fuentes_del_sistema()) {
        if (fs::is_regular_file(f)) return f;
    }
    return std::nullopt;
}

int tinta(const GlifoFuente& g) { return std::accumulate(g.tinta.begin(), g.tinta.end(), 0); }

TEST(BuscarFuente, LaVariableManda) {
    const fs::path otra = fs::path(testing::TempDir()) / "koltra_fuente_otra.ttf";
    std::ofstream(otra) << "x";
    {
        ConVariable v(otra.string());
        EXPECT_EQ(buscar_fuente(), otra);
    }
    {
        // Named but missing: an error naming it, not a silent fallback.
        ConVariable v(otra.string() + ".no");
        try {
            buscar_fuente();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(otra.string() + ".no"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(VARIABLE_FUENTE), std::string::npos) << e.what();
        }
    }
    {
        // Empty counts as unset; when nothing is found, every place looked
        // in is named.
        ConVariable v("");
        try {
            EXPECT_TRUE(fs::is_regular_file(buscar_fuente()));
        } catch (const Error& e) {
            for (const auto& f : fuentes_del_sistema()) {
                EXPECT_NE(std::string(e.what()).find(f.string()), std::string::npos) << e.what();
            }
        }
    }
    fs::remove(otra);
}

TEST(Fuente, UnArchivoQueNoEsFuenteEsUnError) {
    const fs::path roto = fs::path(testing::TempDir()) / "koltra_fuente_rota.ttf";
    std::ofstream(roto) << "esto no es una fuente";
    EXPECT_THROW(Fuente{roto}, Error);
    EXPECT_THROW(Fuente{roto.string() + ".no"}, Error);
    fs::remove(roto);
}

TEST(Fuente, GlifosSinGrisesYNegritaMasGruesa) {
    const auto ruta = fuente_del_sistema();
    if (!ruta) GTEST_SKIP() << "sin " << fuentes_del_sistema().front();
    Fuente f(*ruta);
    f.fijar_tamano(20);
    EXPECT_GT(f.ascendente(), 0);
    EXPECT_GT(f.descendente(), 0);
    // DejaVu Sans Mono's advance is 0.6 em; Windows' fall-backs are near that.
    EXPECT_NEAR(f.avance(U'W'), 12, ruta->filename() == "DejaVuSansMono.ttf" ? 0.5 : 1.5);
    EXPECT_EQ(f.avance(U'W'), f.avance(U'i'));  // monospaced
    const GlifoFuente normal = f.glifo(U'H', false);
    const GlifoFuente negrita = f.glifo(U'H', true);
    ASSERT_GT(normal.ancho, 0);
    EXPECT_LT(normal.y, 0);  // above the baseline
    for (auto b : normal.tinta) ASSERT_LE(b, 1);
    EXPECT_GT(tinta(negrita), tinta(normal) * 11 / 10);
    EXPECT_EQ(tinta(f.glifo(U' ', false)), 0);
    EXPECT_GT(tinta(f.glifo(U'ñ', false)), 0);
}

}  // namespace
}  // namespace koltra
