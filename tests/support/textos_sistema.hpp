#pragma once

#include <asio/error.hpp>

#include <string>

#include "platform/error.hpp"

#if defined(_WIN32)
#include "platform/acuse_windows.hpp"
#endif

namespace koltra::prueba {

// The platform's own words for a kind of failure, as our wrappers report it
// (Linux's, or FormatMessageW's in the language of that Windows): tests
// compare the kind of failure, not its wording.
inline std::string texto_de(asio::error::basic_errors e) {
    return mensaje_de(asio::error::make_error_code(e));
}

// Whether a connection whose peer resets it reported one of the ways
// systems describe that.
inline bool es_reinicio(const std::string& m) {
    return m == texto_de(asio::error::connection_reset) || m == texto_de(asio::error::broken_pipe) ||
           m == texto_de(asio::error::connection_aborted);
}

// Empty when this system tells how far a printer acknowledged our bytes;
// else why not. Only Wine may lack it (real Windows 10 1703 and later and
// Linux have it), so a test skips there and fails anywhere else.
inline std::string sin_espera_de_acuse() {
#if defined(_WIN32)
    if (!estado_envio_disponible() && bajo_wine()) {
        return "Wine no implementa SIO_TCP_INFO: sin espera del acuse de la impresora";
    }
#endif
    return {};
}

// Empty when a child program can be asked to stop the way a service manager
// asks (SIGTERM; on Windows a console control event, see ProcesoHijo); else
// why not. Wine delivers no console control event to another process, so a
// test that needs the orderly stop skips there and fails anywhere else.
inline std::string sin_parada_ordenada() {
#if defined(_WIN32)
    if (bajo_wine()) return "Wine no entrega eventos de consola (Ctrl+Break) a otro proceso: sin parada ordenada";
#endif
    return {};
}

}  // namespace koltra::prueba
