#include "render/raster.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <bit>
#include <string>
#include <vector>

#include "support/imagenes_prueba.hpp"

namespace koltra {
namespace {

using prueba::CapturaDiagnosticos;

// Where the conversions that should succeed say otherwise.
const SalidaDiagnostico consola = salida_diagnostico_stdout();

struct Cabecera {
    int bytes_fila;
    int filas;
};

// Checks CMD_CENTER + GS v 0 + size + rows + LF and returns the size.
Cabecera leer_raster(const Bytes& r) {
    EXPECT_GE(r.size(), 12u);
    if (r.size() < 12) return {0, 0};
    EXPECT_EQ(r.substr(0, 7), std::string("\x1b\x61\x01\x1d\x76\x30\x00", 7));
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(r[i]); };
    Cabecera c{u(7) | (u(8) << 8), u(9) | (u(10) << 8)};
    EXPECT_EQ(r.size(), 11u + static_cast<std::size_t>(c.bytes_fila) * c.filas + 1u);
    EXPECT_EQ(r.back(), '\n');
    return c;
}

Bytes datos_raster(const Bytes& r) { return r.substr(11, r.size() - 12); }

// 200 x 100, transparent, with an opaque dark 144 x 72 block (and a
// half-transparent stripe inside it) at (28, 14).
std::string logo_transparente() {
    auto px = prueba::rgba_liso(200, 100, 255, 0, 0, 0);
    for (int y = 14; y < 86; ++y) {
        for (int x = 28; x < 172; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 200 + x) * 4];
            p[0] = 20, p[1] = 40, p[2] = 120, p[3] = (y > 40 && y < 50) ? 128 : 255;
        }
    }
    return prueba::png_rgba(200, 100, px);
}

TEST(Raster, AnchoSegunCaracteres) {
    const std::string logo = logo_transparente();
    struct Caso {
        int chars, bytes_fila, filas;
    } casos[] = {
        {46, 72, 288},  // 144 x 72 trimmed, times 4
        {33, 72, 288},
        {32, 48, 192},  // 58 mm paper: 32 characters of 12 dots, a 384-dot head
        {31, 48, 192},
        {30, 48, 192},
        {21, 48, 192},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.chars);
        const Bytes r = logo_a_escpos(logo, c.chars, consola);
        const Cabecera cab = leer_raster(r);
        EXPECT_EQ(cab.bytes_fila, c.bytes_fila);
        EXPECT_EQ(cab.filas, c.filas);
        // The block is dark everywhere (the half-transparent stripe too,
        // after the contrast): trimmed, it fills the whole width.
        const Bytes d = datos_raster(r);
        EXPECT_EQ(d.substr(d.size() / 2, c.bytes_fila), std::string(c.bytes_fila, '\xff'));
    }
}

TEST(Raster, AlturaTruncada) {
    // A 1-pixel black frame: nothing to trim, 147 x 147 -> 383 rows at 384 dots.
    auto px = prueba::rgba_liso(147, 147, 255, 255, 255, 255);
    for (int i = 0; i < 147; ++i) {
        for (const int o : {i * 147, 146 * 147 + i, i, i * 147 + 146}) {
            px[o * 4] = px[o * 4 + 1] = px[o * 4 + 2] = 0;
        }
    }
    const Cabecera cab = leer_raster(logo_a_escpos(prueba::png_rgba(147, 147, px), 30, consola));
    EXPECT_EQ(cab.bytes_fila, 48);
    EXPECT_EQ(cab.filas, 383);
}

TEST(Raster, BlancoPuroNoSeRecorta) {
    const std::string blanco = prueba::png_rgba(200, 100, prueba::rgba_liso(200, 100, 255, 255, 255, 255));
    const Bytes r = logo_a_escpos(blanco, 46, consola);
    const Cabecera cab = leer_raster(r);
    EXPECT_EQ(cab.bytes_fila, 72);
    EXPECT_EQ(cab.filas, 288);
    EXPECT_EQ(datos_raster(r), std::string(72u * 288u, '\0'));
    // Fully transparent counts as white as well.
    const std::string vacio = prueba::png_rgba(10, 10, prueba::rgba_liso(10, 10, 0, 0, 0, 0));
    EXPECT_EQ(datos_raster(logo_a_escpos(vacio, 46, consola)), std::string(72u * 576u, '\0'));
}

// At the target width and a grey background nothing is trimmed or scaled,
// so every bit can be checked: MSB first, contrast about the mean, and the
// 140 threshold.
TEST(Raster, EmpaquetadoContrasteYUmbral) {
    const int W = 576, H = 3;
    std::vector<std::uint8_t> gris(static_cast<std::size_t>(W) * H, 230);
    for (int x = 0; x < W; ++x) {
        if (x % 8 == 0) gris[x] = 0;                // row 0: first pixel of each byte
        if (x % 8 == 7) gris[W + x] = 0;            // row 1: last pixel
        gris[2 * W + x] = (x % 2) ? 160 : 165;      // row 2: all light grey
    }
    // Mean 188.33 -> 188; 160 -> 132 (black), 165 -> 142 (white), 230 -> 255.
    const Bytes r = logo_a_escpos(prueba::png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 8, gris), 46, consola);
    const Cabecera cab = leer_raster(r);
    ASSERT_EQ(cab.bytes_fila, 72);
    ASSERT_EQ(cab.filas, 3);
    const Bytes d = datos_raster(r);
    EXPECT_EQ(d.substr(0, 72), std::string(72, '\x80'));
    EXPECT_EQ(d.substr(72, 72), std::string(72, '\x01'));
    EXPECT_EQ(d.substr(144, 72), std::string(72, '\x55'));
}

TEST(Raster, FallosDanVacioYUnaLinea) {
    const std::string png = prueba::png_ruido(20, 20);
    std::string enorme = prueba::png_rgba(4, 4, prueba::rgba_liso(4, 4, 0, 0, 0, 255));
    for (int i = 0; i < 4; ++i) enorme[16 + i] = enorme[20 + i] = static_cast<char>(i == 1 ? 0x80 : 0);
    const auto crc = prueba::crc32_png(reinterpret_cast<const std::uint8_t*>(enorme.data()) + 12, 17);
    for (int i = 0; i < 4; ++i) enorme[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    struct Caso {
        const char* nombre;
        std::string datos;
    } casos[] = {
        {"no es imagen", "<html><body>Not Found</body></html>"},
        {"vacio", ""},
        {"truncado", png.substr(0, png.size() / 2)},
        {"altura cero", prueba::png_rgba(5000, 1, prueba::rgba_liso(5000, 1, 0, 0, 0, 255))},
        {"cabecera enorme", enorme},  // 8388608 x 8388608
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        CapturaDiagnosticos captura;
        EXPECT_EQ(logo_a_escpos(c.datos, 46, captura.salida()), "");
        const auto lineas = captura.lineas();
        ASSERT_EQ(lineas.size(), 1u);
        EXPECT_EQ(lineas[0].rfind("  Logo convert error: ", 0), 0u) << lineas[0];
        EXPECT_GT(lineas[0].size(), 24u);
    }
}

TEST(Raster, AlturaQueNoCabeEnElComando) {
    // 1 x 200 at 576 dots would be 115200 rows; GS v 0 holds at most 65535.
    CapturaDiagnosticos captura;
    const SalidaDiagnostico& d = captura.salida();
    EXPECT_EQ(logo_a_escpos(prueba::png_rgba(1, 200, prueba::rgba_liso(1, 200, 0, 0, 0, 255)), 46, d), "");
    ASSERT_EQ(captura.lineas().size(), 1u);
    // A tall logo within the limit is not capped: 1 x 10 gives 5760 rows.
    const Cabecera cab =
        leer_raster(logo_a_escpos(prueba::png_rgba(1, 10, prueba::rgba_liso(1, 10, 0, 0, 0, 255)), 46, d));
    EXPECT_EQ(cab.filas, 5760);
}

// Logos converted step by step by an independent imaging library.
TEST(Raster, IgualQueLaReferencia) {
    const std::string dir = std::string(KOLTRA_FIXTURES) + "/imagenes/";
    struct Caso {
        const char* imagen;
        int chars;
        const char* esperado;
    } casos[] = {
        {"logo.png", 46, "logo_png_46.bin"},
        {"logo.png", 30, "logo_png_30.bin"},
        {"logo.jpg", 42, "logo_jpg_42.bin"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.esperado);
        const Bytes r = logo_a_escpos(prueba::leer_archivo(dir + c.imagen), c.chars, consola);
        const std::string esperado = prueba::leer_archivo(dir + c.esperado);
        ASSERT_EQ(r.size(), esperado.size());
        EXPECT_EQ(r.substr(0, 11), esperado.substr(0, 11));
        int bits = 0;
        for (std::size_t i = 11; i < r.size(); ++i) {
            bits += std::popcount(static_cast<unsigned char>(r[i] ^ esperado[i]));
        }
        EXPECT_EQ(bits, 0) << "pixels that differ";
    }
}

TEST(Raster, Jpeg) {
    std::vector<std::uint8_t> rgb(64 * 32 * 3, 255);
    for (int y = 8; y < 24; ++y) {
        for (int x = 16; x < 48; ++x) {
            for (int c = 0; c < 3; ++c) rgb[(static_cast<std::size_t>(y) * 64 + x) * 3 + c] = 0;
        }
    }
    const Cabecera cab = leer_raster(logo_a_escpos(prueba::jpeg_de(64, 32, rgb), 42, consola));
    EXPECT_EQ(cab.bytes_fila, 72);
    EXPECT_GT(cab.filas, 200);
}

}  // namespace
}  // namespace koltra
