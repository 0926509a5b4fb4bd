/*
 * Decodes generated and stored PNG and JPEG files and compares the RGBA result with pixels worked
 * out independently. casos_png builds one small picture in many colour types and depths, with the
 * expected pixels beside each file, and a single loop checks them all. Other tests forge headers
 * that claim huge sizes, cut files short, and encode pictures to read them back. Lossless formats
 * are compared exactly or within one level, while JPEG gets a small margin.
 */
#include "platform/imagen.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "support/imagenes_prueba.hpp"

namespace koltra {
namespace {

using prueba::png_crudo;

// Reference picture, 5 x 3 (odd sizes so every Adam7 pass is partial):
// each pixel's grey level and alpha, all representable at every depth used.
struct Pixel {
    std::uint8_t r, g, b, a;
};

// One PNG file and the pixels it must decode to; tolerancia is the largest difference allowed per
// channel, 0 meaning exact.
struct CasoPng {
    const char* nombre;
    std::string archivo;
    std::vector<Pixel> esperado;  // 5 x 3
    int tolerancia = 0;
};

// Repeating the byte widens a sample without changing its relative level: 0x12 becomes 0x1212,
// which reduces to 0x12 again. Both halves are equal, so byte order cannot matter.
std::vector<std::uint8_t> be16(const std::vector<std::uint8_t>& v8) {
    std::vector<std::uint8_t> r;
    for (const auto v : v8) r.insert(r.end(), {v, v});  // v * 257
    return r;
}

// 1, 2 and 4-bit grey rows packed MSB first; values are levels 0..2^bits-1.
std::vector<std::uint8_t> empaquetar(const std::vector<int>& niveles, int ancho, int bits) {
    std::vector<std::uint8_t> r;
    const int por_byte = 8 / bits;
    // Rounded up because a PNG row starts on a fresh byte: 5 pixels at 2 bits, four to a byte,
    // need (5 + 3) / 4 = 2 bytes.
    const int bytes_fila = (ancho + por_byte - 1) / por_byte;
    for (std::size_t y = 0; y < niveles.size() / ancho; ++y) {
        std::vector<std::uint8_t> fila(bytes_fila, 0);
        for (int x = 0; x < ancho; ++x) {
            const int v = niveles[y * ancho + x];
            // The leftmost pixel takes the highest bits. At 2 bits, x = 0 shifts by 6 and x = 3 by
            // 0, so the row 0, 1, 2, 3, 0 packs as 0x1B, 0x00; unused low bits stay zero.
            fila[x / por_byte] |= static_cast<std::uint8_t>(v << (8 - bits * (x % por_byte + 1)));
        }
        r.insert(r.end(), fila.begin(), fila.end());
    }
    return r;
}

std::vector<CasoPng> casos_png() {
    std::vector<CasoPng> c;
    const int W = 5, H = 3;
    const std::vector<int> niveles1 = {0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1};
    const std::vector<int> niveles2 = {0, 1, 2, 3, 0, 3, 2, 1, 0, 1, 2, 2, 3, 3, 0};
    const std::vector<int> niveles4 = {0, 5, 10, 15, 1, 2, 3, 4, 14, 13, 12, 11, 7, 8, 9};
    // The scale stretches the top level to 255: 1 * 255, 3 * 85 and 15 * 17.
    auto grises = [&](const std::vector<int>& n, int escala) {
        std::vector<Pixel> p;
        for (int v : n) {
            const auto g = static_cast<std::uint8_t>(v * escala);
            p.push_back({g, g, g, 255});
        }
        return p;
    };
    c.push_back({"gris1", png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 1, empaquetar(niveles1, W, 1)),
                 grises(niveles1, 255)});
    c.push_back({"gris2", png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 2, empaquetar(niveles2, W, 2)),
                 grises(niveles2, 85)});
    c.push_back({"gris4", png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 4, empaquetar(niveles4, W, 4)),
                 grises(niveles4, 17)});

    std::vector<std::uint8_t> g8, ga8, rgb8, rgba8;
    std::vector<Pixel> p_g, p_ga, p_rgb, p_rgba;
    for (int i = 0; i < W * H; ++i) {
        // With i from 0 to 14 none of these formulas leaves the byte range: grey ends at 238,
        // alpha at 45, green at 74. Alpha never reaches 0, so the colour of every pixel is
        // compared, and the grey values are all different, which the tRNS case below relies on.
        const auto v = static_cast<std::uint8_t>(i * 17);
        const auto a = static_cast<std::uint8_t>(255 - i * 15);
        const auto r = static_cast<std::uint8_t>(i * 13), g = static_cast<std::uint8_t>(200 - i * 9),
                   b = static_cast<std::uint8_t>(i * 11 + 30);
        g8.push_back(v);
        ga8.insert(ga8.end(), {v, a});
        rgb8.insert(rgb8.end(), {r, g, b});
        rgba8.insert(rgba8.end(), {r, g, b, a});
        p_g.push_back({v, v, v, 255});
        p_ga.push_back({v, v, v, a});
        p_rgb.push_back({r, g, b, 255});
        p_rgba.push_back({r, g, b, a});
    }
    c.push_back({"gris8", png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 8, g8), p_g});
    c.push_back({"gris16", png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 16, be16(g8)), p_g});
    c.push_back({"gris_alfa8", png_crudo(W, H, PNG_COLOR_TYPE_GRAY_ALPHA, 8, ga8), p_ga});
    // One level of slack, since reducing 16-bit samples together with alpha may round.
    c.push_back({"gris_alfa16", png_crudo(W, H, PNG_COLOR_TYPE_GRAY_ALPHA, 16, be16(ga8)), p_ga, 1});
    c.push_back({"rgb8", png_crudo(W, H, PNG_COLOR_TYPE_RGB, 8, rgb8), p_rgb});
    c.push_back({"rgb16", png_crudo(W, H, PNG_COLOR_TYPE_RGB, 16, be16(rgb8)), p_rgb});
    c.push_back({"rgba8", png_crudo(W, H, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba8), p_rgba});
    c.push_back({"rgba16", png_crudo(W, H, PNG_COLOR_TYPE_RGB_ALPHA, 16, be16(rgba8)), p_rgba, 1});
    c.push_back({"rgba8_entrelazado", png_crudo(W, H, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba8, true),
                 p_rgba});
    c.push_back({"gris2_entrelazado",
                 png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 2, empaquetar(niveles2, W, 2), true),
                 grises(niveles2, 85)});

    // Palette of four colours, the last two partly / fully transparent.
    const std::vector<std::uint8_t> paleta = {10, 20, 30, 200, 100, 0, 0, 0, 255, 90, 90, 90};
    // One alpha per palette entry, in the same order as the colours.
    const std::vector<std::uint8_t> alfas = {255, 255, 128, 0};
    std::vector<Pixel> p_pal;
    for (int v : niveles2) {
        // Each entry takes three bytes: index 2 reads bytes 6 to 8, which is (0, 0, 255), with
        // alpha 128.
        p_pal.push_back({paleta[3 * v], paleta[3 * v + 1], paleta[3 * v + 2], alfas[v]});
    }
    // The first palette file carries no alpha table, so the same colours are expected fully
    // opaque.
    std::vector<Pixel> p_pal_opaca = p_pal;
    for (auto& p : p_pal_opaca) p.a = 255;
    // At 8 bits each index fills a whole byte and needs no packing.
    std::vector<std::uint8_t> indices8(niveles2.begin(), niveles2.end());
    c.push_back({"paleta2", png_crudo(W, H, PNG_COLOR_TYPE_PALETTE, 2, empaquetar(niveles2, W, 2),
                                      false, paleta),
                 p_pal_opaca});
    c.push_back({"paleta8_trns",
                 png_crudo(W, H, PNG_COLOR_TYPE_PALETTE, 8, indices8, false, paleta, alfas), p_pal});
    c.push_back({"paleta4_trns_entrelazado",
                 png_crudo(W, H, PNG_COLOR_TYPE_PALETTE, 4, empaquetar(niveles2, W, 4), true,
                           paleta, alfas),
                 p_pal});

    // tRNS on grey and RGB: one colour value becomes fully transparent.
    std::vector<Pixel> p_g_trns = p_g;
    // Pixel 3 has grey 3 * 17 = 51, a value no other pixel shares, so it alone turns transparent.
    // The tRNS sample is stored as 16 bits, high byte first, hence the leading 0.
    p_g_trns[3].a = 0;
    c.push_back({"gris8_trns", png_crudo(W, H, PNG_COLOR_TYPE_GRAY, 8, g8, false, {}, {0, g8[3]}),
                 p_g_trns});
    std::vector<Pixel> p_rgb_trns = p_rgb;
    // Pixel 4 starts at rgb8[12] and holds (52, 164, 74); all three channels must match for a
    // pixel to become transparent, and each is written as a 16-bit sample.
    p_rgb_trns[4].a = 0;
    c.push_back({"rgb8_trns",
                 png_crudo(W, H, PNG_COLOR_TYPE_RGB, 8, rgb8, false, {},
                           {0, rgb8[12], 0, rgb8[13], 0, rgb8[14]}),
                 p_rgb_trns});
    return c;
}

TEST(Imagen, DecodificaPngDeTodoTipo) {
    for (const auto& caso : casos_png()) {
        SCOPED_TRACE(caso.nombre);
        const ImagenRgba img = decodificar_rgba(caso.archivo);
        ASSERT_EQ(img.ancho, 5);
        ASSERT_EQ(img.alto, 3);
        ASSERT_EQ(img.pixeles.size(), 5u * 3u * 4u);
        for (std::size_t i = 0; i < caso.esperado.size(); ++i) {
            const Pixel& e = caso.esperado[i];
            const std::uint8_t* p = &img.pixeles[i * 4];
            // Colour under a fully transparent pixel does not matter.
            if (e.a != 0) {
                EXPECT_LE(std::abs(p[0] - e.r), caso.tolerancia) << "pixel " << i;
                EXPECT_LE(std::abs(p[1] - e.g), caso.tolerancia) << "pixel " << i;
                EXPECT_LE(std::abs(p[2] - e.b), caso.tolerancia) << "pixel " << i;
            }
            EXPECT_LE(std::abs(p[3] - e.a), caso.tolerancia) << "pixel " << i;
        }
        const auto cab = leer_cabecera_imagen(caso.archivo);
        ASSERT_TRUE(cab);
        EXPECT_EQ(cab->formato, FormatoImagen::png);
        EXPECT_TRUE(es_imagen_decodificable(caso.archivo));
    }
}

// JPEG is lossy, so colours may be off by up to 3; a flat picture keeps that error small. The
// format has no alpha, so alpha must be exactly 255, and grey must fill all three channels alike.
TEST(Imagen, DecodificaJpegBaseProgresivoYGris) {
    const int W = 16, H = 16;
    std::vector<std::uint8_t> rgb, gris;
    for (int i = 0; i < W * H; ++i) {
        rgb.insert(rgb.end(), {200, 40, 90});
        gris.push_back(77);
    }
    struct Caso {
        const char* nombre;
        std::string archivo;
        Pixel esperado;
    } casos[] = {
        {"base", prueba::jpeg_de(W, H, rgb), {200, 40, 90, 255}},
        {"progresivo", prueba::jpeg_de(W, H, rgb, false, true), {200, 40, 90, 255}},
        {"gris", prueba::jpeg_de(W, H, gris, true), {77, 77, 77, 255}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const ImagenRgba img = decodificar_rgba(c.archivo);
        ASSERT_EQ(img.ancho, W);
        ASSERT_EQ(img.alto, H);
        for (std::size_t i = 0; i < img.pixeles.size(); i += 4) {
            EXPECT_NEAR(img.pixeles[i], c.esperado.r, 3);
            EXPECT_NEAR(img.pixeles[i + 1], c.esperado.g, 3);
            EXPECT_NEAR(img.pixeles[i + 2], c.esperado.b, 3);
            EXPECT_EQ(img.pixeles[i + 3], 255);
        }
        EXPECT_TRUE(es_imagen_decodificable(c.archivo));
    }
}

// Stray bytes before a marker only warn, as many decoders accept them; a
// file cut short fails (tested with the other errors below).
TEST(Imagen, JpegConBytesSobrantesSeAcepta) {
    std::string f = prueba::jpeg_de(16, 16, std::vector<std::uint8_t>(16 * 16 * 3, 90));
    // Confirms that the file ends in the end-of-image marker, so the insertion below lands right
    // before it.
    ASSERT_EQ(f.substr(f.size() - 2), "\xff\xd9");
    // The length 3 is needed because the bytes are NULs: from the bare literal the string would be
    // empty and nothing would be inserted.
    f.insert(f.size() - 2, std::string("\x00\x00\x00", 3));
    const ImagenRgba img = decodificar_rgba(f);
    EXPECT_EQ(img.ancho, 16);
    EXPECT_NEAR(img.pixeles[0], 90, 3);
}

// Adobe-style (inverted) CMYK written by another library, against that
// library's own RGB decoding of it.
TEST(Imagen, DecodificaJpegCmyk) {
    const std::string dir = std::string(KOLTRA_FIXTURES) + "/imagenes/";
    const std::string jpg = prueba::leer_archivo(dir + "cmyk.jpg");
    const std::string ppm = prueba::leer_archivo(dir + "cmyk_rgb.ppm");
    // The samples start right after these 13 bytes. The PPM has three bytes per pixel and the
    // decoded image four, so red of pixel 1 is ppm[16] against pixeles[4].
    const std::string cabecera = "P6\n16 16\n255\n";
    ASSERT_EQ(ppm.substr(0, cabecera.size()), cabecera);
    const ImagenRgba img = decodificar_rgba(jpg);
    ASSERT_EQ(img.ancho, 16);
    ASSERT_EQ(img.alto, 16);
    // Keeping only the largest difference gives one figure to report instead of a failure per
    // sample.
    int peor = 0;
    for (int i = 0; i < 16 * 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int esperado = static_cast<unsigned char>(ppm[cabecera.size() + i * 3 + c]);
            peor = std::max(peor, std::abs(img.pixeles[i * 4 + c] - esperado));
        }
        EXPECT_EQ(img.pixeles[i * 4 + 3], 255);
    }
    EXPECT_LE(peor, 2);
}

// A real small file whose header is then rewritten to claim a huge size.
std::string png_que_dice_medir(std::uint32_t ancho, std::uint32_t alto) {
    std::string f = prueba::png_rgba(4, 4, prueba::rgba_liso(4, 4, 0, 0, 0, 255));
    auto poner = [&](std::size_t en, std::uint32_t v) {
        // PNG integers are stored high byte first, so i = 0 takes the top eight bits.
        for (int i = 0; i < 4; ++i) f[en + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    poner(16, ancho);  // IHDR data starts after signature (8), length (4), type (4)
    poner(20, alto);
    // The CRC covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is stored
    // right after them at 29. It has to be computed once both sizes are in place; with a stale one
    // the file could be refused as damaged before its size counted.
    const auto crc = prueba::crc32_png(reinterpret_cast<const std::uint8_t*>(f.data()) + 12, 17);
    poner(29, crc);
    return f;
}

std::string jpeg_que_dice_medir(std::uint16_t ancho, std::uint16_t alto) {
    std::string f = prueba::jpeg_de(8, 8, std::vector<std::uint8_t>(8 * 8 * 3, 128));
    // After the two marker bytes come a two-byte length and one byte of precision, so the height
    // sits at offset 5 and the width at 7, both high byte first. JPEG segments carry no checksum
    // to update.
    const auto sof = f.find("\xff\xc0");
    EXPECT_NE(sof, std::string::npos);
    f[sof + 5] = static_cast<char>(alto >> 8);
    f[sof + 6] = static_cast<char>(alto & 0xff);
    f[sof + 7] = static_cast<char>(ancho >> 8);
    f[sof + 8] = static_cast<char>(ancho & 0xff);
    return f;
}

TEST(Imagen, RechazaCabeceraEnorme) {
    // 100000 * 100000 is 10,000,000,000, beyond 32 bits, which is why the product is widened
    // before the comparison below. The last case, 4000 * 4001 = 16,004,000, tests the edge.
    const std::string archivos[] = {png_que_dice_medir(100000, 100000),
                                    jpeg_que_dice_medir(60000, 60000),
                                    png_que_dice_medir(4000, 4001)};  // just over 16 megapixels
    for (const auto& f : archivos) {
        const auto cab = leer_cabecera_imagen(f);
        // Reading the header still succeeds: the size is refused later, by the check and by the
        // decoder, both from the claimed dimensions.
        ASSERT_TRUE(cab);
        EXPECT_GT(static_cast<std::uint64_t>(cab->ancho) * cab->alto, MAX_PIXELES_IMAGEN);
        EXPECT_FALSE(es_imagen_decodificable(f));
        try {
            decodificar_rgba(f);
            ADD_FAILURE() << "decoded a " << cab->ancho << "x" << cab->alto << " image";
        } catch (const Error& e) {
            // The message must state the pixel limit, which also shows that the refusal was about
            // size and not about the missing image data.
            EXPECT_NE(std::string(e.what()).find("16000000"), std::string::npos) << e.what();
        }
    }
}

TEST(Imagen, ErroresConDescripcion) {
    // Noise compresses badly, so there is plenty of image data to cut. The closing IEND chunk
    // takes 12 bytes, so dropping 40 also removes 28 bytes before it.
    const std::string png = prueba::png_ruido(20, 20);
    const std::string jpg = prueba::jpeg_de(16, 16, std::vector<std::uint8_t>(16 * 16 * 3, 50));
    const std::string casos[] = {
        "",
        "<html><body>404 Not Found</body></html>",
        png.substr(0, 8),                // signature only
        png.substr(0, png.size() - 40),  // image data cut short
        jpg.substr(0, 4),
        jpg.substr(0, jpg.size() / 2),
    };
    for (const auto& c : casos) {
        // The cases are binary, so their length identifies them in the output.
        SCOPED_TRACE(c.size());
        try {
            decodificar_rgba(c);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_GT(std::string(e.what()).size(), 5u);
        }
    }
    EXPECT_FALSE(es_imagen_decodificable(""));
    EXPECT_FALSE(es_imagen_decodificable("<html>no</html>"));
    // 30 bytes reach only one byte into the CRC of the header chunk, which ends at 33.
    EXPECT_FALSE(es_imagen_decodificable(png.substr(0, 30)));
    EXPECT_TRUE(es_imagen_decodificable(png));
    EXPECT_TRUE(es_imagen_decodificable(jpg));
}

// What we write reads back as written: grey as black and white dots, RGBA exactly.
TEST(CodificarPng, SeLeeComoSeEscribio) {
    ImagenGris g{13, 3, std::vector<std::uint8_t>(13 * 3, 255)};  // odd width: a partial last byte
    for (int x = 0; x < 13; ++x) g.pixeles[x] = x % 3 == 0 ? 0 : 200;
    // The last dot of the second row falls in the partial byte, and 127 lies just under the black
    // threshold of 128.
    g.pixeles[13 + 12] = 127;
    const ImagenRgba gris = decodificar_rgba(codificar_png_bits(g));
    ASSERT_EQ(gris.ancho, 13);
    ASSERT_EQ(gris.alto, 3);
    for (int i = 0; i < 13 * 3; ++i) {
        // Anything under 128 comes back as 0 and the rest as 255, so the 200s turn white and the
        // 127 black.
        EXPECT_EQ(gris.pixeles[i * 4], g.pixeles[i] < 128 ? 0 : 255) << i;
        EXPECT_EQ(gris.pixeles[i * 4 + 3], 255) << i;
    }

    ImagenRgba c{3, 2, {}};
    // Values run from 0 to 23 * 11 = 253 and include partial alphas such as 33, so an encoder that
    // premultiplied colour by alpha would not pass the exact comparison.
    for (int i = 0; i < 3 * 2 * 4; ++i) c.pixeles.push_back(static_cast<std::uint8_t>(i * 11));
    EXPECT_EQ(decodificar_rgba(codificar_png_rgba(c)).pixeles, c.pixeles);

    // A default-constructed image has no pixels to write and must throw instead of producing a
    // file.
    EXPECT_THROW(codificar_png_bits(ImagenGris{}), Error);
    EXPECT_THROW(codificar_png_rgba(ImagenRgba{}), Error);
}

}  // namespace
}  // namespace koltra
