// Preview of a long receipt: 300 lines of text under a 576 x 400 logo.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "preview/vista.hpp"
#include "render/escpos.hpp"

namespace {

koltra::Bytes recibo_largo() {
    using namespace koltra;
    Bytes b(CMD_INIT);
    b += CMD_CENTER;
    // The explicit length keeps the zero bytes in the header. The height is 0x90 + 0x01 * 256 =
    // 400, and the loops below must write exactly 72 * 400 = 28,800 bytes, or the text after them
    // would be taken as image data.
    b += std::string("\x1d\x76\x30\x00\x48\x00\x90\x01", 8);  // GS v 0, 72 bytes x 400 rows
    // Logo-like: a solid disc beside bars of "lettering", as logos come
    // out of the threshold (large black and white areas, sharp edges).
    for (int y = 0; y < 400; ++y) {
        for (int xb = 0; xb < 72; ++xb) {
            unsigned char byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = xb * 8 + bit;
                const int dx = x - 150, dy = y - 200;
                // Squared distances avoid a root. The disc has radius 140 around (150, 200), so it
                // ends before the bars begin at x = 321.
                const bool disco = dx * dx + dy * dy < 140 * 140;
                const bool letras = x > 320 && x < 560 && (y / 20) % 3 != 0 && (x / 14) % 4 != 0 &&
                                    y > 80 && y < 320;
                // The leftmost dot is the highest bit: x = 9 is bit 1 of byte 1, so 0x40.
                if (disco || letras) byte |= static_cast<unsigned char>(0x80 >> bit);
            }
            b.push_back(static_cast<char>(byte));
        }
    }
    b += LF;
    b += CMD_LEFT;
    for (int i = 0; i < 300; ++i) {
        // One line in ten, 30 in all, is bold and tall. Both modes are switched off again so that
        // they don't carry over to the detail lines.
        if (i % 10 == 0) {
            b += CMD_BOLD_ON;
            b += CMD_SIZE_ALTO;
            b += enc("2  Hamburguesa clásica " + std::to_string(i));
            b += LF;
            b += CMD_SIZE_NORMAL;
            b += CMD_BOLD_OFF;
        } else {
            b += enc("   - Línea de detalle número " + std::to_string(i) + " con tildes: áéíóú ñ");
            b += LF;
        }
    }
    b += pie();
    return b;
}

void BM_VistaPrevia(benchmark::State& state) {
    const koltra::Bytes b = recibo_largo();
    for (auto _ : state) {
        koltra::Vista v = koltra::vista_previa(b);
        benchmark::DoNotOptimize(v.imagen.pixeles.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_VistaPrevia)->Unit(benchmark::kMillisecond);

void BM_VistaPreviaYPng(benchmark::State& state) {
    const koltra::Bytes b = recibo_largo();
    // The process id keeps two runs at once from writing the same file.
    const std::string ruta =
        (std::filesystem::temp_directory_path() / ("bench_vista_" + std::to_string(getpid()) + ".png")).string();
    for (auto _ : state) {
        const koltra::Vista v = koltra::vista_previa(b);
        // Each iteration saves to the same path, so the time includes encoding the PNG and writing
        // it to disk. BM_VistaPrevia has the preview alone.
        benchmark::DoNotOptimize(koltra::guardar_png(v, ruta));
    }
    std::filesystem::remove(ruta);
}
BENCHMARK(BM_VistaPreviaYPng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Done before any benchmark runs, so the time of this call stays out of the measurements.
    koltra::cargar_fuente();
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the program with 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
