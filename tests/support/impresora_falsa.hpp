#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace koltra::prueba {

enum class ModoImpresora {
    normal,     // reads everything, closes once the client has closed its side
    rechazar,   // the port is taken but nobody listens: every connect is refused
    no_leer,    // accepts and never reads nor closes
    reiniciar,  // resets the connection after `reiniciar_tras` bytes
    retener,    // reads everything but keeps the connection open until soltar()
};

struct OpcionesImpresora {
    ModoImpresora modo = ModoImpresora::normal;
    // Sent at once on every accepted connection, unasked (status bytes).
    std::string estado_al_conectar{};
    std::size_t reiniciar_tras = 0;
    // Pause before the first read of each connection.
    std::chrono::milliseconds espera_lectura{0};
    // Pause between the client's end and our close (the printer printing).
    std::chrono::milliseconds tiempo_impresion{0};
    // SO_RCVBUF of the listener when above 0 (small values make a slow reader).
    int buffer_recepcion = 0;
};

struct ConexionRecibida {
    std::string bytes;
    std::chrono::steady_clock::time_point aceptada{};
    std::chrono::steady_clock::time_point cerrada{};
    bool abierta = true;
};

// A network receipt printer on 127.0.0.1 (port 0) for tests: an Asio
// listener on its own thread that records the bytes of every connection.
class ImpresoraFalsa {
public:
    explicit ImpresoraFalsa(OpcionesImpresora opciones = {});
    ~ImpresoraFalsa();
    ImpresoraFalsa(const ImpresoraFalsa&) = delete;
    ImpresoraFalsa& operator=(const ImpresoraFalsa&) = delete;

    int puerto() const { return puerto_; }

    std::vector<ConexionRecibida> conexiones() const;
    // Bytes of every connection, in the order they were accepted.
    std::vector<std::string> recibidos() const;
    // Most connections open at the same moment so far.
    std::size_t max_simultaneas() const;

    // Wait until `n` connections were accepted / closed by us; false on time-out.
    bool esperar_aceptadas(std::size_t n,
                           std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    bool esperar_cerradas(std::size_t n,
                          std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

    // Lets go of the connections open now: held ones (retener) close once
    // their client has ended, no_leer ones at once. Later ones are held again.
    void soltar();

private:
    struct Estado;
    std::shared_ptr<Estado> estado_;
    std::thread hilo_;
    int puerto_ = 0;
};

}  // namespace koltra::prueba
