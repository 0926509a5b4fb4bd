#include "platform/tcp.hpp"

#include <asio.hpp>

#if defined(__linux__)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif
#if defined(_WIN32)
#include "platform/acuse_windows.hpp"
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/error.hpp"

namespace koltra {

namespace {

using asio::ip::tcp;
using Reloj = std::chrono::steady_clock;

// Process-wide turns per printer, first come first served. Each waiter has
// its own wake-up, so a busy printer's queue does not stampede on every turn.
class Turnos {
public:
    void tomar(const std::string& clave) {
        std::unique_lock<std::mutex> l(mutex_);
        Fila& f = filas_[clave];
        if (!f.ocupada) {
            f.ocupada = true;
            return;
        }
        Espera propia;
        f.esperando.push_back(&propia);
        propia.cv.wait(l, [&] { return propia.turno; });
    }

    void soltar(const std::string& clave) {
        std::lock_guard<std::mutex> l(mutex_);
        auto it = filas_.find(clave);
        if (it == filas_.end()) return;
        Fila& f = it->second;
        if (f.esperando.empty()) {
            filas_.erase(it);
            return;
        }
        Espera* siguiente = f.esperando.front();
        f.esperando.pop_front();
        siguiente->turno = true;  // the printer stays taken, now by them
        siguiente->cv.notify_one();
    }

private:
    struct Espera {
        std::condition_variable cv;
        bool turno = false;
    };
    struct Fila {
        bool ocupada = false;
        std::deque<Espera*> esperando;
    };
    std::mutex mutex_;
    std::map<std::string, Fila> filas_;
};

Turnos& turnos() {
    static Turnos t;
    return t;
}

class Turno {
public:
    explicit Turno(std::string clave) : clave_(std::move(clave)) { turnos().tomar(clave_); }
    ~Turno() { soltar(); }
    Turno(const Turno&) = delete;
    Turno& operator=(const Turno&) = delete;
    void soltar() noexcept {
        if (!activo_) return;
        activo_ = false;
        try {
            turnos().soltar(clave_);
        } catch (...) {
        }
    }

private:
    std::string clave_;
    bool activo_ = true;
};

std::string clave_de(const std::string& host, long long puerto) {
    std::string r;
    r.reserve(host.size() + 8);
    for (char c : host) r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r + ":" + std::to_string(puerto);
}

[[noreturn]] void fallar(const asio::error_code& ec) { throw Error(mensaje_de(ec)); }

// Runs one asynchronous operation on `io` until it completes or `limite`
// passes; on time-out the operation is cancelled and timed_out returned.
template <class Iniciar, class Cancelar>
asio::error_code ejecutar(asio::io_context& io, Reloj::time_point limite, Iniciar iniciar,
                          Cancelar cancelar) {
    std::optional<asio::error_code> resultado;
    iniciar([&resultado](const asio::error_code& ec, auto&&...) { resultado = ec; });
    io.restart();
    io.run_until(limite);
    if (resultado) return *resultado;
    asio::error_code ignorado;
    cancelar(ignorado);
    io.restart();
    io.run();
    return asio::error::timed_out;
}

// The threads resolving names. getaddrinfo cannot be cancelled, so a
// resolution whose connect limit passed finishes on its own; each thread is
// joined once it has, and the last ones when the program ends.
class Resoluciones {
public:
    ~Resoluciones() {
        std::unique_lock<std::mutex> l(mutex_);
        cv_.wait(l, [this] { return activas_ == 0; });
        recoger(l);
    }

    void lanzar(std::function<void()> resolver) {
        std::unique_lock<std::mutex> l(mutex_);
        recoger(l);
        ++activas_;
        auto hilo = std::thread([this, resolver = std::move(resolver)] {
            resolver();
            std::lock_guard<std::mutex> g(mutex_);
            terminadas_.push_back(std::this_thread::get_id());
            --activas_;
            cv_.notify_all();
        });
        const auto id = hilo.get_id();
        hilos_.emplace(id, std::move(hilo));
    }

    bool esperar(Reloj::time_point limite) {
        std::unique_lock<std::mutex> l(mutex_);
        const bool todas = cv_.wait_until(l, limite, [this] { return activas_ == 0; });
        recoger(l);
        return todas;
    }

private:
    // Joins the threads that are done; they hold no lock by then.
    void recoger(std::unique_lock<std::mutex>& l) {
        std::vector<std::thread> listos;
        for (const auto id : terminadas_) {
            auto it = hilos_.find(id);
            if (it == hilos_.end()) continue;
            listos.push_back(std::move(it->second));
            hilos_.erase(it);
        }
        terminadas_.clear();
        if (listos.empty()) return;
        l.unlock();
        for (auto& h : listos) h.join();
        l.lock();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::thread::id, std::thread> hilos_;
    std::vector<std::thread::id> terminadas_;
    std::size_t activas_ = 0;
};

Resoluciones& resoluciones() {
    static Resoluciones r;
    return r;
}

// Name resolution on a thread of its own: a slow resolver must not stretch
// the connect limit.
std::vector<tcp::endpoint> resolver(const std::string& host, long long puerto,
                                    Reloj::time_point limite) {
    asio::error_code ec;
    const auto direccion = asio::ip::make_address(host, ec);
    if (!ec) return {tcp::endpoint(direccion, static_cast<unsigned short>(puerto))};

    struct Estado {
        std::mutex m;
        std::condition_variable cv;
        bool listo = false;
        asio::error_code ec;
        std::vector<tcp::endpoint> destinos;
    };
    auto estado = std::make_shared<Estado>();
    resoluciones().lanzar([estado, host, puerto] {
        asio::error_code e;
        std::vector<tcp::endpoint> destinos;
        try {
            asio::io_context io;
            tcp::resolver r(io);
            const auto resultados = r.resolve(host, std::to_string(puerto), e);
            if (!e) {
                for (const auto& x : resultados) destinos.push_back(x.endpoint());
            }
        } catch (...) {
            e = asio::error::host_not_found;
        }
        std::lock_guard<std::mutex> l(estado->m);
        estado->ec = e;
        estado->destinos = std::move(destinos);
        estado->listo = true;
        estado->cv.notify_all();
    });

    std::unique_lock<std::mutex> l(estado->m);
    if (!estado->cv.wait_until(l, limite, [&] { return estado->listo; })) {
        fallar(asio::error::timed_out);
    }
    if (estado->ec) fallar(estado->ec);
    if (estado->destinos.empty()) fallar(asio::error::host_not_found);
    return std::move(estado->destinos);
}

// DLE EOT 1, DLE EOT 2, DLE EOT 4: printer, off-line cause and paper roll
// status, answered by the printer in real time, even while it is off line.
constexpr std::string_view CONSULTA_ESTADO{"\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9};

// How often a blocked write or a status wait looks at the clock again.
constexpr auto TRAMO = std::chrono::milliseconds(10);

MemoriaEstado& memoria_del_proceso() {
    static MemoriaEstado m;
    return m;
}

struct Resultado {
    asio::error_code ec;
    std::size_t n = 0;
    bool agotado = false;  // the limit passed first
};

// One read or write on `s`, until it completes or `limite` passes; on time-out
// the operation is cancelled and the socket stays usable.
template <class Iniciar>
Resultado operar(asio::io_context& io, tcp::socket& s, Reloj::time_point limite, Iniciar iniciar) {
    std::optional<Resultado> r;
    iniciar([&r](const asio::error_code& ec, std::size_t n) { r = Resultado{ec, n, false}; });
    io.restart();
    io.run_until(limite);
    if (!r) {
        asio::error_code ignorado;
        s.cancel(ignorado);
        io.restart();
        io.run();
    }
    if (r && r->ec != asio::error::operation_aborted) return *r;
    Resultado agotado;
    agotado.agotado = true;
    agotado.n = r ? r->n : 0;
    return agotado;
}

class ConexionTcp final : public ConexionImpresora {
public:
    ConexionTcp(const std::string& host, long long puerto, const LimitesConexion& limites)
        : limites_(limites), clave_(clave_de(host, puerto)), turno_(clave_), socket_(io_) {
        // The limit starts once it is our turn: waiting for another job to
        // finish on the same printer is not the printer failing.
        const auto limite = Reloj::now() + limites_.conectar;
        const auto destinos = resolver(host, puerto, limite);
        const auto ec = ejecutar(
            io_, limite,
            [&](auto manejador) { asio::async_connect(socket_, destinos, manejador); },
            [&](asio::error_code& e) { cerrar_ya(e); });
        if (ec) fallar(ec);
        asio::error_code ignorado;
        socket_.set_option(tcp::no_delay(true), ignorado);
    }

    // Cancel, then close: Wine never completes an overlapped send pending on
    // a socket that is only closed, and the wait for it would never end.
    void cerrar_ya(asio::error_code& e) {
        socket_.cancel(e);
        socket_.close(e);
    }

    // Dropped without terminar(): the receipt is incomplete, so nothing more
    // of it may reach the printer.
    ~ConexionTcp() override { abortar(); }

    void comprobar_estado() override {
        try {
            consultar_estado();
        } catch (...) {
            abortar();
            throw;
        }
    }

    bool papel_por_acabarse() const override { return poco_papel_; }

    void escribir(std::string_view bytes) override {
        try {
            progreso_ = Reloj::now();
            enviar(bytes);
        } catch (...) {
            abortar();
            throw;
        }
    }

    // Closing with the printer's unread status bytes in our receive buffer
    // makes the stack answer with a reset, which can drop the receipt's
    // unsent tail. So: send our FIN, read and discard until the printer
    // closes (or the limit runs out), and only then close. A reset or any
    // other error on the way means the printer threw away bytes it had not
    // read: the receipt did not print. Nor did it while the printer's stack
    // has not acknowledged every byte; a printer still taking them is given
    // the time it needs, one that stops gets the send limit.
    //
    // The acknowledgements are awaited here, after our FIN, rather than
    // after the last write: a printer that just answered a status request
    // delays its acknowledgement of a small receipt by up to 40 ms, but it
    // acknowledges at once when it closes.
    void terminar() override {
        if (!socket_.is_open()) {
            turno_.soltar();
            return;
        }
        try {
            asio::error_code ec;
            socket_.shutdown(tcp::socket::shutdown_send, ec);
            if (ec) {
                (void)pendientes();  // a reset says more than "not connected"
                fallar(ec);
            }
            const auto limite = Reloj::now() + limites_.cierre;
            std::array<char, 4096> basura{};
            bool cerrada = false;  // the printer closed its side
            for (;;) {
                const long long sin_acuse = pendientes();
                const auto ahora = Reloj::now();
                if (sin_acuse > 0 && ahora >= progreso_ + limites_.enviar) fallar(asio::error::timed_out);
                // A printer that keeps its side open has every byte: done.
                if (sin_acuse == 0 && (cerrada || ahora >= limite)) break;
                if (cerrada) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                const auto r = operar(io_, socket_, ahora + TRAMO, [&](auto manejador) {
                    socket_.async_read_some(asio::buffer(basura), manejador);
                });
                if (r.agotado) continue;
                if (r.ec == asio::error::eof) {
                    cerrada = true;
                } else if (r.ec) {
                    fallar(r.ec);
                }
            }
            socket_.close(ec);
        } catch (...) {
            abortar();
            throw;
        }
        turno_.soltar();
    }

private:
    void consultar_estado() {
        MemoriaEstado& memoria = limites_.memoria ? *limites_.memoria : memoria_del_proceso();
        if (memoria.muda(clave_)) return;
        progreso_ = Reloj::now();
        enviar(CONSULTA_ESTADO);

        const auto ahora = [this] { return limites_.reloj ? limites_.reloj() : Reloj::now(); };
        const auto limite = ahora() + limites_.espera_estado;
        std::string respuestas;
        std::array<char, 256> b{};
        while (respuestas.size() < 3) {
            const auto t = ahora();
            if (t >= limite) break;
            const auto tramo = std::min<Reloj::duration>(limite - t, TRAMO);
            const auto r = operar(io_, socket_, Reloj::now() + tramo, [&](auto manejador) {
                socket_.async_read_some(asio::buffer(b), manejador);
            });
            // Unasked status blocks and noise do not fit the answer layout.
            for (std::size_t i = 0; i < r.n && respuestas.size() < 3; ++i) {
                if (es_respuesta_estado(static_cast<unsigned char>(b[i]))) respuestas += b[i];
            }
            if (r.agotado) continue;
            // Closed before answering: no sign either way; the receipt finds out.
            if (r.ec == asio::error::eof) return;
            if (r.ec) fallar(r.ec);
        }
        if (respuestas.size() < 3) {
            memoria.marcar_muda(clave_);
            return;
        }
        const auto e = leer_estado(static_cast<unsigned char>(respuestas[0]),
                                   static_cast<unsigned char>(respuestas[1]),
                                   static_cast<unsigned char>(respuestas[2]));
        poco_papel_ = e.poco_papel;
        const std::string motivo = motivo_rechazo(e);
        if (!motivo.empty()) throw Error(motivo);
    }

    // Writes every byte into our stack. The limit is on progress: it runs
    // from the last byte the printer acknowledged.
    void enviar(std::string_view bytes) {
        std::size_t hecho = 0;
        while (hecho < bytes.size()) {
            mirar_acuse();
            const auto ahora = Reloj::now();
            const auto limite = progreso_ + limites_.enviar;
            if (ahora >= limite) fallar(asio::error::timed_out);
            const auto r = operar(io_, socket_, std::min(limite, ahora + TRAMO), [&](auto manejador) {
                socket_.async_write_some(asio::buffer(bytes.data() + hecho, bytes.size() - hecho),
                                         manejador);
            });
            hecho += r.n;
            enviados_ += r.n;
            // Without the stack's own count, a write taken counts as progress.
            if (r.n > 0 && !cuenta_acuses()) progreso_ = Reloj::now();
            if (!r.agotado && r.ec) fallar(r.ec);
        }
    }

    // Linux: bytes still not acknowledged by the printer's stack, and any
    // error the stack has for the socket (a reset). Moves progreso_ on when
    // the printer acknowledged more. A write is done once our stack holds
    // the bytes, not once the printer has them, so this is what tells a
    // printer that stopped reading or reset after part of the receipt.
    long long pendientes() {
#if defined(__linux__)
        const int fd = socket_.native_handle();
        int error = 0;
        socklen_t largo = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &largo) == 0 && error != 0) {
            fallar(asio::error_code(error, asio::system_category()));
        }
        int sin_acuse = 0;
        if (ioctl(fd, SIOCOUTQ, &sin_acuse) != 0) return 0;
        const long long acusados = static_cast<long long>(enviados_) - sin_acuse;
        if (acusados > acusados_) {
            acusados_ = acusados;
            progreso_ = Reloj::now();
        }
        return sin_acuse;
#elif defined(_WIN32)
        const auto estado = estado_envio(socket_.native_handle());
        if (!estado) return 0;  // this Windows cannot tell; see enviar()
        if (estado->cerrada) fallar(asio::error::connection_reset);
        // Ours not yet on the wire, plus what is out and not acknowledged.
        const long long sin_acuse = static_cast<long long>(enviados_) -
                                    static_cast<long long>(estado->enviados) +
                                    static_cast<long long>(estado->sin_acuse);
        const long long acusados = static_cast<long long>(enviados_) - sin_acuse;
        if (acusados > acusados_) {
            acusados_ = acusados;
            progreso_ = Reloj::now();
        }
        return std::max(0LL, sin_acuse);
#else
        return 0;
#endif
    }
    void mirar_acuse() { (void)pendientes(); }

    // Whether this system tells how much of what we sent the printer has
    // acknowledged (Linux; Windows 10 1703 and later, not Wine).
    static bool cuenta_acuses() {
#if defined(__linux__)
        return true;
#elif defined(_WIN32)
        static const bool disponible = estado_envio_disponible();
        return disponible;
#else
        return false;
#endif
    }

    // Discards whatever is still queued (a reset instead of a FIN), so nothing
    // is delivered after a failure, and only then lets the next job in.
    void abortar() noexcept {
        asio::error_code ignorado;
        if (socket_.is_open()) {
            socket_.set_option(asio::socket_base::linger(true, 0), ignorado);
            cerrar_ya(ignorado);
        }
        turno_.soltar();
    }

    LimitesConexion limites_;
    std::string clave_;
    Turno turno_;
    asio::io_context io_{1};
    tcp::socket socket_;
    Reloj::time_point progreso_ = Reloj::now();
    std::size_t enviados_ = 0;
    long long acusados_ = 0;
    bool poco_papel_ = false;
};

}  // namespace

bool MemoriaEstado::muda(const std::string& clave) const {
    std::lock_guard<std::mutex> l(mutex_);
    return mudas_.count(clave) > 0;
}

void MemoriaEstado::marcar_muda(const std::string& clave) {
    std::lock_guard<std::mutex> l(mutex_);
    mudas_.insert(clave);
}

bool es_respuesta_estado(unsigned char b) { return (b & 0x93) == 0x12; }

EstadoImpresora leer_estado(unsigned char n1, unsigned char n2, unsigned char n4) {
    EstadoImpresora e;
    e.fuera_de_linea = (n1 & 0x08) != 0;
    e.tapa_abierta = (n2 & 0x04) != 0;
    e.boton_avance = (n2 & 0x08) != 0;
    e.error = (n2 & 0x40) != 0;
    e.sin_papel = (n4 & 0x60) != 0;
    e.poco_papel = (n4 & 0x0C) != 0;
    return e;
}

std::string motivo_rechazo(const EstadoImpresora& e) {
    if (e.sin_papel) return "impresora sin papel";
    if (e.tapa_abierta) return "tapa abierta";
    // Off line for the feed button alone passes: the printer prints once it is let go.
    if (e.fuera_de_linea && e.error) return "impresora fuera de línea";
    return "";
}

bool esperar_resoluciones(std::chrono::steady_clock::time_point limite) {
    return resoluciones().esperar(limite);
}

std::unique_ptr<ConexionImpresora> conectar_impresora(const std::string& host, long long puerto,
                                                      const LimitesConexion& limites) {
    if (puerto < 0 || puerto > 65535) {
        throw Error("puerto fuera de rango: " + std::to_string(puerto));
    }
    return std::make_unique<ConexionTcp>(host, puerto, limites);
}

void enviar_a_impresora(const std::string& host, long long puerto, std::string_view bytes,
                        const LimitesConexion& limites) {
    auto conexion = conectar_impresora(host, puerto, limites);
    conexion->escribir(bytes);
    conexion->terminar();
}

}  // namespace koltra
