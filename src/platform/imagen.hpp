#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koltra {

// Decoded images larger than this are refused before any pixel buffer is
// allocated: a hostile header must not exhaust memory. A receipt image is at
// most 576 dots wide; 16 megapixels is far beyond any sensible source.
inline constexpr std::uint64_t MAX_PIXELES_IMAGEN = 16'000'000;

enum class FormatoImagen { png, jpeg };

struct CabeceraImagen {
    FormatoImagen formato;
    int ancho = 0;
    int alto = 0;
};

// 8-bit RGBA, rows top to bottom, 4 bytes per pixel, alpha not premultiplied.
struct ImagenRgba {
    int ancho = 0;
    int alto = 0;
    std::vector<std::uint8_t> pixeles;
};

// 8-bit grey, one byte a pixel (0 black, 255 white), rows top to bottom.
struct ImagenGris {
    int ancho = 0;
    int alto = 0;
    std::vector<std::uint8_t> pixeles;

    bool vacia() const { return pixeles.empty(); }
    std::uint8_t* fila(int y) { return pixeles.data() + static_cast<std::size_t>(y) * ancho; }
    const std::uint8_t* fila(int y) const {
        return pixeles.data() + static_cast<std::size_t>(y) * ancho;
    }
    std::uint8_t en(int x, int y) const { return fila(y)[x]; }
};

// Reads only the header (PNG up to its first image data, JPEG up to its
// first scan). None when the bytes are not a PNG or JPEG file whose header
// decodes. Never throws.
std::optional<CabeceraImagen> leer_cabecera_imagen(std::string_view datos);

// True when the header decodes and the image is within MAX_PIXELES_IMAGEN.
bool es_imagen_decodificable(std::string_view datos);

// PNG (every colour type and bit depth, interlaced, tRNS) or JPEG
// (baseline, progressive, greyscale, CMYK/YCCK) to 8-bit RGBA. Throws Error
// with a readable description on anything else, on truncated or corrupt
// data and on images over MAX_PIXELES_IMAGEN.
ImagenRgba decodificar_rgba(std::string_view datos);

// PNG files. The grey one is written one bit a pixel (under 128 black),
// which loses nothing for a printer's dots and is several times smaller and
// faster than grey. Throw Error when libpng fails or the image is empty.
std::string codificar_png_bits(const ImagenGris& imagen);
std::string codificar_png_rgba(const ImagenRgba& imagen);

}  // namespace koltra
