// Launches the desktop program (offscreen) against a loopback queue and
// reports the time from launch to its first fetch and its resident memory
// while idle with the service running.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/configuracion.hpp"
#include "support/servidor_http.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// Same lookup for another process; the 6 skips "VmRSS:". Gives -1 once the process has exited, so
// it must be read while the program is still running.
long rss_kib(pid_t pid) {
    std::ifstream estado("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(estado, linea)) {
        if (linea.rfind("VmRSS:", 0) == 0) return std::strtol(linea.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct Medida {
    double arranque_ms;
    long rss_kib;
};

// Each call uses its own server, directory tree and process, so no run starts from files left by
// an earlier one.
Medida medir(const std::string& programa, int espera_s) {
    koltra::prueba::ServidorHttp servidor;
    // An empty job list keeps the agent idle after each fetch, with nothing to print.
    servidor.responder("/tirillas/api_cola_impresion.php",
                       koltra::prueba::RespuestaGuion{200, "[]", "application/json"});
    std::random_device azar;
    const fs::path raiz = fs::temp_directory_path() / ("koltra-bench-" + std::to_string(azar()));
    const std::string appdata = (raiz / "usuario").string();
    // Only APPDATA is answered, so the paths are worked out from the temporary tree and not from
    // the real user's environment.
    const koltra::Ubicaciones u = koltra::calcular_ubicaciones(
        raiz, [&](const char* n) -> std::optional<std::string> {
            if (std::string_view(n) == "APPDATA") return appdata;
            return std::nullopt;
        });
    koltra::preparar_ubicaciones(u);
    koltra::guardar_config(u, servidor.url("/tirillas/api_cola_impresion.php"), "t", "1", "3");

    // This is the child's whole environment; nothing is inherited. APPDATA must be the same path
    // used above, or the program would not look where the configuration was just saved.
    std::vector<std::string> entorno_texto = {"APPDATA=" + appdata, "QT_QPA_PLATFORM=offscreen",
                                              "HOME=" + raiz.string()};
    // Holds pointers into entorno_texto, which must not change until the spawn. The closing null
    // marks the end of the list.
    std::vector<char*> entorno;
    for (auto& e : entorno_texto) entorno.push_back(e.data());
    entorno.push_back(nullptr);
    std::string copia = programa;
    char* argv[] = {copia.data(), nullptr};

    const auto inicio = Reloj::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, entorno.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    // Polls every millisecond, which bounds the precision of the result. After 20 s it stops
    // waiting, and the run is recorded with about 20000 ms.
    while (servidor.cuantas("/tirillas/api_cola_impresion.php") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Reloj::now() - inicio > std::chrono::seconds(20)) break;
    }
    const double arranque =
        std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
    // Lets the start-up work settle so that the memory read is the idle figure.
    std::this_thread::sleep_for(std::chrono::seconds(espera_s));
    const long rss = rss_kib(pid);
    ::kill(pid, SIGTERM);
    // The child is reaped before its directory is removed, so it cannot still be using those
    // files.
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    fs::remove_all(raiz);
    return {arranque, rss};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string programa = argc > 1 ? argv[1] : KOLTRA_BUILD_DIR "/src/koltra-agente";
    if (!fs::exists(programa)) {
        std::fprintf(stderr, "no existe %s\n", programa.c_str());
        return 1;
    }
    std::vector<Medida> medidas;
    // An odd number of runs leaves one exactly in the middle: index 5 / 2 = 2, the third fastest.
    for (int i = 0; i < 5; ++i) medidas.push_back(medir(programa, 4));
    // Sorted by start time alone, so the memory printed with the median is that of the same run,
    // not the median memory.
    std::sort(medidas.begin(), medidas.end(),
              [](const Medida& a, const Medida& b) { return a.arranque_ms < b.arranque_ms; });
    for (const Medida& m : medidas) {
        std::printf("arranque hasta la primera consulta: %7.1f ms   residente en reposo: %6.1f MiB\n",
                    m.arranque_ms, static_cast<double>(m.rss_kib) / 1024.0);
    }
    const Medida& mediana = medidas[medidas.size() / 2];
    std::printf("mediana: %.1f ms, %.1f MiB (auto start is scheduled 600 ms after the window)\n",
                mediana.arranque_ms, static_cast<double>(mediana.rss_kib) / 1024.0);
    return 0;
}
