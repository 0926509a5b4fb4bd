#include "preview/vista.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "render/escpos.hpp"
#include "texto/texto.hpp"

namespace koltra {
namespace {

using namespace std::string_literals;

// Ink bounding box of a region, in image coordinates.
struct Caja {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool vacia() const { return x1 < 0; }
    int ancho() const { return x1 - x0 + 1; }
    int alto() const { return y1 - y0 + 1; }
};

Caja tinta(const ImagenGris& img, int x0, int x1, int y0, int y1, int umbral = 128) {
    Caja c;
    for (int y = std::max(0, y0); y < std::min(y1, img.alto); ++y) {
        const std::uint8_t* p = img.fila(y);
        for (int x = std::max(0, x0); x < std::min(x1, img.ancho); ++x) {
            if (p[x] < umbral) {
                c.x0 = std::min(c.x0, x);
                c.x1 = std::max(c.x1, x);
                c.y0 = std::min(c.y0, y);
                c.y1 = std::max(c.y1, y);
            }
        }
    }
    return c;
}

Caja tinta_papel(const ImagenGris& img) {
    return tinta(img, MARGEN_PAPEL, img.ancho - MARGEN_PAPEL, 0, img.alto);
}

int pixeles_negros(const ImagenGris& img) {
    int n = 0;
    for (int y = 0; y < img.alto; ++y) {
        const std::uint8_t* p = img.fila(y);
        for (int x = 0; x < img.ancho; ++x) n += p[x] < 128;
    }
    return n;
}

Bytes raster(unsigned char modo, int bytes_fila, int filas, const std::string& datos) {
    Bytes b = "\x1d\x76\x30"s;
    b.push_back(static_cast<char>(modo));
    b.push_back(static_cast<char>(bytes_fila & 0xFF));
    b.push_back(static_cast<char>(bytes_fila >> 8));
    b.push_back(static_cast<char>(filas & 0xFF));
    b.push_back(static_cast<char>(filas >> 8));
    return b + datos;
}

class Vista_ : public ::testing::Test {
protected:
    void SetUp() override { cargar_fuente(); }
};

TEST_F(Vista_, LineaCentradaEnNegrita) {
    const Bytes linea = "HOLA MUNDO" + std::string(LF);
    const Bytes centrada = std::string(CMD_INIT) + std::string(CMD_CENTER) + std::string(CMD_BOLD_ON) + linea;
    const Bytes normal = std::string(CMD_INIT) + std::string(CMD_CENTER) + linea;

    const Vista v = vista_previa(centrada);
    ASSERT_FALSE(v.imagen.vacia());
    EXPECT_EQ(v.imagen.ancho, PUNTOS_80MM + 2 * MARGEN_PAPEL);
    EXPECT_EQ(v.imagen.pixeles.size(), static_cast<std::size_t>(v.imagen.ancho) * v.imagen.alto);
    EXPECT_EQ(v.lineas, 1);
    EXPECT_EQ(v.omitidos, 0);
    const Caja c = tinta_papel(v.imagen);
    ASSERT_FALSE(c.vacia());
    // Ten 12-dot cells centred on the 576-dot line.
    const int centro = (c.x0 + c.x1) / 2;
    EXPECT_NEAR(centro, v.imagen.ancho / 2, 6);
    EXPECT_LE(c.ancho(), 10 * ANCHO_CELDA);
    EXPECT_GE(c.ancho(), 9 * ANCHO_CELDA);
    EXPECT_LE(c.alto(), ALTO_CELDA);

    EXPECT_GT(pixeles_negros(v.imagen), pixeles_negros(vista_previa(normal).imagen) * 11 / 10);
    // Left justification puts the ink at the edge of the print area.
    const Vista izq = vista_previa(std::string(CMD_LEFT) + linea);
    EXPECT_LT(tinta_papel(izq.imagen).x0, MARGEN_PAPEL + 4);
}

TEST_F(Vista_, RasterDeBitsConocidos) {
    // Two bytes per row, 4 rows: left half black, right half white.
    const std::string datos = "\xff\x00\xff\x00\xff\x00\xff\x00"s;
    struct Caso {
        unsigned char modo;
        int ancho, alto;
    } casos[] = {{0, 8, 4}, {'0', 8, 4}, {1, 16, 4}, {2, 8, 8}, {3, 16, 8}};
    for (const auto& k : casos) {
        SCOPED_TRACE(static_cast<int>(k.modo));
        const Vista v = vista_previa(std::string(CMD_INIT) + raster(k.modo, 2, 4, datos));
        EXPECT_EQ(v.imagenes, 1);
        EXPECT_EQ(v.omitidos, 0);
        const Caja c = tinta_papel(v.imagen);
        ASSERT_FALSE(c.vacia());
        EXPECT_EQ(c.x0, MARGEN_PAPEL);
        EXPECT_EQ(c.ancho(), k.ancho);
        EXPECT_EQ(c.alto(), k.alto);
        // Solid black inside the box: raster dots are drawn at dot size.
        for (int y = c.y0; y <= c.y1; ++y) {
            for (int x = c.x0; x <= c.x1; ++x) ASSERT_EQ(v.imagen.en(x, y), 0);
        }
    }
    // Centred: a 576-dot-wide block fills the whole print area, a 16-dot one sits in the middle.
    const Vista centrado = vista_previa(std::string(CMD_CENTER) + raster(0, 2, 1, "\xff\xff"s));
    const Caja c = tinta_papel(centrado.imagen);
    EXPECT_EQ(c.x0, MARGEN_PAPEL + (PUNTOS_80MM - 16) / 2);
    EXPECT_EQ(c.ancho(), 16);
}

TEST_F(Vista_, CorteDibujaLineaDiscontinuaDeBordeABorde) {
    const Vista v = vista_previa("A\n" + std::string(CMD_CUT));
    EXPECT_EQ(v.cortes, 1);
    // The dashed line is the only ink in the margins.
    const Caja margen = tinta(v.imagen, 0, MARGEN_PAPEL, 0, v.imagen.alto);
    ASSERT_FALSE(margen.vacia());
    const int y = margen.y0;
    EXPECT_GT(y, tinta(v.imagen, MARGEN_PAPEL, v.imagen.ancho, 0, y).y1);  // below the text
    int negros = 0, blancos = 0;
    for (int x = 0; x < v.imagen.ancho; ++x) (v.imagen.en(x, y) == 0 ? negros : blancos)++;
    EXPECT_GT(negros, v.imagen.ancho / 3);
    EXPECT_GT(blancos, v.imagen.ancho / 3);
    EXPECT_EQ(vista_previa("A\n").cortes, 0);
}

TEST_F(Vista_, PulsoDeCajonMarcaElMargen) {
    const Vista con = vista_previa("A\n" + std::string(CMD_CAJON) + "B\n");
    EXPECT_EQ(con.pulsos_cajon, 1);
    EXPECT_EQ(con.lineas, 2);
    const Caja marca = tinta(con.imagen, 0, MARGEN_PAPEL, 0, con.imagen.alto);
    ASSERT_FALSE(marca.vacia());
    EXPECT_LE(marca.alto(), 20);

    const Vista sin = vista_previa("A\nB\n");
    EXPECT_TRUE(tinta(sin.imagen, 0, MARGEN_PAPEL, 0, sin.imagen.alto).vacia());
}

TEST_F(Vista_, TamanoDeLetraDeAmbosNibblesYAjusteDeLinea) {
    const std::string m48(48, 'M');
    struct Caso {
        unsigned char n;
        int lineas;     // 48 characters on a 576-dot line wrap by the width multiplier
        int alto_tinta; // at least the enlarged cell minus the glyph's own blank
    } casos[] = {{0x00, 1, 12}, {0x10, 2, 12}, {0x01, 1, 26}, {0x11, 2, 26}, {0x22, 3, 39}, {0x77, 8, 100}};
    for (const auto& k : casos) {
        SCOPED_TRACE(static_cast<int>(k.n));
        Bytes b = "\x1d\x21"s;
        b.push_back(static_cast<char>(k.n));
        const Vista v = vista_previa(b + m48 + "\n");
        EXPECT_EQ(v.lineas, k.lineas);
        const Caja primera = tinta(v.imagen, MARGEN_PAPEL, MARGEN_PAPEL + 12 * ((k.n >> 4) + 1),
                                   0, v.imagen.alto);
        EXPECT_GE(primera.alto(), k.alto_tinta * k.lineas);
    }
    // ESC @ brings the normal size, left justification and plain weight back.
    const Vista r = vista_previa("\x1d\x21\x11\x1b\x61\x01\x1b\x45\x01"s + std::string(CMD_INIT) + m48 + "\n");
    EXPECT_EQ(r.lineas, 1);
    EXPECT_EQ(tinta_papel(r.imagen).x0, tinta_papel(vista_previa(m48 + "\n").imagen).x0);

    // 58 mm paper: 32 characters a line.
    EXPECT_EQ(vista_previa(std::string(70, 'x') + "\n", {.puntos = PUNTOS_58MM}).lineas, 3);
    EXPECT_EQ(vista_previa(std::string(70, 'x') + "\n", {.puntos = PUNTOS_58MM}).imagen.ancho,
              PUNTOS_58MM + 2 * MARGEN_PAPEL);
}

TEST_F(Vista_, TabuladorSaltaAColumnasDeOcho) {
    const Vista v = vista_previa("A\tB\n");
    // "B" starts in column 8 (96 dots), nothing is drawn between the two.
    const Caja b = tinta(v.imagen, MARGEN_PAPEL + 8 * ANCHO_CELDA, v.imagen.ancho, 0, v.imagen.alto);
    ASSERT_FALSE(b.vacia());
    EXPECT_LT(b.x0, MARGEN_PAPEL + 9 * ANCHO_CELDA);
    EXPECT_TRUE(tinta(v.imagen, MARGEN_PAPEL + ANCHO_CELDA, MARGEN_PAPEL + 8 * ANCHO_CELDA, 0, v.imagen.alto).vacia());
    // Past the last stop the line is printed and the text goes on below.
    EXPECT_EQ(vista_previa(std::string(45, 'x') + "\tB\n").lineas, 2);
}

TEST_F(Vista_, InterlineadoMueveLasLineas) {
    const std::string diez = "1\n2\n3\n4\n5\n6\n7\n8\n9\n0\n";
    const int normal = vista_previa(diez).imagen.alto;
    const int junto = vista_previa(std::string(CMD_INTERLINEADO_24) + diez).imagen.alto;
    const int vuelta = vista_previa(std::string(CMD_INTERLINEADO_24) + std::string(CMD_INTERLINEADO_NORMAL) + diez)
                           .imagen.alto;
    EXPECT_EQ(normal - junto, 10 * (INTERLINEADO_NORMAL - 24));
    EXPECT_EQ(vuelta, normal);
}

TEST(Cp850, DecodificaLoQueCodificaElAgente) {
    EXPECT_EQ(cp850_a_unicode(0xA4), U'ñ');
    EXPECT_EQ(cp850_a_unicode(0xF8), U'°');
    EXPECT_EQ(cp850_a_unicode('A'), U'A');
    for (int b = 0x80; b < 0x100; ++b) {
        std::string u;
        anadir_utf8(u, cp850_a_unicode(static_cast<unsigned char>(b)));
        ASSERT_EQ(enc(u), std::string(1, static_cast<char>(b))) << b;
    }
}

TEST_F(Vista_, EntradaTruncadaODesconocidaSeSaltaYSeCuenta) {
    const struct {
        const char* nombre;
        std::string bytes;
        int omitidos;
    } casos[] = {
        {"ESC solo", "A\n\x1b"s, 1},
        {"GS ! sin valor", "A\n\x1d\x21"s, 1},
        {"pulso corto", "A\n\x1b\x70\x00"s, 1},
        {"corte corto", "A\n\x1d\x56\x41"s, 1},
        {"cabecera raster corta", "A\n\x1d\x76\x30\x00\x02\x00"s, 1},
        {"datos raster cortos", "A\n"s + raster(0, 2, 5, "\xff\xff\xff"), 1},
        {"ESC desconocido", "\x1b\x07" "A\n"s, 1},
        {"GS desconocido", "\x1d\x01" "A\n"s, 1},
        {"subrayado no dibujado", "\x1b\x2d\x01" "A\n"s, 1},
        {"control suelto", "\x01\x02" "A\n"s, 2},
        // Receipts select their code table: understood, not skipped.
        {"tabla de caracteres", "\x1b\x74\x02" "A\n"s, 0},
        {"tabla de caracteres corta", "A\n\x1b\x74"s, 1},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        const Vista v = vista_previa(k.bytes);
        EXPECT_EQ(v.omitidos, k.omitidos);
        EXPECT_GE(v.lineas, 1);  // what came before (or after) still prints
        EXPECT_FALSE(v.imagen.vacia());
    }
    // The skipped command's parameter does not print as text.
    EXPECT_EQ(pixeles_negros(vista_previa("\x1b\x2d\x01" "A\n"s).imagen), pixeles_negros(vista_previa("A\n").imagen));
    EXPECT_EQ(pixeles_negros(vista_previa("\x1b\x74\x02" "A\n"s).imagen), pixeles_negros(vista_previa("A\n").imagen));
}

TEST_F(Vista_, BasuraYEntradaHostilNoRompenNiAgotanLaMemoria) {
    std::mt19937 azar(7);
    for (int vuelta = 0; vuelta < 10; ++vuelta) {
        std::string b(20000, '\0');
        for (auto& c : b) c = static_cast<char>(azar());
        const Vista v = vista_previa(b);
        ASSERT_FALSE(v.imagen.vacia());
        ASSERT_LE(v.imagen.alto, ALTO_MAXIMO_PAPEL);
    }
    // A raster block declaring 65535 double-height rows: the paper stops at the cap.
    const Vista alta = vista_previa(raster(2, 1, 65535, std::string(65535, '\xff')) + "despues\n");
    EXPECT_TRUE(alta.recortada);
    EXPECT_EQ(alta.imagen.alto, ALTO_MAXIMO_PAPEL);
    EXPECT_EQ(alta.lineas, 0);
    // A declared size far beyond the data is only as big as the data.
    const Vista mentira = vista_previa(raster(0, 65535, 65535, "\xff"));
    EXPECT_EQ(mentira.omitidos, 1);
    EXPECT_LT(mentira.imagen.alto, 200);
    // Many empty line feeds and cuts cannot grow it past the cap either.
    std::string cortes;
    for (int i = 0; i < 20000; ++i) cortes += std::string(CMD_CUT);
    EXPECT_EQ(vista_previa(cortes).imagen.alto, ALTO_MAXIMO_PAPEL);
    EXPECT_EQ(vista_previa(std::string(100000, '\n')).imagen.alto, ALTO_MAXIMO_PAPEL);
    // A smaller cap asked by the caller holds too.
    EXPECT_EQ(vista_previa(std::string(1000, '\n'), {.alto_maximo = 500}).imagen.alto, 500);
}

}  // namespace
}  // namespace koltra
