/*
 * Turns raw samples into finished PNG and JPEG byte strings for the image tests, without touching
 * the disk. The PNG helpers end in png_crudo, which checks the row size and passes plain pointers
 * to escribir_png, where libpng appends its output to the caller's string. A codec failure comes
 * out as an exception. The diagnostic capture shares its lines between copies under a mutex; the
 * CRC and the file reader stand alone.
 */
#include "support/imagenes_prueba.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace koltra::prueba {

namespace {

void escribir_en_cadena(png_structp png, png_bytep datos, png_size_t largo) {
    auto* destino = static_cast<std::string*>(png_get_io_ptr(png));
    destino->append(reinterpret_cast<const char*>(datos), largo);
}

// Given instead of null, because libpng would then use its own flush, which treats the I/O pointer
// as a FILE*.
void sin_vaciar(png_structp) {}

int canales(int tipo_color) {
    switch (tipo_color) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;  // palette
    }
}

// Plain C body: no C++ object may live across setjmp/longjmp.
bool escribir_png(std::string* salida, int ancho, int alto, int tipo_color, int bits,
                  const std::uint8_t* filas, std::size_t bytes_fila, bool entrelazado,
                  const std::uint8_t* paleta, int colores, const std::uint8_t* trns, int largo_trns) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in a later call jumps back here, so the structs are released and the caller
    // gets false.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, salida, &escribir_en_cadena, &sin_vaciar);
    png_set_IHDR(png, info, static_cast<png_uint_32>(ancho), static_cast<png_uint_32>(alto), bits,
                 tipo_color, entrelazado ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    if (tipo_color == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < colores; ++i) {
            pal[i].red = paleta[3 * i];
            pal[i].green = paleta[3 * i + 1];
            pal[i].blue = paleta[3 * i + 2];
        }
        png_set_PLTE(png, info, pal, colores);
    }
    if (largo_trns > 0) {
        if (tipo_color == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, trns, largo_trns, nullptr);
        } else {
            // Without a palette, trns names one transparent colour as big-endian 16-bit samples:
            // bytes 1 and 44 give 1 * 256 + 44 = 300.
            png_color_16 c{};
            if (tipo_color == PNG_COLOR_TYPE_GRAY) {
                c.gray = static_cast<png_uint_16>((trns[0] << 8) | trns[1]);
            } else {
                c.red = static_cast<png_uint_16>((trns[0] << 8) | trns[1]);
                c.green = static_cast<png_uint_16>((trns[2] << 8) | trns[3]);
                c.blue = static_cast<png_uint_16>((trns[4] << 8) | trns[5]);
            }
            png_set_tRNS(png, info, nullptr, 0, &c);
        }
    }
    png_write_info(png, info);
    // Adam7 takes seven passes; libpng wants all the full rows again in each one and picks out the
    // pixels of that pass.
    const int pasadas = entrelazado ? png_set_interlace_handling(png) : 1;
    for (int p = 0; p < pasadas; ++p) {
        for (int y = 0; y < alto; ++y) {
            png_write_row(png, const_cast<png_bytep>(filas + static_cast<std::size_t>(y) * bytes_fila));
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string png_crudo(int ancho, int alto, int tipo_color, int bits,
                      const std::vector<std::uint8_t>& filas, bool entrelazado,
                      const std::vector<std::uint8_t>& paleta, const std::vector<std::uint8_t>& trns) {
    // Rows are packed and rounded up to whole bytes: 10 grey pixels of 1 bit give (10 + 7) / 8 = 2
    // bytes.
    const std::size_t bytes_fila =
        (static_cast<std::size_t>(ancho) * canales(tipo_color) * bits + 7) / 8;
    // escribir_png walks alto rows of this length through a bare pointer, so a short vector has to
    // be refused here.
    if (filas.size() != bytes_fila * static_cast<std::size_t>(alto)) {
        throw std::invalid_argument("png_crudo: tamaño de filas incorrecto");
    }
    std::string salida;
    if (!escribir_png(&salida, ancho, alto, tipo_color, bits, filas.data(), bytes_fila, entrelazado,
                      paleta.data(), static_cast<int>(paleta.size() / 3), trns.data(),
                      static_cast<int>(trns.size()))) {
        throw std::runtime_error("png_crudo: libpng falló");
    }
    return salida;
}

std::string png_rgba(int ancho, int alto, const std::vector<std::uint8_t>& rgba) {
    return png_crudo(ancho, alto, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
}

std::string jpeg_de(int ancho, int alto, const std::vector<std::uint8_t>& pixeles, bool gris,
                    bool progresivo, int calidad) {
    tjhandle h = tjInitCompress();
    if (!h) throw std::runtime_error("jpeg_de: tjInitCompress");
    // Starting from null lets TurboJPEG allocate the output, hence tjFree. The result is kept in r
    // so that the buffer and the handle are released before the throw.
    unsigned char* buf = nullptr;
    unsigned long largo = 0;
    const int r = tjCompress2(h, pixeles.data(), ancho, 0, alto, gris ? TJPF_GRAY : TJPF_RGB, &buf,
                              &largo, gris ? TJSAMP_GRAY : TJSAMP_420, calidad,
                              progresivo ? TJFLAG_PROGRESSIVE : 0);
    std::string salida;
    if (r == 0) salida.assign(reinterpret_cast<const char*>(buf), largo);
    tjFree(buf);
    tjDestroy(h);
    if (r != 0) throw std::runtime_error("jpeg_de: tjCompress2");
    return salida;
}

std::vector<std::uint8_t> rgba_liso(int ancho, int alto, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> v;
    v.reserve(static_cast<std::size_t>(ancho) * alto * 4);
    for (int i = 0; i < ancho * alto; ++i) v.insert(v.end(), {r, g, b, a});
    return v;
}

std::string png_ruido(int ancho, int alto, unsigned semilla) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(ancho) * alto * 3);
    // The added 1 makes seed 0 start at 1, since xorshift cannot leave 0. Equal seeds give equal
    // images.
    std::uint32_t x = semilla * 2654435761u + 1u;
    for (auto& v : rgb) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return png_crudo(ancho, alto, PNG_COLOR_TYPE_RGB, 8, rgb);
}

// The sink holds its own share of the lines, so it can outlive this object. It copies each line
// because a view does not own its text.
CapturaDiagnosticos::CapturaDiagnosticos()
    : lineas_(std::make_shared<Lineas>()),
      salida_([l = lineas_](std::string_view linea) {
          std::lock_guard<std::mutex> g(l->mutex);
          l->lineas.emplace_back(linea);
      }) {}

std::vector<std::string> CapturaDiagnosticos::lineas() const {
    std::lock_guard<std::mutex> g(lineas_->mutex);
    return lineas_->lineas;
}

void CapturaDiagnosticos::olvidar() {
    std::lock_guard<std::mutex> g(lineas_->mutex);
    lineas_->lineas.clear();
}

// Goes bit by bit without a table: 0 - (c & 1) is all ones when the low bit is set and zero
// otherwise, so the polynomial is mixed in only for a set bit. Empty input gives 0.
std::uint32_t crc32_png(const std::uint8_t* datos, std::size_t largo) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < largo; ++i) {
        c ^= datos[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// Unlike the overload for filesystem paths, this one throws when the file cannot be opened. Binary
// mode keeps line endings as they are on Windows.
std::string leer_archivo(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) throw std::runtime_error("no se pudo leer " + ruta);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace koltra::prueba
