#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace koltra {

// Printers (address and port) that gave no status answer in time: they do
// not support the request, and no later receipt waits for it again.
class MemoriaEstado {
public:
    bool muda(const std::string& clave) const;
    void marcar_muda(const std::string& clave);

private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> mudas_;
};

struct LimitesConexion {
    // Resolving the name and connecting, together.
    std::chrono::milliseconds conectar{5000};
    // The send fails when the printer has acknowledged no byte for this long
    // (a slow printer that keeps taking bytes is not failing).
    std::chrono::milliseconds enviar{5000};
    // Waiting for the printer to close its side after we closed ours.
    std::chrono::milliseconds cierre{1000};
    // Waiting for the three status answers.
    std::chrono::milliseconds espera_estado{500};
    // Clock for the status wait (tests drive it); empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> reloj{};
    // Where silent printers are remembered; empty: one memory for the process.
    std::shared_ptr<MemoriaEstado> memoria{};
};

// One connection to a receipt printer.
class ConexionImpresora {
public:
    virtual ~ConexionImpresora() = default;
    // Asks the printer for its real-time status (DLE EOT 1, 2, 4) before any
    // receipt byte. Throws Error with the reason in Spanish when the printer
    // cannot print ("impresora sin papel", "tapa abierta", "impresora fuera
    // de línea"); a printer that does not answer prints as before.
    virtual void comprobar_estado() {}
    // The last status answer said the paper roll is nearly used up.
    virtual bool papel_por_acabarse() const { return false; }
    // Sends all of `bytes`; throws Error on failure or when the printer stops
    // taking bytes for the send limit.
    virtual void escribir(std::string_view bytes) = 0;
    // Ends the connection once the printer has acknowledged every byte.
    // Throws Error when it did not (it stopped taking bytes for the send
    // limit) or dropped what it was sent (a reset while closing): the
    // receipt did not print.
    virtual void terminar() = 0;
};

using FabricaConexiones =
    std::function<std::unique_ptr<ConexionImpresora>(const std::string& host, long long puerto)>;

// Raw TCP to host:puerto (an IPv4/IPv6 address or a host name). Throws Error
// with the system's own message when the printer cannot be reached in time.
//
// Connections to the same printer (host and port) never overlap within the
// process: many printers serve one connection at a time and refuse, hold or
// interleave a second one. This call waits for its turn before connecting,
// and the turn passes on once the connection's socket is closed.
std::unique_ptr<ConexionImpresora> conectar_impresora(const std::string& host, long long puerto,
                                                      const LimitesConexion& limites = {});

// Waits until no printer name is being resolved: a resolution outlives its
// connect limit when the system resolver is slow, and ends on its own. True
// when none is left by `limite`.
bool esperar_resoluciones(std::chrono::steady_clock::time_point limite);

// Connect, send `bytes`, end the connection (no status request).
void enviar_a_impresora(const std::string& host, long long puerto, std::string_view bytes,
                        const LimitesConexion& limites = {});

// What the three status answers say (one byte each for DLE EOT 1, 2 and 4).
struct EstadoImpresora {
    bool fuera_de_linea = false;  // n=1 bit 3
    bool tapa_abierta = false;    // n=2 bit 2
    bool boton_avance = false;    // n=2 bit 3
    bool error = false;           // n=2 bit 6
    bool sin_papel = false;       // n=4 bits 5-6
    bool poco_papel = false;      // n=4 bits 2-3
};

// True when `b` fits the real-time status layout (bits 1 and 4 set, 0 and 7 clear).
bool es_respuesta_estado(unsigned char b);
EstadoImpresora leer_estado(unsigned char n1, unsigned char n2, unsigned char n4);
// Why the printer cannot print now; empty when it can.
std::string motivo_rechazo(const EstadoImpresora& e);

}  // namespace koltra
