/*
 * Plays a network printer on a loopback port, with one thread running all socket work. Each
 * accepted connection gets a session that reads in a loop: leer takes a piece, separar answers
 * leading status requests and passes on the receipt bytes, and the configured mode decides when
 * cerrar ends it. Sockets, sessions and options belong to that thread once it runs, so calls that
 * change them are posted to it. The connection log and its counters are shared with the test under
 * the mutex, and the condition variable wakes the waiting calls.
 */
#include "support/impresora_falsa.hpp"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <future>
#include <stdexcept>

namespace koltra::prueba {

using asio::ip::tcp;
using Reloj = std::chrono::steady_clock;

// Handlers capture this as a bare pointer, so the state must outlive io.run(); the thread holds a
// shared pointer for that. The io context is declared before the acceptor and the sessions that
// use it, so it is destroyed after them.
struct ImpresoraFalsa::Estado : std::enable_shared_from_this<ImpresoraFalsa::Estado> {
    struct Sesion {
        explicit Sesion(asio::io_context& io) : socket(io), temporizador(io) {}
        tcp::socket socket;
        asio::steady_timer temporizador;
        std::array<char, 16384> buffer{};
        // Position in registro, which only grows, so it stays valid after the connection closes.
        std::size_t indice = 0;
        bool cerrada = false;
        bool terminada = false;  // the client ended its side
        bool liberar = false;    // soltar() came before the client's end
        bool en_consultas = true;  // still at the status requests before the receipt
        bool respondida = false;
        bool pausada = false;
        std::string pendiente;  // part of a status request
        std::size_t leidos = 0;  // receipt bytes so far
    };

    explicit Estado(OpcionesImpresora o) : opciones(std::move(o)), aceptor(io) {}

    OpcionesImpresora opciones;
    asio::io_context io;
    tcp::acceptor aceptor;
    std::vector<std::shared_ptr<Sesion>> sesiones;  // io thread only

    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::vector<ConexionRecibida> registro;
    std::size_t abiertas = 0;
    std::size_t maximo = 0;
    std::size_t cerradas = 0;

    void aceptar() {
        auto s = std::make_shared<Sesion>(io);
        aceptor.async_accept(s->socket, [this, s](const asio::error_code& ec) {
            if (ec) return;
            {
                // The log entry has to exist before the first read, which writes through indice.
                // The peak is taken right after counting this connection in: with one already
                // open, abiertas becomes 2 and maximo is at least 2.
                std::lock_guard<std::mutex> l(mutex);
                s->indice = registro.size();
                ConexionRecibida c;
                c.aceptada = Reloj::now();
                registro.push_back(std::move(c));
                maximo = std::max(maximo, ++abiertas);
            }
            cv.notify_all();
            sesiones.push_back(s);
            // Accepts the next client before serving this one, so connections can overlap.
            aceptar();
            if (opciones.modo == ModoImpresora::cerrar_sin_leer) {
                cerrar(s);
                return;
            }
            if (opciones.modo == ModoImpresora::medio_cierre) {
                // The client sees the end of our stream while its own bytes are still read.
                asio::error_code e;
                s->socket.shutdown(tcp::socket::shutdown_send, e);
            }
            if (!opciones.estado_al_conectar.empty()) {
                asio::async_write(s->socket, asio::buffer(opciones.estado_al_conectar),
                                  [](const asio::error_code&, std::size_t) {});
            }
            // With no_leer no read is ever started, so the client's end goes unnoticed and only
            // soltar() closes the session.
            if (opciones.modo != ModoImpresora::no_leer) {
                if (opciones.espera_lectura.count() > 0) {
                    s->temporizador.expires_after(opciones.espera_lectura);
                    s->temporizador.async_wait([this, s](const asio::error_code& e) {
                        if (!e) leer(s);
                    });
                } else {
                    leer(s);
                }
            }
        });
    }

    // Splits the status requests at the start of a connection from the
    // receipt and answers them; returns the receipt bytes of `trozo`.
    std::string separar(const std::shared_ptr<Sesion>& s, std::string trozo, std::string& consultas) {
        // Once receipt bytes have begun, a later 10 04 sequence is receipt content and gets no
        // answer.
        if (!s->en_consultas) return trozo;
        s->pendiente += trozo;
        std::string respuesta;
        std::size_t i = 0;
        const std::string& p = s->pendiente;
        // For the bytes 10 04 01 10 04 02 1B 40 this takes two requests, answers with estado[0]
        // and estado[1], and leaves 1B 40 as receipt. A request whose index lies beyond estado is
        // logged but not answered.
        while (p.size() - i >= 3 && p[i] == '\x10' && p[i + 1] == '\x04') {
            const unsigned char n = static_cast<unsigned char>(p[i + 2]);
            consultas.append(p, i, 3);
            const std::size_t cual = n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3;
            if (cual < opciones.estado.size()) respuesta += opciones.estado[cual];
            i += 3;
        }
        std::string resto = s->pendiente.substr(i);
        s->pendiente.clear();
        // A read may cut a request in two. A lone 10 or 10 04 waits for the next read; other
        // leftover bytes end the status stage for good.
        const bool a_medias = (resto.size() == 1 && resto[0] == '\x10') ||
                              (resto.size() == 2 && resto[0] == '\x10' && resto[1] == '\x04');
        if (a_medias) {
            s->pendiente = std::move(resto);
            resto.clear();
        } else if (!resto.empty()) {
            s->en_consultas = false;
        }
        if (!respuesta.empty()) {
            if (!s->respondida) respuesta = opciones.antes_de_estado + respuesta;
            s->respondida = true;
            // The handler shares ownership of the text, which must stay alive until the write
            // completes.
            auto envio = std::make_shared<std::string>(std::move(respuesta));
            asio::async_write(s->socket, asio::buffer(*envio),
                              [envio](const asio::error_code&, std::size_t) {});
        }
        return resto;
    }

    void leer(const std::shared_ptr<Sesion>& s) {
        std::size_t cabe = s->buffer.size();
        if (opciones.lectura_por_segundo > 0) {
            // Reads about a fiftieth of a second's worth at a time: at 5000 bytes per second cabe
            // is 100, and a full read is followed by a wait of 100 * 1000000 / 5000 = 20000
            // microseconds. Rates under 50 still read 1 byte.
            cabe = std::clamp<std::size_t>(opciones.lectura_por_segundo / 50, 1, cabe);
        }
        // A printer that resets after N bytes has read no more than N.
        if (opciones.modo == ModoImpresora::reiniciar && opciones.reiniciar_tras > s->leidos) {
            cabe = std::min(cabe, opciones.reiniciar_tras - s->leidos);
        }
        s->socket.async_read_some(
            asio::buffer(s->buffer.data(), cabe), [this, s](const asio::error_code& ec, std::size_t n) {
                // Closing the socket also completes a pending read; that late call must not act on
                // the session again.
                if (s->cerrada) return;
                std::size_t total = 0;
                {
                    std::string consultas;
                    std::string recibo = separar(s, std::string(s->buffer.data(), n), consultas);
                    std::lock_guard<std::mutex> l(mutex);
                    auto& c = registro[s->indice];
                    c.consultas += consultas;
                    c.bytes += recibo;
                    // At the end of the stream an unfinished request can no longer be completed,
                    // so its bytes count as receipt.
                    if (ec && !s->pendiente.empty()) c.bytes += s->pendiente;
                    total = c.bytes.size();
                    s->leidos = total;
                }
                if (opciones.modo == ModoImpresora::reiniciar && total >= opciones.reiniciar_tras) {
                    asio::error_code e;
                    // Lingering for zero seconds makes the close send a reset instead of an
                    // orderly end.
                    s->socket.set_option(asio::socket_base::linger(true, 0), e);
                    cerrar(s);
                    return;
                }
                if (opciones.modo == ModoImpresora::cerrar_al_leer && total >= opciones.cerrar_tras) {
                    cerrar(s);
                    return;
                }
                if (!ec) {
                    auto espera = std::chrono::microseconds(0);
                    if (opciones.lectura_por_segundo > 0) {
                        espera = std::chrono::microseconds(n * 1'000'000 / opciones.lectura_por_segundo);
                    }
                    // Happens once per connection. Asking for total > 0 keeps status requests
                    // alone from using it up when pausa_tras is 0.
                    if (opciones.pausa.count() > 0 && !s->pausada && total >= opciones.pausa_tras &&
                        total > 0) {
                        s->pausada = true;
                        espera += opciones.pausa;
                    }
                    if (espera.count() == 0) {
                        leer(s);
                        return;
                    }
                    s->temporizador.expires_after(espera);
                    s->temporizador.async_wait([this, s](const asio::error_code& e) {
                        if (!e) leer(s);
                    });
                    return;
                }
                // The client ended its side (or the connection broke).
                s->terminada = true;
                // Stays open until soltar(), which closes it directly; if soltar() came first,
                // liberar lets it go on to the printing time.
                if (opciones.modo == ModoImpresora::retener && !s->liberar) return;
                if (opciones.tiempo_impresion.count() > 0) {
                    s->temporizador.expires_after(opciones.tiempo_impresion);
                    s->temporizador.async_wait([this, s](const asio::error_code&) { cerrar(s); });
                } else {
                    cerrar(s);
                }
            });
    }

    void cerrar(const std::shared_ptr<Sesion>& s) {
        // soltar() can close a session whose printing timer is still running, and the timer then
        // calls this again. Without the check abiertas would be decremented twice.
        if (s->cerrada) return;
        s->cerrada = true;
        asio::error_code e;
        s->socket.close(e);
        {
            std::lock_guard<std::mutex> l(mutex);
            registro[s->indice].abierta = false;
            registro[s->indice].cerrada = Reloj::now();
            --abiertas;
            ++cerradas;
        }
        cv.notify_all();
    }
};

ImpresoraFalsa::ImpresoraFalsa(OpcionesImpresora opciones)
    : estado_(std::make_shared<Estado>(std::move(opciones))) {
    auto& e = *estado_;
    const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
    e.aceptor.open(local.protocol());
    if (e.opciones.buffer_recepcion > 0) {
        // Set before listening, so that accepted sockets inherit the size.
        e.aceptor.set_option(asio::socket_base::receive_buffer_size(e.opciones.buffer_recepcion));
    }
    e.aceptor.bind(local);
    puerto_ = e.aceptor.local_endpoint().port();
    // With rechazar the port stays bound but nobody listens, so connections are refused and the
    // number remains taken.
    if (e.opciones.modo != ModoImpresora::rechazar) {
        e.aceptor.listen();
        e.aceptar();
    }
    hilo_ = std::thread([estado = estado_] { estado->io.run(); });
}

ImpresoraFalsa::~ImpresoraFalsa() {
    // Handlers still queued are dropped without running. The sessions are cleared only after the
    // join, when no other thread uses them.
    estado_->io.stop();
    if (hilo_.joinable()) hilo_.join();
    estado_->sesiones.clear();
}

std::vector<ConexionRecibida> ImpresoraFalsa::conexiones() const {
    std::lock_guard<std::mutex> l(estado_->mutex);
    return estado_->registro;
}

std::vector<std::string> ImpresoraFalsa::recibidos() const {
    std::lock_guard<std::mutex> l(estado_->mutex);
    std::vector<std::string> r;
    for (const auto& c : estado_->registro) r.push_back(c.bytes);
    return r;
}

std::size_t ImpresoraFalsa::max_simultaneas() const {
    std::lock_guard<std::mutex> l(estado_->mutex);
    return estado_->maximo;
}

bool ImpresoraFalsa::esperar_aceptadas(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(estado_->mutex);
    // Counts connections since the start, not since this call, so it returns at once if n were
    // already accepted. False means the limit ran out.
    return estado_->cv.wait_for(l, limite, [&] { return estado_->registro.size() >= n; });
}

bool ImpresoraFalsa::esperar_cerradas(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(estado_->mutex);
    return estado_->cv.wait_for(l, limite, [&] { return estado_->cerradas >= n; });
}

void ImpresoraFalsa::fijar_estado(std::string nuevo) {
    // Applied on the printer's thread, which alone reads the options; done
    // once this returns.
    std::promise<void> hecho;
    auto listo = hecho.get_future();
    // The references to locals hold because this call waits for the handler. It must not be made
    // from the printer's own thread, which would wait for itself.
    asio::post(estado_->io, [this, &nuevo, &hecho] {
        estado_->opciones.estado = std::move(nuevo);
        hecho.set_value();
    });
    listo.wait();
}

void ImpresoraFalsa::soltar() {
    // Weak: a handler still queued when the io stops would otherwise keep
    // the state (and its io, which holds the handler) alive for ever.
    asio::post(estado_->io, [debil = std::weak_ptr<Estado>(estado_)] {
        const auto estado = debil.lock();
        if (!estado) return;
        for (auto& s : estado->sesiones) {
            // A finished client can be closed now. A session in no_leer mode is closed too, since
            // no read would report its end. Connections accepted later are not affected.
            if (s->terminada || estado->opciones.modo == ModoImpresora::no_leer) {
                estado->cerrar(s);
            } else {
                s->liberar = true;  // closes once all its bytes are in
            }
        }
    });
}

}  // namespace koltra::prueba
