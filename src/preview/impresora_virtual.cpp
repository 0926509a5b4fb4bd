/*
 * Listens on a TCP port as a receipt printer would and stores what each connection sends as a
 * numbered .bin file with a .png picture beside it. One thread runs the asio loop, and control
 * circles through three handlers: accept, read until the connection ends, finish and accept again,
 * so one connection is served at a time. Leading status requests are answered from estado_ and
 * kept out of the receipt. Once the thread starts, Red belongs to it, while estado_, recibos_ and
 * detenida_ are shared with callers under mutex_. Stopping is posted to the same loop, which saves
 * a receipt still in progress.
 */
#include "preview/impresora_virtual.hpp"

#include <array>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>

#include <asio.hpp>

#include "platform/error.hpp"
#include "preview/vista.hpp"
#include "texto/numeros.hpp"

namespace koltra {

namespace fs = std::filesystem;

namespace {

// Highest NNNN of the NNNN.bin files already in the folder.
int ultimo_numero(const fs::path& carpeta) {
    // A folder that cannot be read ends the loop without throwing, leaving the highest number seen
    // so far, or 0.
    int ultimo = 0;
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".bin") continue;
        const std::string base = p.stem().string();
        const auto n = leer_entero(base, false);
        // The upper bound keeps the value, and the one after it, within an int.
        if (n && *n > ultimo && *n < 1'000'000'000) ultimo = static_cast<int>(*n);
    }
    return ultimo;
}

std::string nombre(int numero, const char* extension) {
    char b[32];
    // Four digits is a minimum: 7 gives 0007.bin, 12345 gives 12345.bin.
    std::snprintf(b, sizeof b, "%04d%s", numero, extension);
    return b;
}

}  // namespace

struct ImpresoraVirtual::Red {
    asio::io_context io;
    asio::ip::tcp::acceptor aceptador{io};
    asio::ip::tcp::socket conexion{io};
    asio::steady_timer reloj{io};
    std::array<char, 64 * 1024> bufer{};
    std::string recibido;
    bool abierta = false;  // a connection is being received
    bool desbordada = false;
    bool en_consultas = true;  // still at the status requests before the receipt
    std::string pendiente;     // part of a status request
    std::string consultas;

    // Takes the status requests (DLE EOT n) at the start of the connection
    // out of `trozo` and returns their answers; the rest is the receipt.
    std::string separar(std::string_view trozo, const std::string& estado) {
        // Once receipt bytes have begun, the same three-byte sequence is receipt content and gets
        // no answer.
        if (!en_consultas) {
            anadir(trozo);
            return {};
        }
        pendiente.append(trozo);
        std::string respuestas;
        std::size_t i = 0;
        // Requests may arrive split across reads. With 10 04 01 10 04 waiting, the loop answers n
        // = 1 and leaves the last two bytes.
        while (pendiente.size() - i >= 3 && pendiente[i] == '\x10' && pendiente[i + 1] == '\x04') {
            const unsigned char n = static_cast<unsigned char>(pendiente[i + 2]);
            if (!consultas.empty()) consultas += ' ';
            consultas += std::to_string(n);
            // Requests 1, 2 and 4 take the characters 0, 1 and 2 of `estado`, any other n takes
            // character 3. Where the string is too short the answer is 0x12, which has just bits 1
            // and 4 set: a valid status with no fault.
            const std::size_t cual = n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3;
            respuestas += cual < estado.size() ? estado[cual] : '\x12';
            i += 3;
        }
        const std::string resto = pendiente.substr(i);
        pendiente.clear();
        // A tail that could still grow into a request waits for the next read. Anything else ends
        // the request phase for this connection, and an empty tail leaves it open.
        if (resto == "\x10" || resto == std::string("\x10\x04", 2)) {
            pendiente = resto;
        } else if (!resto.empty()) {
            en_consultas = false;
            anadir(resto);
        }
        return respuestas;
    }

    void anadir(std::string_view trozo) {
        if (desbordada || trozo.empty()) return;
        // `recibido` stays at or below the maximum, so this cannot wrap. Filling it exactly is no
        // overflow; the next byte is.
        const std::size_t cabe = ImpresoraVirtual::MAXIMO_BYTES - recibido.size();
        recibido.append(trozo.substr(0, cabe));
        if (trozo.size() > cabe) desbordada = true;
    }
};

ImpresoraVirtual::ImpresoraVirtual(Opciones opciones)
    : opciones_(std::move(opciones)), red_(std::make_unique<Red>()), estado_(opciones_.estado) {
    std::error_code ec;
    fs::create_directories(opciones_.carpeta, ec);
    if (ec) throw Error("no se puede crear la carpeta " + opciones_.carpeta + ": " + ec.message());
    // Numbering goes on after the files of earlier runs, so their .bin files are not overwritten.
    siguiente_ = ultimo_numero(opciones_.carpeta) + 1;

    asio::error_code aec;
    const auto direccion = asio::ip::make_address(opciones_.direccion, aec);
    if (aec) throw Error("dirección no válida " + opciones_.direccion + ": " + aec.message());
    const asio::ip::tcp::endpoint punto(direccion, opciones_.puerto);
    auto& a = red_->aceptador;
    // Each step runs only if the previous one succeeded, so `aec` holds the first failure. The
    // address option has to be set before bind to have effect.
    a.open(punto.protocol(), aec);
    if (!aec) a.set_option(asio::socket_base::reuse_address(true), aec);
    if (!aec) a.bind(punto, aec);
    if (!aec) a.listen(asio::socket_base::max_listen_connections, aec);
    if (aec) {
        throw Error("no se puede escuchar en " + opciones_.direccion + ":" +
                    std::to_string(opciones_.puerto) + ": " + aec.message());
    }
    // Read back from the socket because with port 0 the system picks the number.
    puerto_ = a.local_endpoint().port();

    // The whole state machine lives on the printer's thread.
    auto aceptar = std::make_shared<std::function<void()>>();
    auto leer = std::make_shared<std::function<void()>>();
    auto terminar = std::make_shared<std::function<void()>>();
    Red& r = *red_;

    *terminar = [this, &r, aceptar] {
        // The timer, the read handler and detener can all end the same connection; this flag lets
        // only the first one store the receipt.
        if (!r.abierta) return;
        r.abierta = false;
        r.reloj.cancel();
        asio::error_code ignorado;
        r.conexion.shutdown(asio::ip::tcp::socket::shutdown_both, ignorado);
        r.conexion.close(ignorado);
        // A request cut short by the end of the connection was no request, so its bytes go to the
        // receipt.
        if (!r.pendiente.empty()) r.anadir(r.pendiente);
        guardar(std::move(r.recibido), std::move(r.consultas));
        r.recibido.clear();
        r.consultas.clear();
        r.pendiente.clear();
        // detener closes the acceptor before finishing the connection, and then no new accept
        // starts here.
        if (r.aceptador.is_open()) (*aceptar)();
    };
    *leer = [this, &r, leer, terminar] {
        // Setting a new expiry cancels the earlier wait, whose handler gets an error and does
        // nothing, so the limit counts from the latest read.
        r.reloj.expires_after(opciones_.inactividad);
        r.reloj.async_wait([&r, terminar](const asio::error_code& e) {
            if (!e && r.abierta) (*terminar)();
        });
        r.conexion.async_read_some(
            asio::buffer(r.bufer), [this, &r, leer, terminar](const asio::error_code& e, std::size_t n) {
                // Closing the socket in `terminar` also completes the read in progress, which
                // comes back here and must not go on.
                if (!r.abierta) return;
                if (n > 0) {
                    // The write finishes after this handler returns; its completion handler holds
                    // the string so the buffer lives until then.
                    auto respuestas = std::make_shared<std::string>(
                        r.separar(std::string_view(r.bufer.data(), n), estado()));
                    if (!respuestas->empty()) {
                        asio::async_write(r.conexion, asio::buffer(*respuestas),
                                          [respuestas](const asio::error_code&, std::size_t) {});
                    }
                }
                // The sender closing its side arrives as an error too and is the normal end of a
                // receipt, so what came before it is kept.
                if (e || r.desbordada) return (*terminar)();
                (*leer)();
            });
    };
    *aceptar = [&r, leer, aceptar] {
        r.aceptador.async_accept(r.conexion, [&r, leer, aceptar](const asio::error_code& e) {
            if (e == asio::error::operation_aborted || !r.aceptador.is_open()) return;
            if (e) return (*aceptar)();  // a failed accept (out of descriptors): go on
            r.abierta = true;
            r.desbordada = false;
            r.en_consultas = true;
            r.recibido.clear();
            (*leer)();
        });
    };
    (*aceptar)();

    hilo_ = std::thread([this, aceptar, leer, terminar] {
        red_->io.run();
        // Break the handlers' reference cycle once the loop is over.
        *aceptar = nullptr;
        *leer = nullptr;
        *terminar = nullptr;
    });
    // `terminar` must also run when the printer is stopped mid-receipt.
    detener_pendiente_ = terminar;
}

ImpresoraVirtual::~ImpresoraVirtual() { detener(); }

void ImpresoraVirtual::detener() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (detenida_) return;
        detenida_ = true;
    }
    auto terminar = detener_pendiente_;
    // Posted so that the sockets and the receipt are touched on the printer's thread alone.
    // Stopping the loop comes last, after the open receipt is stored.
    asio::post(red_->io, [this, terminar] {
        asio::error_code ignorado;
        red_->aceptador.close(ignorado);
        if (*terminar) (*terminar)();
        red_->reloj.cancel();
        red_->io.stop();
    });
    // Joining means this must not be called from al_imprimir, which runs on the thread being
    // waited for.
    if (hilo_.joinable()) hilo_.join();
    cambio_.notify_all();
}

void ImpresoraVirtual::fijar_estado(std::string estado) {
    std::lock_guard<std::mutex> g(mutex_);
    // Takes effect from the next bytes read, since the read handler takes a fresh copy each time.
    estado_ = std::move(estado);
}

std::string ImpresoraVirtual::estado() const {
    std::lock_guard<std::mutex> g(mutex_);
    return estado_;
}

void ImpresoraVirtual::guardar(std::string bytes, std::string consultas) {
    // A connection that brought nothing (a port check, or a status request
    // answered "cannot print") prints nothing.
    if (bytes.empty()) return;
    ReciboVirtual r;
    r.consultas = std::move(consultas);
    // Only the printer's thread gets here, so the counter needs no lock. The number is used up
    // even if writing fails.
    r.numero = siguiente_++;
    r.bytes = bytes.size();
    const fs::path carpeta(opciones_.carpeta);
    r.ruta_bin = (carpeta / nombre(r.numero, ".bin")).string();
    r.ruta_png = (carpeta / nombre(r.numero, ".png")).string();
    {
        std::ofstream f(r.ruta_bin, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f) r.error = "no se puede escribir " + r.ruta_bin;
    }
    try {
        const Vista v = vista_previa(bytes, {.puntos = opciones_.puntos});
        r.corte = v.cortes > 0;
        r.cajon = v.pulsos_cajon > 0;
        r.omitidos = v.omitidos;
        r.resumen = resumen_vista(v, bytes.size());
        // The picture is attempted even when the .bin failed, but the first error is the one
        // reported.
        if (!guardar_png(v, r.ruta_png) && r.error.empty()) r.error = "no se puede escribir " + r.ruta_png;
    } catch (const Error& e) {
        // No font: the bytes are kept, the picture cannot be drawn.
        if (r.error.empty()) r.error = e.what();
    }
    // Called without the lock, so the callback may use recibos() or fijar_estado(). The receipt
    // joins the list only afterwards, so anyone woken by esperar_recibos finds the callback
    // already done.
    if (opciones_.al_imprimir) opciones_.al_imprimir(r);
    {
        std::lock_guard<std::mutex> g(mutex_);
        recibos_.push_back(std::move(r));
    }
    cambio_.notify_all();
}

std::vector<ReciboVirtual> ImpresoraVirtual::recibos() const {
    std::lock_guard<std::mutex> g(mutex_);
    return recibos_;
}

bool ImpresoraVirtual::esperar_recibos(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> g(mutex_);
    // Counts the receipts since the start, not new ones, so it returns at once if `n` are already
    // there; false means the time ran out.
    return cambio_.wait_for(g, limite, [&] { return recibos_.size() >= n; });
}

}  // namespace koltra
