// `koltra run` under load, as a service runs it, against loopback printers
// and a loopback queue server:
//   1. one answer of 20,000 jobs over 8 printers: every job printed and
//      reported exactly once; peak threads and resident memory of the agent;
//   2. per-job overhead (the agent's own time from the answer that holds the
//      job being received to the job's report being sent, minus the printer's
//      own time) for a 20-line kitchen ticket and for a pre-invoice whose
//      logo is cached;
//   3. SIGTERM with 20,000 jobs pending: time to exit, nothing reported twice.
// Usage: carga_agente [jobs=20000] [rounds=25]. Needs the `koltra` tool built beside it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/impresora_falsa.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;
using koltra::prueba::ImpresoraFalsa;
using koltra::prueba::OpcionesImpresora;
using nlohmann::json;

constexpr int IMPRESORAS = 8;
constexpr const char* RUTA = "/tirillas/api_cola_impresion.php";

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A kitchen ticket page with `items` rows, numbered `n`.
std::string pagina_pedido(long n, int items) {
    std::string p = "<h3>PEDIDO N " + std::to_string(n) +
                    "</h3><p>FECHA: 2026-12-20 &nbsp; HORA: 13:45:09</p>"
                    "<div><strong>MESERO:</strong> Ana<br><strong>MESA:</strong> 12<br></div><table>";
    for (int i = 0; i < items; ++i) {
        p += "<tr class=\"receipt-item-row\"><td><strong>" + std::to_string(1 + i % 3) +
             "</strong></td><td>Plato " + std::to_string(i) + "<br>Sin cebolla</td></tr>";
    }
    return p + "</table>";
}

// When the connection of the request being handled on this thread was
// accepted: for a report, about when the agent sent it, before this server's
// own hand-off to a pool thread and its parsing.
thread_local Reloj::time_point aceptada_en{};

// httplib's pool, with the accept time handed to the thread that serves the
// connection.
class PoolConHora : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> tarea) override {
        pool_.enqueue([t = Reloj::now(), tarea = std::move(tarea)] {
            aceptada_en = t;
            tarea();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_{24};
};

// The print-queue server: the first fetch gets `respuesta`, later ones "[]";
// reports counted per id. Logo requests get the logo.
class Cola {
public:
    // One answer per fetch from `respuestas`, in order; "[]" once they run out.
    Cola(std::vector<std::string> respuestas, std::string logo)
        : Cola(std::string(), std::move(logo)) {
        respuestas_ = std::move(respuestas);
        entregado_ = true;
    }
    Cola(std::string respuesta, std::string logo) : respuesta_(std::move(respuesta)), logo_(std::move(logo)) {
        servidor_.new_task_queue = [] { return new PoolConHora; };
        // Our own answers must not wait on Nagle for the agent's acknowledgement.
        servidor_.set_tcp_nodelay(true);
        servidor_.Get(RUTA, [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("accion") == "actualizar") {
                std::lock_guard<std::mutex> l(m_);
                auto& r = reportes_[req.get_param_value("col_id")];
                ++r.veces;
                // The agent opens a connection per report.
                r.llegada = aceptada_en;
                if (req.get_param_value("estado") != "impreso") ++errores_;
                ++total_;
                res.set_content("{\"ok\":true}", "application/json");
                return;
            }
            auto cuerpo = std::make_shared<std::string>("[]");
            std::vector<std::string> ids;
            {
                std::lock_guard<std::mutex> l(m_);
                if (!entregado_) {
                    entregado_ = true;
                    *cuerpo = std::move(respuesta_);
                } else if (siguiente_ < respuestas_.size()) {
                    *cuerpo = respuestas_[siguiente_++];
                    for (const auto& t : json::parse(*cuerpo)) ids.push_back(t["col_id"].dump());
                }
            }
            // A type this server does not compress: its brotli at the highest
            // quality would put ~10 ms of the server's own time in every answer.
            // The answer counts as received once its last byte is written.
            res.set_content_provider(
                cuerpo->size(), "application/octet-stream",
                [this, cuerpo, ids = std::move(ids)](std::size_t desde, std::size_t largo, httplib::DataSink& sink) {
                    if (!sink.write(cuerpo->data() + desde, largo)) return false;
                    if (desde + largo == cuerpo->size() && !ids.empty()) {
                        const auto ahora = Reloj::now();
                        std::lock_guard<std::mutex> l(m_);
                        for (const auto& id : ids) enviada_[id] = ahora;
                    }
                    return true;
                });
        });
        servidor_.Get(R"(/imgDominio/.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(logo_, "image/png");
        });
        puerto_ = servidor_.bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
    }
    ~Cola() {
        servidor_.stop();
        hilo_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_) + RUTA; }
    long total() const {
        std::lock_guard<std::mutex> l(m_);
        return total_;
    }
    // Ids reported more than once, and ids in [0, n) never reported.
    std::pair<long, long> dobles_y_faltan(long n) const {
        std::lock_guard<std::mutex> l(m_);
        long dobles = 0, faltan = 0;
        for (const auto& [id, r] : reportes_) dobles += r.veces > 1 ? 1 : 0;
        for (long i = 0; i < n; ++i) faltan += reportes_.count(std::to_string(i)) ? 0 : 1;
        return {dobles, faltan};
    }
    std::size_t respuestas_pendientes() const {
        std::lock_guard<std::mutex> l(m_);
        return respuestas_.size() - siguiente_;
    }
    // When the answer holding job `id` was sent, and when its report came.
    std::pair<Reloj::time_point, Reloj::time_point> tiempos(const std::string& id) const {
        std::lock_guard<std::mutex> l(m_);
        return {enviada_.at(id), reportes_.at(id).llegada};
    }
    long errores() const {
        std::lock_guard<std::mutex> l(m_);
        return errores_;
    }

private:
    struct Reporte {
        int veces = 0;
        Reloj::time_point llegada{};
    };
    std::vector<std::string> respuestas_;
    std::size_t siguiente_ = 0;
    std::map<std::string, Reloj::time_point> enviada_;
    httplib::Server servidor_;
    std::thread hilo_;
    int puerto_ = 0;
    mutable std::mutex m_;
    std::string respuesta_;
    std::string logo_;
    bool entregado_ = false;
    std::map<std::string, Reporte> reportes_;
    long total_ = 0;
    long errores_ = 0;
};

struct Estado {
    long hilos = 0;
    long rss_kib = 0;
    long hwm_kib = 0;
};

Estado estado_de(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    Estado e;
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.rfind("Threads:", 0) == 0) e.hilos = std::stol(linea.substr(8));
        if (linea.rfind("VmRSS:", 0) == 0) e.rss_kib = std::stol(linea.substr(6));
        if (linea.rfind("VmHWM:", 0) == 0) e.hwm_kib = std::stol(linea.substr(6));
    }
    return e;
}

// `koltra run` with its settings in `dir`, its output to a file there.
class Agente {
public:
    Agente(const fs::path& dir, const std::string& url) {
        fs::create_directories(dir / "Koltra");
        std::ofstream(dir / "Koltra" / "config.ini", std::ios::binary)
            << "[SERVIDOR]\r\nurl = " << url << "\r\ntoken = k7q2m9x4p1z8w3r5t\r\n\r\n"
            << "[EMPRESA]\r\nempresa_id = 4\r\n\r\n"
            << "[CONFIGURACION]\r\nintervalo = 1\r\nancho_chars = 0\r\nabrir_cajon = 0\r\n\r\n";
        std::vector<std::string> entorno;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("XDG_CONFIG_HOME=", 0) == 0 || v.rfind("HOME=", 0) == 0) continue;
            entorno.push_back(v);
        }
        entorno.push_back("XDG_CONFIG_HOME=" + dir.string());
        entorno.push_back("HOME=" + dir.string());
        std::vector<char*> envp;
        for (auto& v : entorno) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string programa = (fs::path(KOLTRA_BUILD_DIR) / "src" / "koltra").string();
        std::string run = "run";
        char* argv[] = {programa.data(), run.data(), nullptr};
        const std::string salida = (dir / "salida.log").string();
        pid_ = fork();
        if (pid_ == 0) {
            std::FILE* f = std::fopen(salida.c_str(), "w");
            if (f) dup2(fileno(f), 1);
            execve(programa.c_str(), argv, envp.data());
            _exit(127);
        }
        vigia_ = std::thread([this] {
            while (!fin_.load()) {
                const Estado e = estado_de(pid_);
                hilos_max_ = std::max(hilos_max_.load(), e.hilos);
                hwm_ = std::max(hwm_.load(), e.hwm_kib);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~Agente() {
        if (codigo_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fin_.store(true);
        if (vigia_.joinable()) vigia_.join();
    }
    // Seconds from SIGTERM to exit, and the exit code.
    std::pair<double, int> terminar() {
        const auto inicio = Reloj::now();
        kill(pid_, SIGTERM);
        int estado = 0;
        waitpid(pid_, &estado, 0);
        codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
        fin_.store(true);
        vigia_.join();
        return {std::chrono::duration<double>(Reloj::now() - inicio).count(), codigo_};
    }
    long hilos_max() const { return hilos_max_.load(); }
    long hwm_kib() const { return hwm_.load(); }

private:
    pid_t pid_ = -1;
    int codigo_ = -1;
    std::atomic<bool> fin_{false};
    std::atomic<long> hilos_max_{0};
    std::atomic<long> hwm_{0};
    std::thread vigia_;
};

bool esperar(const std::function<bool()>& listo, std::chrono::seconds limite) {
    const auto fin = Reloj::now() + limite;
    while (!listo()) {
        if (Reloj::now() > fin) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

json trabajos(long desde, long n, const std::vector<std::unique_ptr<ImpresoraFalsa>>& impresoras,
              const std::function<std::string(long)>& pagina) {
    json r = json::array();
    for (long i = desde; i < desde + n; ++i) {
        r.push_back({{"col_id", i},
                     {"col_impresora_ip", "127.0.0.1"},
                     {"col_puerto", impresoras[static_cast<std::size_t>(i) % impresoras.size()]->puerto()},
                     {"col_contenido", pagina(i)},
                     {"ancho_papel", 80}});
    }
    return r;
}

// Per job: from the last byte of the answer that held it being written to
// the agent, to the connection of its report being accepted, minus the
// printer's own time (its connection from accept to close). Median over all
// jobs, in ms.
double mediana_ms(const Cola& cola, const std::vector<std::unique_ptr<ImpresoraFalsa>>& ps, long desde,
                  long n) {
    std::map<std::string, std::pair<Reloj::time_point, Reloj::time_point>> conexiones;
    for (const auto& p : ps) {
        for (const auto& c : p->conexiones()) {
            // The order number is in the receipt bytes.
            auto pos = c.bytes.find("PEDIDO N");
            if (pos == std::string::npos) pos = c.bytes.find("Pedido Nro.#");
            if (pos == std::string::npos) continue;
            std::size_t i = pos + 8;
            while (i < c.bytes.size() && !std::isdigit(static_cast<unsigned char>(c.bytes[i]))) ++i;
            std::size_t f = i;
            while (f < c.bytes.size() && std::isdigit(static_cast<unsigned char>(c.bytes[f]))) ++f;
            conexiones[c.bytes.substr(i, f - i)] = {c.aceptada, c.cerrada};
        }
    }
    std::vector<double> v;
    for (long id = desde; id < desde + n; ++id) {
        const auto k = std::to_string(id);
        const auto c = conexiones.find(k);
        if (c == conexiones.end()) continue;
        const auto [enviada, llegada] = cola.tiempos(k);
        v.push_back(std::chrono::duration<double, std::milli>((llegada - enviada) -
                                                              (c->second.second - c->second.first))
                        .count());
    }
    if (v.empty()) return -1;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::vector<std::unique_ptr<ImpresoraFalsa>> impresoras(OpcionesImpresora o = {}) {
    std::vector<std::unique_ptr<ImpresoraFalsa>> r;
    for (int i = 0; i < IMPRESORAS; ++i) r.push_back(std::make_unique<ImpresoraFalsa>(o));
    return r;
}

long conexiones(const std::vector<std::unique_ptr<ImpresoraFalsa>>& ps) {
    long n = 0;
    for (const auto& p : ps) n += static_cast<long>(p->conexiones().size());
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 20000;
    const fs::path base = fs::temp_directory_path() / ("koltra_carga_" + std::to_string(getpid()));
    fs::remove_all(base);
    const std::string logo = leer(fs::path(KOLTRA_FIXTURES) / "paginas" / "logo_tienda.png");
    bool bien = true;

    {
        // 1. The big answer, small tickets (the whole answer must stay under
        // the 32 MB cap on a fetch body).
        auto ps = impresoras();
        const std::string cuerpo =
            trabajos(0, n, ps, [](long i) { return pagina_pedido(i, 3); }).dump();
        Cola cola(cuerpo, logo);
        const auto inicio = Reloj::now();
        Agente agente(base / "uno", cola.url());
        const bool completo = esperar([&] { return cola.total() >= n; }, 600s);
        const double segundos = std::chrono::duration<double>(Reloj::now() - inicio).count();
        std::this_thread::sleep_for(1500ms);  // one more fetch: nothing more may print
        const auto [salida_s, codigo] = agente.terminar();
        const auto [dobles, faltan] = cola.dobles_y_faltan(n);
        std::printf("%ld trabajos, %d impresoras, respuesta de %.1f MB: %s en %.2f s (%.0f trabajos/s)\n", n,
                    IMPRESORAS, static_cast<double>(cuerpo.size()) / 1e6, completo ? "completos" : "INCOMPLETOS",
                    segundos, static_cast<double>(n) / segundos);
        std::printf("  impresos %ld, reportes %ld, ids dobles %ld, sin reporte %ld, errores %ld\n", conexiones(ps),
                    cola.total(), dobles, faltan, cola.errores());
        std::printf("  hilos máx. %ld (≤ 32), RSS máx. %.1f MB (≤ 100), SIGTERM → salida %.2f s, código %d\n",
                    agente.hilos_max(), static_cast<double>(agente.hwm_kib()) / 1024.0, salida_s, codigo);
        bien = bien && completo && conexiones(ps) == n && cola.total() == n && dobles == 0 && faltan == 0 &&
               agente.hilos_max() <= 32 && agente.hwm_kib() <= 100 * 1024 && salida_s <= 30 && codigo == 0;
    }

    // 2. Per-job overhead, one job per printer in each answer (no job waits
    // for another), an answer a second: 20-line kitchen tickets, then
    // pre-invoices whose logo is cached (the first one downloads it).
    const long rondas = argc > 2 ? std::atol(argv[2]) : 25;
    std::string prefactura = leer(fs::path(KOLTRA_FIXTURES) / "paginas" / "prefactura_mesa.html");
    double medianas[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        auto ps = impresoras();
        std::vector<std::string> respuestas;
        for (long r = 0; r < rondas; ++r) {
            respuestas.push_back(trabajos(r * IMPRESORAS, IMPRESORAS, ps, [&](long i) {
                                     if (k == 0) return pagina_pedido(i, 20);
                                     // Each its own order number, to match receipts to jobs.
                                     std::string p = prefactura;
                                     const std::string numero = "Pedido Nro.# 1542";
                                     const auto pos = p.find(numero);
                                     if (pos != std::string::npos) {
                                         p.replace(pos, numero.size(), "Pedido Nro.# " + std::to_string(i));
                                     }
                                     return p;
                                 }).dump());
        }
        Cola cola(respuestas, logo);
        Agente agente(base / (k == 0 ? "pedidos" : "prefacturas"), cola.url());
        const long total = rondas * IMPRESORAS;
        const bool completo = esperar([&] { return cola.total() >= total; }, 600s);
        agente.terminar();
        // The first round warms up (and downloads the logo).
        medianas[k] = mediana_ms(cola, ps, IMPRESORAS, total - IMPRESORAS);
        std::printf("%s: %ld trabajos %s, tiempo propio por trabajo (mediana) %.3f ms\n",
                    k == 0 ? "pedido de 20 líneas" : "prefactura con logo en caché", total,
                    completo ? "completos" : "INCOMPLETOS", medianas[k]);
        bien = bien && completo;
    }
    std::printf("  prefactura / pedido = %.2f (≤ 2)\n", medianas[1] / medianas[0]);
    bien = bien && medianas[0] <= 0.3 && medianas[1] <= 2 * medianas[0];

    {
        // 3. Stop with every job still pending: slow printers.
        auto ps = impresoras({.tiempo_impresion = 50ms});
        const std::string cuerpo =
            trabajos(0, n, ps, [](long i) { return pagina_pedido(i, 3); }).dump();
        Cola cola(cuerpo, logo);
        Agente agente(base / "parada", cola.url());
        esperar([&] { return cola.total() >= 40; }, 60s);
        const auto [salida_s, codigo] = agente.terminar();
        const auto [dobles, faltan] = cola.dobles_y_faltan(0);
        std::printf("SIGTERM con %ld trabajos pendientes: salida en %.2f s (≤ 30), código %d; impresos %ld, "
                    "reportados %ld, ids dobles %ld\n",
                    n, salida_s, codigo, conexiones(ps), cola.total(), dobles);
        bien = bien && salida_s <= 30 && codigo == 0 && dobles == 0 && conexiones(ps) == cola.total();
    }
    fs::remove_all(base);
    std::printf("%s\n", bien ? "OK" : "FUERA DE LOS LÍMITES");
    return bien ? 0 : 1;
}
