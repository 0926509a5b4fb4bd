#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace koltra {

// How the service is doing, as the tray shows it.
enum class Salud { detenido, activo, problema };

struct Notificacion {
    std::string titulo;
    std::string texto;
    bool operator==(const Notificacion&) const = default;
};

// The tray's view of the service, read from the activity log lines the
// window receives anyway: a printer is in trouble from "✗ Error #id: ..."
// (its address from the "{Tipo} #id → ip:port" line before) until it prints
// again; the server from "Red: ..." or "⚠ Servidor: ..." until the line
// that a fetch succeeded again. Also decides which tray notifications are
// due: a failed job once per printer until it prints again, the server in
// trouble for more than a minute once until it answers, the service failing
// to start; never more than one a minute, none while the window is shown.
// Window thread only; time comes from the caller.
class EstadoServicio {
public:
    using Instante = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds ESPERA_SERVIDOR{60};
    static constexpr std::chrono::seconds ENTRE_NOTIFICACIONES{60};

    void iniciado();
    void detenido();
    void linea(const std::string& msg, Instante ahora);
    void fallo_de_arranque(const std::string& motivo);

    Salud salud() const;
    // The short reason when in trouble, e.g. "Sin conexión con el servidor".
    std::string motivo() const;
    // The icon's hover text.
    std::string texto_flotante() const;

    // The notification to show now, if any. With the window shown, what was
    // waiting is dropped: the log already says it.
    std::optional<Notificacion> notificacion(Instante ahora, bool ventana_oculta);

private:
    void encolar(Notificacion n);

    bool corriendo_ = false;
    std::optional<std::string> servidor_;  // reason while the server is in trouble
    Instante servidor_desde_{};
    bool servidor_avisado_ = false;
    std::map<std::string, std::string> destino_de_;  // job id -> "ip:port"
    std::vector<std::string> impresoras_;            // in trouble, oldest first
    std::set<std::string> impresoras_avisadas_;
    std::deque<Notificacion> pendientes_;
    std::optional<Instante> ultima_;
};

}  // namespace koltra
