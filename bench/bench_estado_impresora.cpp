// What asking the printer for its status costs a receipt: one kitchen ticket
// to a loopback printer that answers DLE EOT, with and without the request
// (connect, [status], send, close, per iteration).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/tcp.hpp"
#include "render/pedido.hpp"
#include "support/impresora_falsa.hpp"

namespace {

namespace fs = std::filesystem;

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Arg: 1 to ask for the status first, 0 to send the receipt straight away.
void BM_ReciboConYSinConsultaDeEstado(benchmark::State& state) {
    const bool consultar = state.range(0) != 0;
    const std::string recibo =
        koltra::html_a_escpos(leer(fs::path(KOLTRA_FIXTURES) / "paginas" / "pedido_mesa.html"), 48);
    koltra::prueba::ImpresoraFalsa impresora;
    for (auto _ : state) {
        auto conexion = koltra::conectar_impresora("127.0.0.1", impresora.puerto());
        if (consultar) conexion->comprobar_estado();
        conexion->escribir(recibo);
        conexion->terminar();
    }
    if (consultar && impresora.conexiones().at(0).consultas.empty()) {
        state.SkipWithError("la impresora no recibió la consulta de estado");
    }
    state.SetLabel(std::to_string(recibo.size()) + " bytes");
}
BENCHMARK(BM_ReciboConYSinConsultaDeEstado)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
