#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace koltra {

// What the fetch loop says about its failures. The same failure every
// interval is logged once, then "  (se repite: N veces)" every CADA and when
// it ends (a success or another failure; N counts the repeats since the last
// line); a success after failures logs RESTABLECIDA once. Stopping the agent
// ends nothing: the failure was still going on. The server's own
// message ("⚠ Servidor: token inválido") is a warning, other failures are
// "Red: {description}" errors.
class ResumenFallos {
public:
    using Log = std::function<void(const std::string& msg, const std::string& tag)>;
    using Reloj = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::minutes CADA{5};
    static constexpr char RESTABLECIDA[] = "✓ Conexión con el servidor restablecida";

    explicit ResumenFallos(Log log, Reloj reloj = std::chrono::steady_clock::now);

    // A fetch failed with this exception.
    void fallo(const std::exception& e);
    // A fetch failed with this line and tag.
    void fallo(const std::string& msg, const std::string& tag);
    // A fetch succeeded.
    void exito();

    // The log line for a fetch failure.
    static std::string linea_de(const std::exception& e, std::string& tag);

private:
    void cerrar_repeticion();

    Log log_;
    Reloj reloj_;
    std::string msg_;  // the failure going on; empty when none
    std::string tag_;
    long long repetidas_ = 0;  // since its last line
    std::chrono::steady_clock::time_point ultima_linea_{};
};

}  // namespace koltra
