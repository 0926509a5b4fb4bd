// The agent end to end on loopback: one answer of 200 kitchen tickets for 4
// printers, from the fetch to the last report; and the resident memory of
// an idle `koltra run`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agente.hpp"
#include "support/cola_falsa.hpp"
#include "support/impresora_falsa.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;
using koltra::prueba::ColaFalsa;
using koltra::prueba::ImpresoraFalsa;

// 200 jobs over 4 printers make 50 each. The even split matters, because the counters at the end
// divide by the jobs one printer takes in a row.
constexpr int TRABAJOS = 200;
constexpr int IMPRESORAS = 4;

// Binary mode keeps the page's bytes as they are on disk. A file that can't be opened gives an
// empty string, not an error.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Arg: the printer's own time per receipt in milliseconds (from our last
// byte to its close).
void BM_DosCientosTrabajosCuatroImpresoras(benchmark::State& state) {
    const auto propio = std::chrono::milliseconds(state.range(0));
    const std::string pagina = leer(fs::path(KOLTRA_FIXTURES) / "paginas" / "pedido_mesa.html");
    std::vector<std::unique_ptr<ImpresoraFalsa>> impresoras;
    for (int i = 0; i < IMPRESORAS; ++i) {
        impresoras.push_back(std::make_unique<ImpresoraFalsa>(
            koltra::prueba::OpcionesImpresora{.tiempo_impresion = propio}));
    }
    nlohmann::json respuesta = nlohmann::json::array();
    for (int i = 0; i < TRABAJOS; ++i) {
        // Jobs go round the printers by id: job 5 goes to printer 1, job 7 to printer 3. The whole
        // answer is serialized once, before the loop, so building it is not part of the measured
        // time.
        respuesta.push_back({{"col_id", i},
                             {"col_impresora_ip", "127.0.0.1"},
                             {"col_puerto", impresoras[static_cast<std::size_t>(i % IMPRESORAS)]->puerto()},
                             {"col_contenido", pagina},
                             {"ancho_papel", 80}});
    }
    const std::string cuerpo = respuesta.dump();

    double total_s = 0;
    for (auto _ : state) {
        ColaFalsa cola;
        cola.guion(cuerpo);
        // The thread below captures its own copy of the shared pointer, so the agent stays alive
        // for as long as run() does.
        auto agente = std::make_shared<koltra::Agente>(
            cola.url(), "k7q2m9x4p1z8w3r5t", "1", 3600,
            [](const std::string&, const std::string&) {});
        const auto inicio = Reloj::now();
        std::thread hilo([agente] { agente->run(); });
        // A timeout marks the benchmark as failed but doesn't leave the loop body: the thread must
        // still be stopped and joined, since destroying a joinable std::thread ends the process.
        if (!cola.esperar_reportes(TRABAJOS, 120s)) state.SkipWithError("faltan reportes");
        const auto reportes = cola.reportes();
        auto ultimo = inicio;
        // The end is the latest time stamped on a report, not the moment this thread woke up.
        // Starting from inicio gives 0 s when there are no reports.
        for (const auto& r : reportes) ultimo = std::max(ultimo, r.cuando);
        const double s = std::chrono::duration<double>(ultimo - inicio).count();
        state.SetIterationTime(s);
        total_s += s;
        // stop() comes before join(), which would otherwise wait on a run() nobody told to end.
        // All of this comes after the iteration time is set, so shutdown is not counted.
        agente->stop();
        hilo.join();
        agente->esperar(Reloj::now() + 60s);
    }
    // Each printer takes its jobs one after another: 50 in a row.
    const double seguidos = static_cast<double>(TRABAJOS) / IMPRESORAS;
    const double media_s = total_s / static_cast<double>(state.iterations());
    const double propio_s = std::chrono::duration<double>(propio).count();
    // What is left per job once the printer's own time is taken off. With 5 ms per receipt and a
    // mean of 0.300 s: (0.300 - 50 * 0.005) / 50 * 1000 = 1 ms.
    state.counters["ms_por_trabajo_sobre_la_impresora"] =
        (media_s - seguidos * propio_s) / seguidos * 1000.0;
    state.counters["ms_hasta_el_ultimo_reporte"] = media_s * 1000.0;
}
BENCHMARK(BM_DosCientosTrabajosCuatroImpresoras)
    ->Arg(0)
    ->Arg(5)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Looks for the line that starts with "VmRSS:", drops those 6 characters and lets stol skip the
// blanks and stop at the unit. Returns -1 when there is no such line, as when the process is gone.
long rss_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.rfind("VmRSS:", 0) == 0) return std::stol(linea.substr(6));
    }
    return -1;
}

// `koltra run` polling an empty queue every second; RSS after a few fetches.
void memoria_en_reposo() {
    const fs::path herramienta = fs::path(KOLTRA_BUILD_DIR) / "src" / "koltra";
    if (!fs::exists(herramienta)) {
        std::cout << "koltra run en reposo: no se encontró " << herramienta << "\n";
        return;
    }
    ColaFalsa cola;
    const fs::path dir = fs::temp_directory_path() / ("koltra_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "Koltra");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child that reads it exists.
    std::ofstream(dir / "Koltra" / "config.ini", std::ios::binary)
        << "[SERVIDOR]\r\nurl = " << cola.url() << "\r\ntoken = k7q2m9x4p1z8w3r5t\r\n\r\n"
        << "[EMPRESA]\r\nempresa_id = 1\r\n\r\n[CONFIGURACION]\r\nintervalo = 1\r\n"
        << "ancho_chars = 0\r\nabrir_cajon = 0\r\n\r\n";

    // The child gets just these two variables, which keeps the user's own settings out of the
    // measurement. argv and envp point into these strings, so they must outlive the execve call.
    std::string xdg = "XDG_CONFIG_HOME=" + dir.string(), home = "HOME=" + dir.string();
    std::string programa = herramienta.string(), run = "run";
    char* argv[] = {programa.data(), run.data(), nullptr};
    char* envp[] = {xdg.data(), home.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        const int nulo = open("/dev/null", O_WRONLY);
        dup2(nulo, 1);
        execve(programa.c_str(), argv, envp);
        // Reached only if execve fails. _exit leaves without running the exit handlers or flushing
        // the stdio buffers copied from the parent.
        _exit(127);
    }
    cola.esperar_obtenciones(4, 20s);
    std::this_thread::sleep_for(500ms);
    const long kib = rss_kib(pid);
    kill(pid, SIGTERM);
    int estado = 0;
    // The memory has been read by now, as it must be while the process lives. Waiting here also
    // means the folder is removed only after its user has exited.
    waitpid(pid, &estado, 0);
    fs::remove_all(dir);
    std::cout << "koltra run en reposo tras " << cola.obtenciones() << " consultas: VmRSS "
              << kib << " KiB (" << static_cast<double>(kib) / 1024.0 << " MiB)\n";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    memoria_en_reposo();
    return 0;
}
