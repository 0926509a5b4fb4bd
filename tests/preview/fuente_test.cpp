#include "preview/fuente.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>

#include "platform/error.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

// KOLTRA_FUENTE set for one test and put back afterwards.
class ConVariable {
public:
    explicit ConVariable(const std::string& valor) {
        if (const char* v = std::getenv(VARIABLE_FUENTE)) anterior_ = v, habia_ = true;
        setenv(VARIABLE_FUENTE, valor.c_str(), 1);
    }
    ~ConVariable() {
        if (habia_) {
            setenv(VARIABLE_FUENTE, anterior_.c_str(), 1);
        } else {
            unsetenv(VARIABLE_FUENTE);
        }
    }

private:
    std::string anterior_;
    bool habia_ = false;
};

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
        // Empty counts as unset.
        ConVariable v("");
        try {
            EXPECT_TRUE(fs::is_regular_file(buscar_fuente()));
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(FUENTE_DEL_SISTEMA), std::string::npos) << e.what();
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
    if (!fs::exists(FUENTE_DEL_SISTEMA)) GTEST_SKIP() << "sin " << FUENTE_DEL_SISTEMA;
    Fuente f(FUENTE_DEL_SISTEMA);
    f.fijar_tamano(20);
    EXPECT_GT(f.ascendente(), 0);
    EXPECT_GT(f.descendente(), 0);
    EXPECT_NEAR(f.avance(U'W'), 12, 0.5);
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
