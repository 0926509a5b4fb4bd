/*
 * Turns activity log lines, matched by their exact wording, into a health state, a short reason
 * and a queue of tray notifications. Lines update the server's trouble or the printers', and the
 * state and texts are worked out from those fields when asked for. A dispatch line must arrive
 * before its job's result, because it alone ties the job id to a printer. Notices wait in the
 * queue until the caller polls for one, and that poll also applies the time rules.
 */
#include "shell/estado_servicio.hpp"

#include <algorithm>
#include <string_view>

namespace koltra {

namespace {

constexpr char TITULO[] = "Koltra Impresión";
constexpr std::string_view FLECHA = " → ";

bool empieza(std::string_view texto, std::string_view prefijo) { return texto.starts_with(prefijo); }

// The id in "✗ Error #id: ..." / "✓ Tipo #id impreso" / "Tipo #id → ip:port".
std::string id_entre(std::string_view msg, std::size_t desde, std::string_view fin) {
    const auto almohadilla = msg.find('#', desde);
    if (almohadilla == std::string_view::npos) return {};
    const auto cierre = msg.rfind(fin);
    // An end mark before the '#' would make the unsigned length wrap, so it counts as no id.
    if (cierre == std::string_view::npos || cierre <= almohadilla) return {};
    return std::string(msg.substr(almohadilla + 1, cierre - almohadilla - 1));
}

std::string motivo_de_red(std::string_view msg) {
    for (std::string_view sin_conexion : {"no se pudo conectar", "no se encontró el servidor",
                                          "no respondió a tiempo", "se cortó la conexión",
                                          "cerró la conexión", "conexión segura"}) {
        if (msg.find(sin_conexion) != std::string_view::npos) return "Sin conexión con el servidor";
    }
    return "El servidor no entrega la cola";
}

}  // namespace

void EstadoServicio::iniciado() {
    corriendo_ = true;
    servidor_.reset();
    servidor_avisado_ = false;
    destino_de_.clear();
    impresoras_.clear();
    impresoras_avisadas_.clear();
}

void EstadoServicio::detenido() { corriendo_ = false; }

void EstadoServicio::linea(const std::string& texto, Instante ahora) {
    const std::string_view msg = texto;
    if (msg == "✓ Conexión con el servidor restablecida") {
        servidor_.reset();
        servidor_avisado_ = false;
        return;
    }
    if (empieza(msg, "Red: ") || empieza(msg, "⚠ Servidor: ")) {
        // The warning sign takes three bytes in UTF-8 and its space one, so dropping four leaves
        // "Servidor: ..." as the reason.
        const std::string motivo = empieza(msg, "Red: ") ? motivo_de_red(msg) : texto.substr(4);
        // Only the first failure sets the start, so repeated ones refresh the reason without
        // restarting the minute's wait.
        if (!servidor_) servidor_desde_ = ahora;
        servidor_ = motivo;
        return;
    }
    if (empieza(msg, "✗ Error #")) {
        const std::string id = id_entre(msg, 0, ": ");
        const auto it = destino_de_.find(id);
        // A job whose dispatch line was not seen names no printer, so the state stays as it was.
        if (it == destino_de_.end()) return;
        const std::string impresora = it->second;
        destino_de_.erase(it);
        if (std::find(impresoras_.begin(), impresoras_.end(), impresora) == impresoras_.end()) {
            impresoras_.push_back(impresora);
        }
        if (impresoras_avisadas_.insert(impresora).second) {
            encolar({TITULO, "No se pudo imprimir #" + id + ": la impresora " + impresora + " no responde."});
        }
        return;
    }
    if (empieza(msg, "✓ ") && msg.ends_with(" impreso")) {
        const std::string id = id_entre(msg, 0, " impreso");
        const auto it = destino_de_.find(id);
        if (it == destino_de_.end()) return;
        const std::string impresora = it->second;
        destino_de_.erase(it);
        // One printed job clears the printer's trouble and lets its next failure notify again.
        impresoras_.erase(std::remove(impresoras_.begin(), impresoras_.end(), impresora), impresoras_.end());
        impresoras_avisadas_.erase(impresora);
        return;
    }
    // "{Tipo} #id → ip:port": a word, then the id, then the printer.
    const auto flecha = msg.find(FLECHA);
    const auto almohadilla = msg.find(" #");
    if (flecha != std::string_view::npos && almohadilla != std::string_view::npos &&
        almohadilla > 0 && almohadilla < flecha && msg.front() != ' ') {
        // In "Tipo #12 → ip:port" the " #" is at 4 and the arrow at 8, so two characters from 6
        // give "12". Sending the same id again replaces its printer.
        destino_de_[std::string(msg.substr(almohadilla + 2, flecha - almohadilla - 2))] =
            std::string(msg.substr(flecha + FLECHA.size()));
    }
}

void EstadoServicio::fallo_de_arranque(const std::string& motivo) {
    corriendo_ = false;
    encolar({TITULO, "El servicio no pudo iniciar: " + motivo});
}

Salud EstadoServicio::salud() const {
    if (!corriendo_) return Salud::detenido;
    return servidor_ || !impresoras_.empty() ? Salud::problema : Salud::activo;
}

std::string EstadoServicio::motivo() const {
    if (servidor_) return *servidor_;
    if (impresoras_.empty()) return {};
    std::string m = "Impresora " + impresoras_.front() + " no responde";
    if (impresoras_.size() > 1) m += " (y " + std::to_string(impresoras_.size() - 1) + " más)";
    return m;
}

std::string EstadoServicio::texto_flotante() const {
    std::string t = "Koltra Impresión — ";
    switch (salud()) {
        case Salud::detenido: return t + "Detenido";
        case Salud::activo: return t + "Activo";
        case Salud::problema: break;
    }
    // Windows cuts hover texts at 127 characters.
    std::string m = motivo();
    if (m.size() > 100) {
        // The 19-character prefix, at most 100 bytes of reason and the ellipsis make 120
        // characters at most. The cut backs over UTF-8 continuation bytes: if "ó" fills bytes 99
        // and 100, it moves to 99 and drops the letter whole.
        std::size_t corte = 100;
        while (corte > 0 && (static_cast<unsigned char>(m[corte]) & 0xC0) == 0x80) --corte;
        m = m.substr(0, corte) + "…";
    }
    return t + m;
}

void EstadoServicio::encolar(Notificacion n) {
    if (std::find(pendientes_.begin(), pendientes_.end(), n) == pendientes_.end()) {
        pendientes_.push_back(std::move(n));
    }
}

std::optional<Notificacion> EstadoServicio::notificacion(Instante ahora, bool ventana_oculta) {
    if (corriendo_ && servidor_ && !servidor_avisado_ && ahora - servidor_desde_ >= ESPERA_SERVIDOR) {
        // Marked before the window check, so a notice dropped because the window is shown does not
        // come back once it is hidden.
        servidor_avisado_ = true;
        encolar({TITULO, *servidor_ + " desde hace más de un minuto."});
    }
    if (!ventana_oculta) {
        pendientes_.clear();
        return std::nullopt;
    }
    if (pendientes_.empty()) return std::nullopt;
    // Too soon after the last one: the notice stays queued for a later call.
    if (ultima_ && ahora - *ultima_ < ENTRE_NOTIFICACIONES) return std::nullopt;
    ultima_ = ahora;
    Notificacion n = std::move(pendientes_.front());
    pendientes_.pop_front();
    return n;
}

}  // namespace koltra
