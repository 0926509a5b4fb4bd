// How long pages crafted against the renderers' patterns take to render
// (1 MB each), next to ordinary big pages. Every search is bounded (see
// platform/regex.cpp), so each crafted page costs a few milliseconds.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "render/recibo.hpp"
#include "support/paginas_grandes.hpp"

namespace {

using namespace koltra;

// Gives no logo and an empty QR code whatever is asked, so the times are those of searching and
// laying out text, with no image work or network in them.
class SinImagenes : public FuenteImagenes {
public:
    SinImagenes() : FuenteImagenes(salida_diagnostico_stdout()) {}
    std::optional<Bytes> descargar_logo(const std::string&, const std::string&,
                                        std::string_view) override {
        return std::nullopt;
    }
    Bytes qr_a_escpos(const std::string&, int) override { return {}; }
};

// Shared body of all the benchmarks here. The page is taken by reference and lives in the lambda
// that was registered, so it is not copied per iteration.
void renderizar(benchmark::State& estado, const std::string& html) {
    SinImagenes imagenes;
    std::size_t bytes = 0;
    for (auto _ : estado) {
        const Recibo r = renderizar_recibo(html, 42, "", "", "", imagenes);
        bytes = r.bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * html.size()));
    // Size of the last receipt rendered. It tells a page that was fast because little came out of
    // it from one that was really rendered.
    estado.counters["recibo_bytes"] = static_cast<double>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::size_t MEGA = 1024 * 1024;
    // The reference is not const so that each 1 MB page can be moved into its lambda instead of
    // copied.
    for (auto& p : prueba::paginas_patologicas(MEGA)) {
        benchmark::RegisterBenchmark((std::string("patologica/") + p.nombre).c_str(),
                                     [html = std::move(p.html)](benchmark::State& s) {
                                         renderizar(s, html);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
    const struct {
        const char* nombre;
        std::string html;
    } normales[] = {
        {"normal/pedido_500_filas", prueba::pedido_con_filas(500)},
        {"normal/prefactura_500_filas", prueba::prefactura_con_filas(500)},
        {"normal/factura_500_filas", prueba::factura_con_filas(500)},
        {"normal/factura_5000_filas", prueba::factura_con_filas(5000)},
    };
    for (const auto& n : normales) {
        // The init capture gives the benchmark its own copy of the page, independent of the array.
        benchmark::RegisterBenchmark(n.nombre, [html = n.html](benchmark::State& s) {
            renderizar(s, html);
        })->Unit(benchmark::kMillisecond);
    }
    // The benchmarks are registered at run time, from generated pages, so this must come after
    // both loops; anything registered later would not run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
