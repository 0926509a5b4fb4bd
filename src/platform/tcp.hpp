#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace koltra {

struct LimitesConexion {
    // Resolving the name and connecting, together.
    std::chrono::milliseconds conectar{5000};
    // Sending every byte of the connection, however many writes it takes.
    std::chrono::milliseconds enviar{5000};
    // Waiting for the printer to close its side after we closed ours.
    std::chrono::milliseconds cierre{1000};
};

// One connection to a receipt printer: bytes go out, nothing is read back.
class ConexionImpresora {
public:
    virtual ~ConexionImpresora() = default;
    // Sends all of `bytes`; throws Error on failure or when the send limit runs out.
    virtual void escribir(std::string_view bytes) = 0;
    // Ends the connection gracefully; never throws.
    virtual void terminar() noexcept = 0;
};

using FabricaConexiones =
    std::function<std::unique_ptr<ConexionImpresora>(const std::string& host, long long puerto)>;

// Raw TCP to host:puerto (an IPv4/IPv6 address or a host name). Throws Error
// with the system's own message when the printer cannot be reached in time.
//
// Connections to the same printer (host and port) never overlap within the
// process: many printers serve one connection at a time and refuse, hold or
// interleave a second one. This call waits for its turn before connecting,
// and the turn passes on when the connection is ended or destroyed.
std::unique_ptr<ConexionImpresora> conectar_impresora(const std::string& host, long long puerto,
                                                      const LimitesConexion& limites = {});

// Connect, send `bytes`, end the connection.
void enviar_a_impresora(const std::string& host, long long puerto, std::string_view bytes,
                        const LimitesConexion& limites = {});

}  // namespace koltra
