#pragma once

// How far a Windows TCP connection's peer has acknowledged what we sent
// (SIO_TCP_INFO, Windows 10 1703 and later). Empty on other systems.
#if defined(_WIN32)

#include <cstdint>
#include <optional>

namespace koltra {

struct EstadoEnvio {
    std::uint64_t enviados = 0;    // bytes put on the wire at least once
    std::uint64_t sin_acuse = 0;   // of those, not yet acknowledged by the peer
    bool cerrada = false;          // the connection is gone (reset, closed)
};

// The send state of a connected socket, or nothing when this Windows (or
// Wine) cannot tell; in that case a diagnostic line is written once per
// process to standard error.
std::optional<EstadoEnvio> estado_envio(std::uintptr_t socket);

// Whether estado_envio works here, probed on a loopback connection.
bool estado_envio_disponible();

// Whether we run under Wine rather than Windows.
bool bajo_wine();

}  // namespace koltra

#endif
