// Kitchen ticket rendering and the text helpers it leans on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "render/escpos.hpp"
#include "render/pedido.hpp"
#include "render/tipo.hpp"
#include "texto/texto.hpp"

namespace {

// An order page like the server's, with `items` rows of both layouts.
std::string pagina_pedido(int items) {
    // Some literals are split in two, as in "\xA9" "e", because a hex escape swallows every hex
    // digit after it: unsplit, the letters a to f would become part of the escape. Keep the split
    // when editing these texts.
    static const char* const PLATOS[] = {
        "Hamburguesa cl\xC3\xA1sica<br>Sin cebolla - Extra queso - T\xC3\xA9rmino medio",
        "Limonada de coco<br><small>Poco hielo</small>",
        "\n      Bandeja paisa\n      <br>Sin chicharr\xC3\xB3n<br>Arepa aparte\n    ",
        "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e",
    };
    static const char* const HELADOS[] = {
        "<strong>Helado (fresa-mora-)</strong><br>Para llevar",
        "<strong>Copa tropical\n    (mango - maracuy\xC3\xA1 - pi\xC3\xB1" "a)</strong><br>Sin crema<br>Con arequipe",
        "<strong>Malteada de vainilla</strong>",
    };
    std::string p =
        "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>Pedido</title>\n"
        "<style>body { font-family: monospace; width: 72mm; } td { vertical-align: top; }</style>\n"
        "</head>\n<body>\n<div class=\"receipt\">\n  <h3>PEDIDO N\xC2\xB0 1842</h3>\n"
        "  <p>FECHA: 2026-12-20 &nbsp; HORA: 13:45:09</p>\n"
        "  <div>\n    <strong>MESERO:</strong> Mar\xC3\xAD" "a Jos\xC3\xA9 Pe\xC3\xB1" "a<br>\n"
        "    <strong>ZONA:</strong> Terraza<br>\n    <strong>MESA:</strong> 12<br>\n  </div>\n"
        "  <table width=\"100%\">\n    <thead><tr><th>CANT</th><th>DESCRIPCI\xC3\x93N</th></tr></thead>\n"
        "    <tbody>\n";
    // Quantities cycle through 1 to 4. Rows 2, 5, 8 and so on use the "border-bottom" layout and
    // the others the "receipt-item-row" one, so a third of a long page takes the second path.
    for (int i = 0; i < items; ++i) {
        const std::string cantidad = std::to_string(1 + i % 4);
        if (i % 3 == 2) {
            p += "      <tr class=\"border-bottom\">\n        <td><strong>" + cantidad +
                 "</strong></td>\n        <td style=\"padding-left: 4px\">" + HELADOS[i % 3] + "</td>\n      </tr>\n";
        } else {
            p += "      <tr class=\"receipt-item-row\">\n        <td><strong>" + cantidad +
                 "</strong></td>\n        <td class=\"item-desc\">" + PLATOS[i % 4] + "</td>\n      </tr>\n";
        }
    }
    p += "    </tbody>\n  </table>\n  <pre>\n    <h2>Cliente al\xC3\xA9rgico al man\xC3\xAD</h2>\n  </pre>\n"
         "</div>\n</body>\n</html>\n";
    return p;
}

// The same page as a system that sends decomposed text writes it: every
// accented letter as its base letter and a combining mark.
std::string descompuesta(std::string p) {
    // Each pair is a precomposed letter and its base letter followed by a combining mark. Letters
    // and signs not listed, such as the degree sign in the heading, stay as they are, so a new
    // accented letter in the page needs its pair here.
    static const std::pair<const char*, const char*> LETRAS[] = {
        {"\xC3\xA1", "a\xCC\x81"}, {"\xC3\xA9", "e\xCC\x81"}, {"\xC3\xAD", "i\xCC\x81"},
        {"\xC3\xB3", "o\xCC\x81"}, {"\xC3\xB1", "n\xCC\x83"}, {"\xC3\xA8", "e\xCC\x80"},
        {"\xC3\xBB", "u\xCC\x82"}, {"\xC3\x93", "O\xCC\x81"},
    };
    for (const auto& [compuesta, partida] : LETRAS) {
        const std::string a = compuesta, b = partida;
        // The search resumes after the text just inserted, so nothing is scanned twice. Each
        // replacement makes the page one byte longer: C3 A1 becomes 61 CC 81.
        for (std::size_t i = p.find(a); i != std::string::npos; i = p.find(a, i + b.size())) p.replace(i, a.size(), b);
    }
    return p;
}

// With --benchmark_repetitions, the fastest run is the one least disturbed
// by other work on a shared machine.
double minimo(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// The text mixes UTF-8 sequences of every length: ASCII, two-byte accented letters, a three-byte
// dash and a four-byte emoji.
void BM_enc(benchmark::State& state) {
    const std::string texto = "2  Hamburguesa cl\xC3\xA1sica con pi\xC3\xB1" "a \xE2\x80\x94 T\xC3\xA9rmino medio \xF0\x9F\x8D\x94\n";
    for (auto _ : state) benchmark::DoNotOptimize(koltra::enc(texto));
    // The rate is in bytes of UTF-8 input, not of encoded output.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto.size()));
}
// The extra statistic shows up only when the benchmark is run with repetitions.
BENCHMARK(BM_enc)->ComputeStatistics("min", minimo);

// Much the same line with combining marks, but without the emoji, so its time is not an exact
// like-for-like match with BM_enc.
void BM_enc_descompuesto(benchmark::State& state) {
    const std::string texto = "2  Hamburguesa cla\xCC\x81sica con pin\xCC\x83" "a \xE2\x80\x94 Te\xCC\x81rmino medio\n";
    for (auto _ : state) benchmark::DoNotOptimize(koltra::enc(texto));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto.size()));
}
BENCHMARK(BM_enc_descompuesto)->ComputeStatistics("min", minimo);

// A cell with all that the page layouts bring along: line breaks, indentation, tags and an entity.
void BM_limpiar(benchmark::State& state) {
    const std::string celda =
        "\n      Bandeja paisa\n      <br>Sin chicharr\xC3\xB3n - <small>Arepa aparte</small>&nbsp;\n    ";
    for (auto _ : state) benchmark::DoNotOptimize(koltra::limpiar(celda));
}
BENCHMARK(BM_limpiar)->ComputeStatistics("min", minimo);

// The other end of the scale: no tags, entities or surplus blanks, so this is what limpiar costs
// when there is nothing to remove.
void BM_limpiar_sin_marcas(benchmark::State& state) {
    const std::string celda = "Limonada de coco";
    for (auto _ : state) benchmark::DoNotOptimize(koltra::limpiar(celda));
}
BENCHMARK(BM_limpiar_sin_marcas)->ComputeStatistics("min", minimo);

// Runs on every fetch body before it is parsed.
void BM_utf8_valido(benchmark::State& state) {
    // Built before the loop, as in the benchmarks below, so that page generation is never timed.
    const std::string pagina = pagina_pedido(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(koltra::utf8_valido(pagina));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pagina.size()));
}
BENCHMARK(BM_utf8_valido)->Arg(20)->ComputeStatistics("min", minimo);

void BM_tipo_de_recibo(benchmark::State& state) {
    const std::string pagina = pagina_pedido(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(koltra::tipo_de_recibo(pagina));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pagina.size()));
}
// Three sizes show how the time to tell the receipt type grows with the length of the page.
BENCHMARK(BM_tipo_de_recibo)->Arg(5)->Arg(20)->Arg(100)->ComputeStatistics("min", minimo);

// The whole path from page to printer bytes; the benchmarks above time single pieces of work on
// their own.
void BM_html_a_escpos(benchmark::State& state) {
    const std::string pagina = pagina_pedido(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(koltra::html_a_escpos(pagina, 42));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pagina.size()));
}
BENCHMARK(BM_html_a_escpos)->Arg(5)->Arg(20)->Arg(100)->ComputeStatistics("min", minimo);

void BM_html_a_escpos_descompuesto(benchmark::State& state) {
    // This page is longer than the one BM_html_a_escpos gets for the same number of rows. Compare
    // the times of the two, since their byte rates have different bases.
    const std::string pagina = descompuesta(pagina_pedido(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(koltra::html_a_escpos(pagina, 42));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pagina.size()));
}
BENCHMARK(BM_html_a_escpos_descompuesto)->Arg(20)->Arg(100)->ComputeStatistics("min", minimo);

void BM_html_a_escpos_ascii(benchmark::State& state) {
    std::string pagina = pagina_pedido(static_cast<int>(state.range(0)));
    for (char& c : pagina) {
        // The cast is needed where char is signed: 0xC3 would be negative there and never reach
        // 0x80. Replacing byte by byte keeps the page's length, as a two-byte letter becomes "xx",
        // so the difference from BM_html_a_escpos is down to the non-ASCII text.
        if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
    }
    for (auto _ : state) benchmark::DoNotOptimize(koltra::html_a_escpos(pagina, 42));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pagina.size()));
}
BENCHMARK(BM_html_a_escpos_ascii)->Arg(20)->ComputeStatistics("min", minimo);

}  // namespace

BENCHMARK_MAIN();
