// `koltra demo`: the agent's whole job on loopback, with nothing to set up.
// A demo print queue, three virtual printers and the real agent, in one
// process; the receipts end up as files with their previews.
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "agent/agente.hpp"
#include "platform/hora.hpp"
#include "platform/md5.hpp"
#include "preview/impresora_virtual.hpp"
#include "preview/vista.hpp"
#include "render/diagnostico.hpp"
#include "render/imagenes.hpp"
#include "tools/comando.hpp"
#include "tools/demo_cola.hpp"
#include "tools/demo_contenido.hpp"

namespace koltra::herramienta {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* TOKEN_DEMO = "demo-koltra-2026";
constexpr const char* EMPRESA_DEMO = "1";
constexpr auto LIMITE_DEMO = 60s;

// Standard output shared by the agent's threads and the printers'.
struct Salida {
    std::mutex mutex;
    std::condition_variable cambio;
    bool color = false;
    int cajones = 0;  // drawer lines seen in the log

    void linea(const std::string& texto) {
        std::lock_guard<std::mutex> g(mutex);
        std::cout << texto << "\n" << std::flush;
    }
};

Salida& salida() {
    static Salida s;
    return s;
}

// The window's colours for each tag, for a terminal that shows them.
const char* color_de(const std::string& tag) {
    if (tag == "ok") return "\x1b[38;2;78;201;176m";
    if (tag == "error") return "\x1b[38;2;244;71;71m";
    if (tag == "warn") return "\x1b[38;2;220;220;170m";
    return "\x1b[38;2;156;220;254m";
}

void registrar(const std::string& msg, const std::string& tag) {
    Salida& s = salida();
    std::string entrada = "[";
    entrada += hora_local("%H:%M:%S");
    entrada += "] ";
    entrada += msg;
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.color) {
        std::cout << color_de(tag) << entrada << "\x1b[0m\n" << std::flush;
    } else {
        std::cout << entrada << "\n" << std::flush;
    }
    if (msg.find("Cajón") != std::string::npos) {
        ++s.cajones;
        s.cambio.notify_all();
    }
}

// Only NNNN.bin / NNNN.png: what a virtual printer wrote on an earlier run.
void vaciar_bandeja(const fs::path& carpeta) {
    static const std::regex recibo(R"(\d{4,}\.(bin|png))");
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        if (std::regex_match(it->path().filename().string(), recibo)) fs::remove(it->path(), ec);
    }
}

std::unique_ptr<ImpresoraVirtual> impresora(const fs::path& carpeta, int puntos, const std::string& nombre) {
    fs::create_directories(carpeta);
    vaciar_bandeja(carpeta);
    ImpresoraVirtual::Opciones o;
    o.puerto = 0;
    o.carpeta = carpeta.string();
    o.puntos = puntos;
    o.al_imprimir = [nombre](const ReciboVirtual& r) {
        std::string l = "           🖨  impresora " + nombre + ": ";
        if (!r.consultas.empty()) l += "estado pedido (DLE EOT " + r.consultas + "), ";
        l += r.resumen + " -> " + r.ruta_png;
        if (!r.error.empty()) l += " (" + r.error + ")";
        salida().linea(l);
    };
    return std::make_unique<ImpresoraVirtual>(std::move(o));
}

nlohmann::json trabajo(int id, unsigned short puerto, nlohmann::json ancho, std::string pagina,
                       const std::string& logo_hash = "") {
    nlohmann::json t = {{"col_id", id},
                        {"col_impresora_ip", "127.0.0.1"},
                        {"col_puerto", puerto},
                        {"col_contenido", std::move(pagina)},
                        {"ancho_papel", std::move(ancho)}};
    if (!logo_hash.empty()) t["logo_hash"] = logo_hash;
    return t;
}

int comando_demo(const Argumentos& args) {
    fs::path carpeta = "out/demo";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            carpeta = args[++i];
        } else {
            return fallar("uso: koltra demo [--out CARPETA]");
        }
    }
    const auto inicio = std::chrono::steady_clock::now();
    cargar_fuente();
#if defined(_WIN32)
    salida().color = _isatty(_fileno(stdout)) && std::getenv("NO_COLOR") == nullptr;
#else
    salida().color = isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr;
#endif
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    if (ec) return fallar("no se puede crear " + carpeta.string() + ": " + ec.message(), 1);
    carpeta = fs::absolute(carpeta);

    auto cocina = impresora(carpeta / "cocina", PUNTOS_58MM, "cocina");
    auto caja = impresora(carpeta / "caja", PUNTOS_80MM, "caja");
    // The bar's printer is out of paper at first: it answers the agent's
    // status request so, and the agent holds the receipt back. Once the
    // error is reported, the paper is "reloaded" and the next fetch prints it.
    auto barra = impresora(carpeta / "barra", PUNTOS_80MM, "barra");
    barra->fijar_estado(ImpresoraVirtual::ESTADO_SIN_PAPEL);

    // The ice-cream counter's printer is "off" at first: its port is taken
    // but nobody listens, so the connection is refused. After the agent
    // reports the error, the shop points the job at the kitchen printer and
    // the next fetch prints it.
    asio::io_context io;
    asio::ip::tcp::acceptor apagada(io);
    apagada.open(asio::ip::tcp::v4());
    apagada.bind({asio::ip::make_address("127.0.0.1"), 0});
    const unsigned short puerto_apagada = apagada.local_endpoint().port();

    demo::ColaDemo cola(TOKEN_DEMO, EMPRESA_DEMO);
    const std::string logo = demo::logo_png();
    const std::string ruta_qr = "/tirillas/qr/FEV0042.png";
    cola.servir("/imgDominio/127/logos/1.png", logo, "image/png");
    cola.servir(ruta_qr, demo::qr_png(cola.base() + ruta_qr), "image/png");

    const std::string fecha = hora_local("%Y-%m-%d");
    const std::string hora = hora_local("%H:%M:%S");
    const std::string hash = md5_hex(logo);
    cola.agregar(trabajo(101, cocina->puerto(), 58, demo::pagina_pedido_cocina(fecha, hora)));
    cola.agregar(trabajo(102, puerto_apagada, "58", demo::pagina_pedido_heladeria(fecha, hora)));
    cola.agregar(trabajo(103, caja->puerto(), 80, demo::pagina_prefactura(fecha, hora), hash));
    cola.agregar(trabajo(104, caja->puerto(), nullptr,
                         demo::pagina_factura(fecha, hora, cola.base() + ruta_qr), hash));
    const unsigned short puerto_cocina = cocina->puerto();
    cola.al_primer_error("102", [puerto_cocina](nlohmann::json& t) { t["col_puerto"] = puerto_cocina; });
    cola.agregar(trabajo(105, barra->puerto(), 80, demo::pagina_pedido_cocina(fecha, hora)));
    ImpresoraVirtual* const barra_ptr = barra.get();
    cola.al_primer_error("105", [barra_ptr](nlohmann::json&) {
        barra_ptr->fijar_estado(ImpresoraVirtual::ESTADO_LISTA);
        salida().linea("           🖨  impresora barra: papel repuesto");
    });

    salida().linea("Koltra demo: cola de impresión en " + cola.url_cola());
    salida().linea("  impresora cocina (58 mm) en 127.0.0.1:" + std::to_string(cocina->puerto()) +
                   ", impresora caja (80 mm) en 127.0.0.1:" + std::to_string(caja->puerto()) +
                   ", impresora de la heladería apagada en 127.0.0.1:" + std::to_string(puerto_apagada));
    salida().linea("  impresora barra (80 mm, sin papel al principio) en 127.0.0.1:" +
                   std::to_string(barra->puerto()));
    salida().linea("  5 trabajos: 3 pedidos, 1 prefactura, 1 factura electrónica; cajón activado");
    salida().linea("");

    Colaboradores colaboradores;
    // The logo lookup's diagnostic lines are for developers; the window
    // never shows them either.
    colaboradores.imagenes = std::make_shared<ImagenesDeRed>(TIEMPO_LIMITE_IMAGENES, sin_diagnosticos());
    auto agente = std::make_shared<Agente>(cola.url_cola(), TOKEN_DEMO, EMPRESA_DEMO, 1, &registrar, 0, true,
                                           std::move(colaboradores));
    std::thread servicio([agente] { agente->run(); });

    // Done when the queue is empty, both printers have every receipt (the
    // drawer pulse is the caja printer's third connection) and the agent has
    // logged the drawer.
    const auto fin = std::chrono::steady_clock::now() + LIMITE_DEMO;
    auto queda = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    };
    bool completo = cola.esperar_todos_impresos(queda()) && cocina->esperar_recibos(2, queda()) &&
                    caja->esperar_recibos(3, queda()) && barra->esperar_recibos(1, queda());
    if (completo) {
        Salida& s = salida();
        std::unique_lock<std::mutex> g(s.mutex);
        completo = s.cambio.wait_for(g, queda(), [&] { return s.cajones >= 1; });
    }
    agente->stop();
    servicio.join();
    cocina->detener();
    caja->detener();
    barra->detener();

    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    salida().linea("");
    if (!completo) {
        return fallar("la demostración no terminó en " + std::to_string(LIMITE_DEMO.count()) +
                          " s: quedan " + std::to_string(cola.pendientes()) + " trabajos en la cola",
                      1);
    }
    std::string informes;
    for (const auto& [id, estado] : cola.informes()) informes += " #" + id + " " + estado;
    char duracion[32];
    std::snprintf(duracion, sizeof duracion, "%.1f", segundos);
    salida().linea("Informes a la cola:" + informes);
    salida().linea("Demostración terminada en " + std::string(duracion) + " s. Recibos (.bin: bytes ESC/POS, .png: vista previa):");
    for (const auto* imp : {cocina.get(), caja.get(), barra.get()}) {
        for (const auto& r : imp->recibos()) salida().linea("  " + r.ruta_png);
    }
    salida().linea("Carpeta: " + carpeta.string());
    return 0;
}

const RegistroComando registro{"demo", "demo [--out CARPETA]", &comando_demo};

}  // namespace

}  // namespace koltra::herramienta
