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
    cerrar_sin_leer,  // accepts and closes at once, reading nothing
    cerrar_al_leer,   // closes its side as soon as `cerrar_tras` receipt bytes are in
    medio_cierre,     // ends its sending side at once, then reads everything
};

// Answers to DLE EOT 1, 2 and 4 of a printer that is ready.
inline const std::string ESTADO_BIEN{"\x12\x12\x12", 3};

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
    // cerrar_al_leer: receipt bytes read before closing.
    std::size_t cerrar_tras = 0;
    // Answers to DLE EOT 1, 2 and 4 (one byte each), sent as each request
    // arrives; empty: status requests go unanswered. Requests at the start of
    // a connection are kept apart from the receipt (ConexionRecibida::consultas).
    std::string estado = ESTADO_BIEN;
    // Sent unasked just before the first answer (an automatic status block).
    std::string antes_de_estado{};
    // Bytes per second the printer takes in, when above 0.
    std::size_t lectura_por_segundo = 0;
    // Stop reading for `pausa` once `pausa_tras` receipt bytes are in.
    std::size_t pausa_tras = 0;
    std::chrono::milliseconds pausa{0};
};

struct ConexionRecibida {
    std::string consultas;  // status requests before the receipt
    std::string bytes;      // the receipt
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

    // Answers later status requests with `estado` (paper reloaded...).
    void fijar_estado(std::string estado);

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
