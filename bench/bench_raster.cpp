// logo_a_escpos on typical and large logos, at 576 dots.
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/imagen.hpp"
#include "render/diagnostico.hpp"
#include "render/raster.hpp"

namespace {

// A logo-like picture: a dark disc with a soft edge and some text-like bars
// on a transparent (or white) background.
std::vector<std::uint8_t> dibujo(int w, int h, bool alfa) {
    // Four bytes per pixel, rows packed without padding. The cast comes first so that the product
    // is computed in size_t and not in int.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    const double cx = w / 2.0, cy = h / 2.0, radio = std::min(w, h) * 0.35;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            const double d = std::hypot(x - cx, y - cy);
            // Coverage is 1 up to the radius and falls to 0 over the next pixel. For 200 x 100 the
            // radius is 35, so a pixel at distance 35.5 gets 0.5.
            const double cubre = std::clamp(radio - d + 1.0, 0.0, 1.0);
            // Bars in the band from 80% to 90% of the height: 7 blank columns, then 14 inked ones,
            // repeated.
            const bool barra = (y > h * 0.8 && y < h * 0.9 && (x / 7) % 3 != 0);
            const double tinta = barra ? 1.0 : cubre;
            p[0] = static_cast<std::uint8_t>(30 + x % 50);
            p[1] = static_cast<std::uint8_t>(60 + y % 70);
            p[2] = 140;
            if (alfa) {
                // With alpha, the ink goes into the transparency and the colour stays unmixed.
                p[3] = static_cast<std::uint8_t>(std::lround(tinta * 255));
            } else {
                for (int c = 0; c < 3; ++c) {
                    // Without alpha, the colour is mixed with white by hand: 140 at half ink gives
                    // 255 - 0.5 * 115 = 197.5, rounded to 198.
                    p[c] = static_cast<std::uint8_t>(std::lround(255 - tinta * (255 - p[c])));
                }
                p[3] = 255;
            }
        }
    }
    return px;
}

std::string png_de(int w, int h, bool alfa) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGBA;
    const auto px = dibujo(w, h, alfa);
    png_alloc_size_t largo = 0;
    // Called with no buffer, libpng only works out the size needed; the second call writes into a
    // string of that size.
    if (!png_image_write_to_memory(&img, nullptr, &largo, 0, px.data(), 0, nullptr)) {
        throw std::runtime_error("png");
    }
    std::string r(largo, '\0');
    if (!png_image_write_to_memory(&img, r.data(), &largo, 0, px.data(), 0, nullptr)) {
        throw std::runtime_error("png");
    }
    // The second call sets largo to the bytes really written, so the string is cut to that.
    r.resize(largo);
    return r;
}

std::string jpeg_de(int w, int h) {
    const auto px = dibujo(w, h, false);
    tjhandle t = tjInitCompress();
    // Starting from null lets TurboJPEG allocate the buffer, which is why tjFree releases it,
    // after the bytes are copied out.
    unsigned char* buf = nullptr;
    unsigned long largo = 0;
    if (tjCompress2(t, px.data(), w, 0, h, TJPF_RGBA, &buf, &largo, TJSAMP_420, 90, 0) != 0) {
        throw std::runtime_error("jpeg");
    }
    std::string r(reinterpret_cast<const char*>(buf), largo);
    tjFree(buf);
    tjDestroy(t);
    return r;
}

void convertir(benchmark::State& estado, const std::string& archivo) {
    const koltra::SalidaDiagnostico diagnosticos = koltra::salida_diagnostico_stderr();
    for (auto _ : estado) {
        const koltra::Bytes r = koltra::logo_a_escpos(archivo, 46, diagnosticos);
        if (r.empty()) {
            // An empty result means the conversion failed. SkipWithError doesn't end the loop by
            // itself, hence the break.
            estado.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(r.data());
    }
    estado.counters["bytes_archivo"] = static_cast<double>(archivo.size());
}

void BM_Png200x100(benchmark::State& s) {
    // The library calls this function several times while it settles on an iteration count; being
    // static, the file is encoded only once.
    static const std::string f = png_de(200, 100, true);
    convertir(s, f);
}
void BM_Png1000x1000Alfa(benchmark::State& s) {
    static const std::string f = png_de(1000, 1000, true);
    convertir(s, f);
}
void BM_Jpeg3000x2000(benchmark::State& s) {
    static const std::string f = jpeg_de(3000, 2000);
    convertir(s, f);
}

// The decoder's share of the 1000 x 1000 conversion (libpng and zlib).
void BM_SoloDecodificarPng1000x1000Alfa(benchmark::State& s) {
    // The same picture as in BM_Png1000x1000Alfa, so that time minus this one is roughly what the
    // conversion adds after decoding.
    static const std::string f = png_de(1000, 1000, true);
    for (auto _ : s) {
        const koltra::ImagenRgba img = koltra::decodificar_rgba(f);
        benchmark::DoNotOptimize(img.pixeles.data());
    }
}

BENCHMARK(BM_Png200x100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png1000x1000Alfa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg3000x2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoloDecodificarPng1000x1000Alfa)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
