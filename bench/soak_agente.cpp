// Soak run of the agent (not part of the test suite): the agent polls a
// loopback queue every second; each answer brings a fresh batch of kitchen
// tickets, pre-invoices and invoices (with a logo) for several printers.
// Checks that every job is printed once and reported once, that resident
// memory stays flat once warm and that the thread count returns to idle.
//   soak_agente [SECONDS=180] [JOBS_PER_FETCH=40] [PRINTERS=4]
// Exit status 0 when every check holds.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agente.hpp"
#include "support/agente_prueba.hpp"
#include "support/imagenes_prueba.hpp"
#include "render/diagnostico.hpp"
#include "render/imagenes.hpp"

namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;
using nlohmann::json;

// Returns the number after the given field name in this process's status table, or -1 if no line
// starts with it. The colon is part of the match so that a longer field name sharing the prefix is
// not taken. std::stol skips the padding and stops at the unit: "VmRSS:   1234 kB" gives 1234.
long leer_status(const char* clave) {
    std::ifstream f("/proc/self/status");
    std::string linea;
    const std::string k = std::string(clave) + ":";
    while (std::getline(f, linea)) {
        if (linea.rfind(k, 0) == 0) return std::stol(linea.substr(k.size()));
    }
    return -1;
}
long rss_kib() { return leer_status("VmRSS"); }
long hilos() { return leer_status("Threads"); }

// A printer that keeps nothing but one counter per job id found in the
// receipt, so its own memory does not grow with the run.
class ImpresoraContadora {
public:
    // Binding to port 0 lets the kernel pick a free port, which is why getsockname has to read it
    // back before puerto() means anything. The socket is already listening when the constructor
    // returns, so a client that gets the port can connect even before the thread reaches accept.
    explicit ImpresoraContadora(std::vector<std::atomic<int>>& impresos) : impresos_(impresos) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 512);
        socklen_t largo = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &largo);
        puerto_ = ntohs(a.sin_port);
        hilo_ = std::thread([this] { atender(); });
    }
    // fin_ is set before the shutdown that makes a blocked accept fail, so the loop sees it on its
    // next test and ends. The join keeps the thread from touching impresos_ or the counters after
    // this object is gone.
    ~ImpresoraContadora() {
        fin_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        hilo_.join();
    }
    int puerto() const { return puerto_; }
    long conexiones() const { return conexiones_; }

private:
    // Serves one connection at a time; others wait in the listen backlog. A receipt is complete
    // when the client closes its side, since nothing in the stream gives its length. The same
    // string is reused, and clear() keeps its capacity in practice, so receipts do not add memory
    // to the figure being measured.
    void atender() {
        std::string recibo;
        recibo.reserve(1 << 16);
        char buffer[16384];
        while (!fin_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            recibo.clear();
            for (;;) {
                const ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0) break;
                recibo.append(buffer, static_cast<std::size_t>(n));
            }
            close(c);
            ++conexiones_;
            anotar(recibo);
        }
    }
    // Looks for the number that follows one of three headings, one per kind of page made by
    // pagina(). The first heading found settles it, so a receipt adds at most one to one counter.
    // An id outside the vector is ignored, which keeps the index in range.
    void anotar(const std::string& recibo) {
        for (const char* marca : {"PEDIDO N\xf8 ", "Nro.# ", "POS # "}) {
            const auto p = recibo.find(marca);
            if (p == std::string::npos) continue;
            const long id = std::strtol(recibo.c_str() + p + std::char_traits<char>::length(marca), nullptr, 10);
            if (id >= 0 && static_cast<std::size_t>(id) < impresos_.size()) ++impresos_[id];
            return;
        }
        ++sin_id_;
    }

    // Shared by every printer and sized once in main. Each thread increments it without a lock,
    // hence the atomics, and it must outlive the printers.
    std::vector<std::atomic<int>>& impresos_;
    int fd_ = -1;
    int puerto_ = 0;
    std::atomic<bool> fin_{false};
    std::atomic<long> conexiones_{0};
    std::atomic<long> sin_id_{0};
    std::thread hilo_;
};

// The id picks the kind of document, so any three consecutive jobs cover all of them: 84 gives a
// kitchen ticket, 85 a pre-invoice and 86 an invoice. The last two carry an image.
std::string pagina(long id) {
    const std::string n = std::to_string(id);
    switch (id % 3) {
        case 0:
            return "<h3>PEDIDO N " + n + "</h3><p>FECHA: 2026-12-20 HORA: 13:45:09</p>"
                   "<tr class=\"receipt-item-row\"><td><strong>2</strong></td><td>Hamburguesa<br>Sin cebolla</td></tr>";
        case 1:
            return "<div id=\"customer\"><img src=\"l.png\"></div><div id=\"company_name\">Casa</div>"
                   "<strong>Pedido Nro.# " + n + "</strong><table>"
                   "<tr class='receipt-item-row'><td>Limonada</td><td>3</td><td>$ 27.000</td></tr></table>"
                   "<tr><td>Subtotal</td><td>$ 27.000</td></tr><tr><td>Total</td><td>$ 27.000</td></tr>";
        default:
            return "<div id=\"customer\"><img src=\"l.png\"></div><div id=\"company_name\">Tienda</div>"
                   "<div id=\"document\">FACTURA POS # " + n + "</div>Caja: 1<br>Forma de Pago: Efectivo<br>"
                   "<tr class=\"receipt-item-row\"><td>R1</td><td>Cafe</td><td>2</td><td>37.800</td></tr>";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int segundos = argc > 1 ? std::atoi(argv[1]) : 180;
    const int por_lote = argc > 2 ? std::atoi(argv[2]) : 40;
    const int n_impresoras = argc > 3 ? std::atoi(argv[3]) : 4;
    // With the defaults this makes 180 batches of 40, so 7200 jobs with ids 0 to 7199. Ids double
    // as indexes into the counters.
    const long lotes = segundos;  // one fetch a second
    const long total = lotes * por_lote;

    // Declared before the printers so that it is destroyed after their threads have been joined.
    std::vector<std::atomic<int>> impresos(static_cast<std::size_t>(total));
    std::vector<std::unique_ptr<ImpresoraContadora>> impresoras;
    for (int i = 0; i < n_impresoras; ++i) impresoras.push_back(std::make_unique<ImpresoraContadora>(impresos));

    koltra::prueba::ColaFalsa cola;
    const std::string logo = koltra::prueba::leer_archivo(std::string(KOLTRA_FIXTURES) + "/paginas/logo_tienda.png");
    cola.otras([logo] { return koltra::prueba::RespuestaGuion{200, logo, "image/png"}; });
    for (long l = 0; l < lotes; ++l) {
        json lote = json::array();
        for (int j = 0; j < por_lote; ++j) {
            // Ids run on across batches without gaps or repeats. Batch 2, position 5, with 40 per
            // batch and 4 printers gives id 85, sent to printer 85 % 4 = 1.
            const long id = l * por_lote + j;
            lote.push_back(koltra::prueba::trabajo_pedido(id, impresoras[id % n_impresoras]->puerto(), pagina(id)));
        }
        cola.guion(lote.dump());
    }

    std::atomic<long> lineas_log{0};
    // The baseline is taken with the printers and the queue already up but before the agent
    // exists, so any thread above it at the end belongs to the agent.
    const long hilos_reposo = hilos();
    const long rss_inicio = rss_kib();
    const auto inicio = Reloj::now();
    koltra::Colaboradores colaboradores;
    // Set explicitly because the agent's constructor would otherwise install a loader with stdout
    // diagnostics, which would mix with the table below.
    colaboradores.imagenes =
        std::make_shared<koltra::ImagenesDeRed>(koltra::TIEMPO_LIMITE_IMAGENES, koltra::sin_diagnosticos());
    // Interval 1 matches the one-batch-a-second plan and width 0 means no fixed width. The cash
    // drawer stays off: it would open a second connection after each invoice, one with no id in
    // it.
    auto agente = std::make_shared<koltra::Agente>(
        cola.url(), "token-de-prueba", "3", 1,
        [&lineas_log](const std::string&, const std::string&) { ++lineas_log; }, 0, false,
        std::move(colaboradores));
    // Calling run() directly, not iniciar(), means the agent does not track this thread, so it has
    // to be joined here.
    std::thread hilo([agente] { agente->run(); });

    long rss_calentado = -1, rss_max = 0, hilos_max = 0;
    std::printf("t(s)  reportes  rss(KiB)  hilos\n");
    while (!cola.esperar_reportes(static_cast<std::size_t>(total), 1s)) {
        const auto t = std::chrono::duration_cast<std::chrono::seconds>(Reloj::now() - inicio).count();
        const long rss = rss_kib();
        rss_max = std::max(rss_max, rss);
        hilos_max = std::max(hilos_max, hilos());
        // The first sample at 20 s or later becomes the warm reference; -1 means the run ended
        // before that.
        if (t >= 20 && rss_calentado < 0) rss_calentado = rss;
        if (t % 15 == 0) std::printf("%4lld  %8zu  %8ld  %5ld\n", static_cast<long long>(t), cola.reportes().size(), rss, hilos());
        // Gives up 60 s after the planned length, so lost jobs end in a failed check instead of an
        // endless wait.
        if (t > segundos + 60) break;
    }
    // The order matters: stop() ends the fetch loop and drops jobs not yet started, the join makes
    // sure nothing more is dispatched, and esperar() then collects the workers. Only after that
    // does the thread count mean anything.
    agente->stop();
    hilo.join();
    agente->esperar(Reloj::now() + 30s);
    const double duracion = std::chrono::duration<double>(Reloj::now() - inicio).count();
    const long rss_fin = rss_kib();
    const long hilos_fin = hilos();

    long faltan = 0, dobles = 0;
    for (const auto& n : impresos) {
        if (n == 0) ++faltan;
        if (n > 1) ++dobles;
    }
    std::vector<int> reportados(static_cast<std::size_t>(total), 0);
    long errores = 0;
    for (const auto& r : cola.reportes()) {
        const long id = std::stol(r.parametro("col_id"));
        // Error reports count here too, so a failed job has its report but still shows up in
        // errores.
        if (id >= 0 && id < total) ++reportados[static_cast<std::size_t>(id)];
        if (r.parametro("estado") != "impreso") ++errores;
    }
    long sin_reporte = 0, reportes_dobles = 0;
    for (int n : reportados) {
        if (n == 0) ++sin_reporte;
        if (n > 1) ++reportes_dobles;
    }
    long conexiones = 0;
    for (const auto& i : impresoras) conexiones += i->conexiones();

    std::printf("\n%ld trabajos en %.0f s, %d impresoras, %ld conexiones, %ld líneas de log\n", total,
                duracion, n_impresoras, conexiones, lineas_log.load());
    std::printf("sin imprimir %ld, impresos dos veces %ld, sin reporte %ld, reportados dos veces %ld, "
                "reportes de error %ld\n",
                faltan, dobles, sin_reporte, reportes_dobles, errores);
    std::printf("RSS: inicio %ld KiB, tras 20 s %ld KiB, fin %ld KiB, máximo %ld KiB\n", rss_inicio,
                rss_calentado, rss_fin, rss_max);
    std::printf("hilos: en reposo %ld, máximo %ld, al final %ld\n", hilos_reposo, hilos_max, hilos_fin);
    // Allows 8 MiB of growth over the warm figure: 30000 KiB warm passes up to 38192 at the end. A
    // run too short to have a warm figure is not judged on memory.
    const bool memoria_plana = rss_calentado < 0 || rss_fin <= rss_calentado + 8 * 1024;
    const bool ok = faltan == 0 && dobles == 0 && sin_reporte == 0 && reportes_dobles == 0 && errores == 0 &&
                    hilos_fin == hilos_reposo && memoria_plana;
    std::printf("%s\n", ok ? "OK" : "FALLO");
    return ok ? 0 : 1;
}
