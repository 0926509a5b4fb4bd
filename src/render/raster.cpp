/*
 * Converts an image file into a centred one-bit raster command for the printer. The picture is
 * flattened onto white and turned to grey, cropped to its ink, scaled to the paper width, given
 * more contrast and then cut to black or white, eight dots to a byte. Cropping comes before
 * scaling so that white borders do not use up paper width. Failures thrown as standard exceptions
 * are reported as a diagnostic line and give empty bytes, which callers take as no image.
 */
#include "render/raster.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "platform/error.hpp"
#include "platform/imagen.hpp"
#include "render/lanczos.hpp"

namespace koltra {

namespace {

// Grey levels below this print a dot: 139 is black, 140 stays white. It applies after the contrast
// has been doubled.
constexpr int UMBRAL_NEGRO = 140;
// GS v 0 carries the height in two bytes.
constexpr int MAX_FILAS_RASTER = 0xffff;

// Over opaque white with the alpha as mask, then BT.601 luma; both rounded
// to the nearest value.
ImagenGris a_gris_sobre_blanco(const ImagenRgba& rgba) {
    ImagenGris g;
    g.ancho = rgba.ancho;
    g.alto = rgba.alto;
    const std::size_t n = static_cast<std::size_t>(rgba.ancho) * static_cast<std::size_t>(rgba.alto);
    g.pixeles.resize(n);
    const std::uint8_t* p = rgba.pixeles.data();
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        const unsigned a = p[3];
        unsigned r = p[0], v = p[1], b = p[2];
        if (a == 0) {
            g.pixeles[i] = 255;
            continue;
        }
        if (a != 255) {
            // White's share of the mix; adding 127 before dividing by 255 rounds to nearest. Black
            // with alpha 128 gives (0 + 32385 + 127) / 255 = 127.
            const unsigned fondo = 255u * (255u - a);
            r = (r * a + fondo + 127u) / 255u;
            v = (v * a + fondo + 127u) / 255u;
            b = (b * a + fondo + 127u) / 255u;
        }
        // The weights add up to 1000, so pure white gives 255500 / 1000 = 255 and the result fits
        // in a byte.
        g.pixeles[i] = static_cast<std::uint8_t>((r * 299u + v * 587u + b * 114u + 500u) / 1000u);
    }
    return g;
}

// Crops to the bounding box of the pixels that are not pure white; an image
// without any is left as it is.
ImagenGris recortar_blanco(ImagenGris g) {
    // The limits start inside out so the first row with ink sets all four. x1 still at -1 after
    // the loop means no ink was found.
    int x0 = g.ancho, x1 = -1, y0 = g.alto, y1 = -1;
    for (int y = 0; y < g.alto; ++y) {
        const std::uint8_t* fila = &g.pixeles[static_cast<std::size_t>(y) * g.ancho];
        int primero = -1, ultimo = -1;
        for (int x = 0; x < g.ancho; ++x) {
            if (fila[x] < 255) {
                primero = x;
                break;
            }
        }
        if (primero < 0) continue;
        // Searches back from the right edge; it stops at primero at the latest, since that pixel
        // is known to have ink.
        for (int x = g.ancho - 1; x >= primero; --x) {
            if (fila[x] < 255) {
                ultimo = x;
                break;
            }
        }
        x0 = std::min(x0, primero);
        x1 = std::max(x1, ultimo);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (x1 < 0) return g;
    if (x0 == 0 && y0 == 0 && x1 == g.ancho - 1 && y1 == g.alto - 1) return g;
    ImagenGris r;
    r.ancho = x1 - x0 + 1;
    r.alto = y1 - y0 + 1;
    r.pixeles.resize(static_cast<std::size_t>(r.ancho) * static_cast<std::size_t>(r.alto));
    for (int y = 0; y < r.alto; ++y) {
        const auto desde = g.pixeles.begin() +
                           static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y + y0) * g.ancho + x0);
        std::copy(desde, desde + r.ancho,
                  r.pixeles.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * r.ancho));
    }
    return r;
}

// Doubles the contrast about the mean grey level (rounded half up).
void doblar_contraste(ImagenGris& g) {
    std::uint64_t suma = 0;
    for (const std::uint8_t v : g.pixeles) suma += v;
    const std::uint64_t n = g.pixeles.size();
    // Adding half the divisor rounds in whole numbers: a sum of 301 over 2 pixels gives (602 + 2)
    // / 4 = 151. There must be at least one pixel.
    const int media = static_cast<int>((2 * suma + n) / (2 * n));
    std::uint8_t tabla[256];
    for (int v = 0; v < 256; ++v) {
        // Clamped before the cast, which would otherwise wrap. With a mean of 200, level 169
        // becomes 138 and prints, while 170 becomes 140 and does not.
        tabla[v] = static_cast<std::uint8_t>(std::clamp(media + 2 * (v - media), 0, 255));
    }
    for (auto& v : g.pixeles) v = tabla[v];
}

}  // namespace

Bytes logo_a_escpos(const Bytes& imagen_bytes, int ancho_chars, const SalidaDiagnostico& diagnostico) {
    try {
        ImagenGris gris;
        {
            // The RGBA buffer is the largest one: drop it before cropping.
            const ImagenRgba rgba = decodificar_rgba(imagen_bytes);
            gris = a_gris_sobre_blanco(rgba);
        }
        gris = recortar_blanco(std::move(gris));

        const int ancho = ancho_en_puntos(ancho_chars);
        // Keeps the proportions: a 200 by 100 crop scaled to 384 dots is 192 rows high. The limits
        // are checked on the double because converting an out-of-range value to int is undefined.
        const double alto_escalado =
            static_cast<double>(gris.alto) * (static_cast<double>(ancho) / gris.ancho);
        if (alto_escalado < 1.0) throw Error("la altura escalada es 0 filas");
        if (alto_escalado >= MAX_FILAS_RASTER + 1.0) {
            throw Error("la altura escalada supera " + std::to_string(MAX_FILAS_RASTER) + " filas");
        }
        const int alto = static_cast<int>(alto_escalado);

        ImagenGris escalada = redimensionar_lanczos(gris, ancho, alto);
        gris = {};
        doblar_contraste(escalada);

        // The pixel pointer below runs on from row to row without a skip, so the rows stay aligned
        // only if the width is a multiple of 8.
        const int bytes_fila = ancho / 8;
        Bytes r;
        r.reserve(CMD_CENTER.size() + 8 + static_cast<std::size_t>(bytes_fila) * alto + 1);
        r += CMD_CENTER;
        r += GS;
        r += '\x76';  // v
        r += '\x30';  // 0
        r += '\x00';  // normal mode
        // Width in bytes, then height in rows, each low byte first: 384 dots are 48 bytes, sent as
        // 30 00 in hex, and 300 rows are sent as 2c 01.
        r += static_cast<char>(bytes_fila & 0xff);
        r += static_cast<char>(bytes_fila >> 8);
        r += static_cast<char>(alto & 0xff);
        r += static_cast<char>(alto >> 8);
        const std::uint8_t* p = escalada.pixeles.data();
        for (int y = 0; y < alto; ++y) {
            for (int b = 0; b < bytes_fila; ++b, p += 8) {
                unsigned byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    // The leftmost pixel ends up in the highest bit, and a 1 prints a dot: black,
                    // six whites, black gives 0x81.
                    byte = (byte << 1) | (p[bit] < UMBRAL_NEGRO ? 1u : 0u);
                }
                r += static_cast<char>(byte);
            }
        }
        r += LF;
        return r;
    } catch (const std::exception& e) {
        diagnostico(std::string("  Logo convert error: ") + e.what());
        return {};
    }
}

}  // namespace koltra
