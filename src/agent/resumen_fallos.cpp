/*
 * Condenses a run of identical failures into one line plus periodic counts. fallo compares each
 * message with the one in msg_, and exito closes the run; an empty msg_ means that no failure is
 * going on.
 */
#include "agent/resumen_fallos.hpp"

#include <utility>

#include "agent/protocolo.hpp"

namespace koltra {

ResumenFallos::ResumenFallos(Log log, Reloj reloj) : log_(std::move(log)), reloj_(std::move(reloj)) {}

std::string ResumenFallos::linea_de(const std::exception& e, std::string& tag) {
    if (dynamic_cast<const MensajeServidor*>(&e) != nullptr) {
        tag = "warn";
        return std::string("⚠ Servidor: ") + e.what();
    }
    tag = "error";
    return std::string("Red: ") + e.what();
}

void ResumenFallos::fallo(const std::exception& e) {
    std::string tag;
    const std::string msg = linea_de(e, tag);
    fallo(msg, tag);
}

void ResumenFallos::fallo(const std::string& msg, const std::string& tag) {
    const auto ahora = reloj_();
    if (!msg_.empty() && msg == msg_) {
        ++repetidas_;
        // Checked only when a repeat arrives, as there is no timer. With a failure every 3
        // seconds, the 100th repeat comes at 300 seconds and logs "100 veces".
        if (ahora - ultima_linea_ >= CADA) {
            log_("  (se repite: " + std::to_string(repetidas_) + " veces)", tag_);
            repetidas_ = 0;
            ultima_linea_ = ahora;
        }
        return;
    }
    // Must come before msg_ and tag_ change, since the pending count is logged under the old
    // failure's tag.
    cerrar_repeticion();
    msg_ = msg;
    tag_ = tag;
    ultima_linea_ = ahora;
    log_(msg, tag);
}

void ResumenFallos::exito() {
    if (msg_.empty()) return;
    cerrar_repeticion();
    msg_.clear();
    log_(RESTABLECIDA, "ok");
}

void ResumenFallos::cerrar_repeticion() {
    if (repetidas_ > 0) log_("  (se repite: " + std::to_string(repetidas_) + " veces)", tag_);
    repetidas_ = 0;
}

}  // namespace koltra
