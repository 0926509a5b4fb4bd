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

#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    // Never destroyed: detached workers may still hold a turn while the program exits.
    static Turnos* t = new Turnos;
    return *t;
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

// Name resolution on a thread of its own: getaddrinfo cannot be cancelled,
// and a slow resolver must not stretch the connect limit.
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
    std::thread([estado, host, puerto] {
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
    }).detach();

    std::unique_lock<std::mutex> l(estado->m);
    if (!estado->cv.wait_until(l, limite, [&] { return estado->listo; })) {
        fallar(asio::error::timed_out);
    }
    if (estado->ec) fallar(estado->ec);
    if (estado->destinos.empty()) fallar(asio::error::host_not_found);
    return std::move(estado->destinos);
}

class ConexionTcp final : public ConexionImpresora {
public:
    ConexionTcp(const std::string& host, long long puerto, const LimitesConexion& limites)
        : limites_(limites), turno_(clave_de(host, puerto)), socket_(io_) {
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

    ~ConexionTcp() override {
        asio::error_code ignorado;
        socket_.close(ignorado);
    }

    void escribir(std::string_view bytes) override {
        if (!limite_envio_) limite_envio_ = Reloj::now() + limites_.enviar;
        if (bytes.empty()) return;
        const auto ec = ejecutar(
            io_, *limite_envio_,
            [&](auto manejador) {
                asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), manejador);
            },
            [&](asio::error_code& e) { cerrar_ya(e); });
        if (ec) fallar(ec);
#if defined(_WIN32)
        escritos_ += bytes.size();
#endif
        esperar_acuse();
    }

    // Closing with the printer's unread status bytes in our receive buffer
    // makes the stack answer with a reset, which can drop the receipt's
    // unsent tail. So: send our FIN, read and discard until the printer
    // closes (or the limit runs out), and only then close.
    void terminar() noexcept override {
        try {
            asio::error_code ec;
            if (socket_.is_open()) {
                socket_.shutdown(tcp::socket::shutdown_send, ec);
                const auto limite = Reloj::now() + limites_.cierre;
                std::array<char, 4096> basura{};
                while (!ec) {
                    ec = ejecutar(
                        io_, limite,
                        [&](auto manejador) {
                            socket_.async_read_some(asio::buffer(basura), manejador);
                        },
                        [&](asio::error_code& e) { socket_.cancel(e); });
                }
                socket_.close(ec);
            }
        } catch (...) {
        }
        turno_.soltar();
    }

private:
    // The write is done once our stack holds the bytes, not once the printer
    // has them: a printer that resets or stops reading after part of the
    // receipt must not count as printed. Wait, within the send limit, until
    // the printer's stack has acknowledged every byte.
    void esperar_acuse() {
#if defined(__linux__)
        const int fd = socket_.native_handle();
        for (;;) {
            int pendientes = 0;
            if (ioctl(fd, SIOCOUTQ, &pendientes) != 0 || pendientes == 0) return;
            int error = 0;
            socklen_t largo = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &largo) == 0 && error != 0) {
                fallar(asio::error_code(error, asio::system_category()));
            }
            if (Reloj::now() >= *limite_envio_) fallar(asio::error::timed_out);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
#elif defined(_WIN32)
        // Done once every byte went out and none is left unacknowledged;
        // where Windows cannot tell, as soon as the stack holds them.
        for (;;) {
            const auto estado = estado_envio(socket_.native_handle());
            if (!estado) return;
            if (estado->enviados >= escritos_ && estado->sin_acuse == 0) return;
            if (estado->cerrada) fallar(asio::error::connection_reset);
            if (Reloj::now() >= *limite_envio_) fallar(asio::error::timed_out);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
#endif
    }
#if defined(_WIN32)
    std::uint64_t escritos_ = 0;
#endif

    LimitesConexion limites_;
    Turno turno_;
    asio::io_context io_{1};
    tcp::socket socket_;
    std::optional<Reloj::time_point> limite_envio_;
};

}  // namespace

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
