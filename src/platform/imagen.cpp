/*
 * Tells PNG from JPEG by the leading bytes, decodes either into packed RGBA and writes PNG files
 * into strings. Reading the header and decoding the pixels share the same opening helpers, and the
 * decoders check the declared size between those two steps, before the pixel buffer grows. Library
 * failures become Error carrying the library's message; only the header query swallows them and
 * answers with no value. Handles from libpng and TurboJPEG sit in owning types, so a throw midway
 * still releases them.
 */
#include "platform/imagen.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

#include "platform/error.hpp"

namespace koltra {

namespace {

constexpr unsigned char FIRMA_PNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool es_png(std::string_view d) {
    return d.size() >= sizeof FIRMA_PNG && std::memcmp(d.data(), FIRMA_PNG, sizeof FIRMA_PNG) == 0;
}

bool es_jpeg(std::string_view d) {
    // Plain char may be signed, in which case byte 0xff reads as -1 and would never equal 0xff
    // without the casts.
    return d.size() >= 3 && static_cast<unsigned char>(d[0]) == 0xff &&
           static_cast<unsigned char>(d[1]) == 0xd8 && static_cast<unsigned char>(d[2]) == 0xff;
}

// libpng's simplified reader keeps a pointer to its png_image, so the image
// lives on the heap and only the owning pointer moves.
struct LiberarPng {
    // png_image_free releases only what libpng hung on the structure; the structure itself came
    // from new and needs its own delete.
    void operator()(png_image* i) const noexcept {
        png_image_free(i);
        delete i;
    }
};
using LectorPng = std::unique_ptr<png_image, LiberarPng>;

LectorPng abrir_png(std::string_view d) {
    LectorPng img(new png_image{});
    img->version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(img.get(), d.data(), d.size())) {
        throw Error(std::string("PNG: ") + img->message);
    }
    return img;
}

struct LiberarTj {
    void operator()(void* h) const noexcept { tjDestroy(h); }
};
using ManejadorTj = std::unique_ptr<void, LiberarTj>;

ManejadorTj nuevo_descompresor() {
    ManejadorTj h(tjInitDecompress());
    // There is no handle to ask when creation fails, so the error text is requested with null.
    if (!h) throw Error(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
    return h;
}

struct CabeceraJpeg {
    int ancho = 0;
    int alto = 0;
    int espacio = 0;
};

CabeceraJpeg cabecera_jpeg(tjhandle h, std::string_view d) {
    CabeceraJpeg c;
    int submuestreo = 0;
    if (tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(d.data()),
                            static_cast<unsigned long>(d.size()), &c.ancho, &c.alto, &submuestreo,
                            &c.espacio) != 0) {
        throw Error(std::string("JPEG: ") + tjGetErrorStr2(h));
    }
    return c;
}

// Both sides arrive as 64-bit values, so the product of two 32-bit sides cannot overflow.
// 4000x4000 is exactly 16000000 and passes; 4001x4000 is refused. Passing also bounds each side by
// 16000000, which is why decodificar_png can then cast them to int.
void comprobar_tamano(std::uint64_t ancho, std::uint64_t alto) {
    if (ancho == 0 || alto == 0) throw Error("imagen vacía");
    if (ancho * alto > MAX_PIXELES_IMAGEN) {
        throw Error("imagen de " + std::to_string(ancho) + "x" + std::to_string(alto) +
                    " píxeles, más de " + std::to_string(MAX_PIXELES_IMAGEN));
    }
}

// Photoshop writes CMYK JPEGs inverted and marks them with an Adobe APP14
// segment; that is the common case we follow.
bool tiene_marca_adobe(std::string_view d) {
    // Starts after the two-byte start-of-image marker and hops from segment to segment.
    std::size_t i = 2;
    while (i + 4 <= d.size()) {
        if (static_cast<unsigned char>(d[i]) != 0xff) return false;
        const unsigned char marca = static_cast<unsigned char>(d[i + 1]);
        // A marker may be preceded by extra 0xff fill bytes; step over one and look again.
        if (marca == 0xff) {
            ++i;
            continue;
        }
        if (marca == 0xda || marca == 0xd9) return false;  // start of scan / end
        // The big-endian length counts its own two bytes but not the marker. Bytes 00 0E give 14,
        // so the next marker is 16 bytes on; a value under 2 cannot be valid and ends the walk.
        const std::size_t largo = (static_cast<unsigned char>(d[i + 2]) << 8) |
                                  static_cast<unsigned char>(d[i + 3]);
        if (largo < 2) return false;
        // Seven is the length field plus the five letters; i + 9 adds the marker and keeps the
        // comparison inside the data.
        if (marca == 0xee && largo >= 7 && i + 9 <= d.size() &&
            d.substr(i + 4, 5) == "Adobe") {
            return true;
        }
        i += 2 + largo;
    }
    return false;
}

// Cleans up on every exit from codificar_png_bits, including the throw when png was created but
// info was not.
struct EscritorPng {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~EscritorPng() { png_destroy_write_struct(&png, &info); }
};

void anadir_a_texto(png_structp png, png_bytep datos, png_size_t largo) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(datos), largo);
}

// libpng reports errors with longjmp: nothing here has a destructor, the
// buffers belong to the caller.
bool escribir_bits(png_structp png, png_infop info, const ImagenGris& img, png_bytep fila,
                   std::string* salida) {
    // setjmp returns 0 when first called and non-zero when libpng jumps back after an error, so it
    // must come before the writing calls whose failures it catches.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, salida, anadir_a_texto, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.ancho), static_cast<png_uint_32>(img.alto), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rounds up to whole bytes: a row 10 pixels wide takes (10 + 7) / 8 = 2.
    const std::size_t bytes = (static_cast<std::size_t>(img.ancho) + 7) / 8;
    for (int y = 0; y < img.alto; ++y) {
        const std::uint8_t* p = img.fila(y);
        // Bits are only ever set below, so dots of the previous row would remain without this.
        std::memset(fila, 0, bytes);
        for (int x = 0; x < img.ancho; ++x) {
            // The leftmost pixel is the highest bit, and a set bit is white. For x = 10 this sets
            // 0x20 in byte 1.
            if (p[x] >= 128) fila[x / 8] |= static_cast<png_byte>(0x80 >> (x % 8));
        }
        png_write_row(png, fila);
    }
    png_write_end(png, info);
    return true;
}

ImagenRgba decodificar_png(std::string_view d) {
    LectorPng img = abrir_png(d);
    comprobar_tamano(img->width, img->height);
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format as well
    // as the sides.
    img->format = PNG_FORMAT_RGBA;
    // A 16-bit file without gamma information is sRGB like nearly every
    // 16-bit file in the wild, not linear light.
    img->flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    ImagenRgba r;
    r.ancho = static_cast<int>(img->width);
    r.alto = static_cast<int>(img->height);
    r.pixeles.resize(PNG_IMAGE_SIZE(*img));
    if (!png_image_finish_read(img.get(), nullptr, r.pixeles.data(), 0, nullptr)) {
        throw Error(std::string("PNG: ") + img->message);
    }
    return r;
}

ImagenRgba decodificar_jpeg(std::string_view d) {
    ManejadorTj h = nuevo_descompresor();
    const CabeceraJpeg c = cabecera_jpeg(h.get(), d);
    comprobar_tamano(static_cast<std::uint64_t>(c.ancho), static_cast<std::uint64_t>(c.alto));
    // TurboJPEG does not turn CMYK or YCCK into RGB, so these are decoded as CMYK. That also takes
    // four bytes a pixel, so the same buffer is converted in place afterwards.
    const bool cmyk = c.espacio == TJCS_CMYK || c.espacio == TJCS_YCCK;
    ImagenRgba r;
    r.ancho = c.ancho;
    r.alto = c.alto;
    r.pixeles.resize(static_cast<std::size_t>(c.ancho) * static_cast<std::size_t>(c.alto) * 4);
    if (tjDecompress2(h.get(), reinterpret_cast<const unsigned char*>(d.data()),
                      static_cast<unsigned long>(d.size()), r.pixeles.data(), c.ancho, 0, c.alto,
                      cmyk ? TJPF_CMYK : TJPF_RGBA, 0) != 0) {
        const std::string mensaje = tjGetErrorStr2(h.get());
        // Harmless warnings (stray bytes between markers) are common in
        // files from cameras and editors; a truncated file is not: its lower
        // part would print as a grey block.
        if (tjGetErrorCode(h.get()) != TJERR_WARNING ||
            mensaje.find("Premature end") != std::string::npos) {
            throw Error("JPEG: " + mensaje);
        }
    }
    if (cmyk) {
        const bool invertido = tiene_marca_adobe(d);
        for (std::size_t i = 0; i < r.pixeles.size(); i += 4) {
            std::uint8_t* p = &r.pixeles[i];
            // Both k and tinta hold the light left by the ink, 255 meaning none. k is read before
            // p[3] is overwritten with opaque alpha. Adding 127 rounds to nearest: 128 and 128
            // give (16384 + 127) / 255 = 64.
            const unsigned k = invertido ? p[3] : 255u - p[3];  // 255 = no black ink
            for (int c2 = 0; c2 < 3; ++c2) {
                const unsigned tinta = invertido ? p[c2] : 255u - p[c2];
                p[c2] = static_cast<std::uint8_t>((tinta * k + 127) / 255);
            }
            p[3] = 255;
        }
    }
    return r;
}

}  // namespace

// The sides are returned as declared, without the pixel limit, so an oversized image still yields
// a header.
std::optional<CabeceraImagen> leer_cabecera_imagen(std::string_view datos) {
    try {
        if (es_png(datos)) {
            LectorPng img = abrir_png(datos);
            return CabeceraImagen{FormatoImagen::png, static_cast<int>(img->width),
                                  static_cast<int>(img->height)};
        }
        if (es_jpeg(datos)) {
            ManejadorTj h = nuevo_descompresor();
            const CabeceraJpeg c = cabecera_jpeg(h.get(), datos);
            return CabeceraImagen{FormatoImagen::jpeg, c.ancho, c.alto};
        }
    } catch (const Error&) {
    }
    return std::nullopt;
}

// Looks at the header alone: a file with damaged pixel data can pass here and still make
// decodificar_rgba throw. The sign checks come first because a negative side would become huge
// when cast to unsigned.
bool es_imagen_decodificable(std::string_view datos) {
    const auto c = leer_cabecera_imagen(datos);
    return c && c->ancho > 0 && c->alto > 0 &&
           static_cast<std::uint64_t>(c->ancho) * static_cast<std::uint64_t>(c->alto) <=
               MAX_PIXELES_IMAGEN;
}

ImagenRgba decodificar_rgba(std::string_view datos) {
    if (es_png(datos)) return decodificar_png(datos);
    if (es_jpeg(datos)) return decodificar_jpeg(datos);
    throw Error("formato de imagen no reconocido");
}

// Expects ancho * alto bytes in pixeles. The row buffer and the output string are created here,
// outside escribir_bits, so that a jump out of libpng skips no destructor.
std::string codificar_png_bits(const ImagenGris& imagen) {
    if (imagen.vacia() || imagen.ancho <= 0 || imagen.alto <= 0) throw Error("PNG: imagen vacía");
    EscritorPng e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (e.png) e.info = png_create_info_struct(e.png);
    if (!e.png || !e.info) throw Error("PNG: sin memoria");
    std::vector<png_byte> fila((static_cast<std::size_t>(imagen.ancho) + 7) / 8);
    std::string salida;
    if (!escribir_bits(e.png, e.info, imagen, fila.data(), &salida)) throw Error("PNG: no se pudo escribir");
    return salida;
}

std::string codificar_png_rgba(const ImagenRgba& imagen) {
    if (imagen.pixeles.empty() || imagen.ancho <= 0 || imagen.alto <= 0) throw Error("PNG: imagen vacía");
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(imagen.ancho);
    img.height = static_cast<png_uint_32>(imagen.alto);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t largo = 0;
    // With a null destination libpng only reports the size needed in largo; the second call fills
    // a string of that size.
    if (!png_image_write_to_memory(&img, nullptr, &largo, 0, imagen.pixeles.data(), 0, nullptr)) {
        throw Error(std::string("PNG: ") + img.message);
    }
    std::string salida(largo, '\0');
    if (!png_image_write_to_memory(&img, salida.data(), &largo, 0, imagen.pixeles.data(), 0, nullptr)) {
        throw Error(std::string("PNG: ") + img.message);
    }
    // The second call sets largo to the bytes really written.
    salida.resize(largo);
    return salida;
}

}  // namespace koltra
