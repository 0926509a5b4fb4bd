/*
 * Runs an agent on a thread of its own and shuts it down in order. The constructors start run()
 * through std::async; detener(), which the destructor also calls, asks the agent to stop, waits
 * for run() to return and then gives the workers up to 30 seconds to finish.
 */
#include "support/agente_prueba.hpp"

#include "agent/protocolo.hpp"
#include "render/logos.hpp"

namespace koltra::prueba {

using namespace std::chrono_literals;

AgenteEnMarcha::AgenteEnMarcha(const std::string& url, const std::string& intervalo,
                               FabricaConexiones conectar)
    : AgenteEnMarcha(url, intervalo, Colaboradores{.conectar = std::move(conectar)}) {}

AgenteEnMarcha::AgenteEnMarcha(const std::string& url, const std::string& intervalo,
                               Colaboradores col, bool mantener_segundo) {
    if (!mantener_segundo) col.segundo = SEGUNDO_DE_PRUEBA;
    // The callback holds its own share of the log, so the log lives at least as long as the agent
    // that writes to it.
    agente_ = std::make_shared<Agente>(
        url, "token-de-prueba", "3", Agente::leer_intervalo(intervalo).value(),
        [log = log_](const std::string& m, const std::string& t) { log->anotar(m, t); }, 0, false,
        std::move(col));
    hilo_ = std::async(std::launch::async, [a = agente_] { a->run(); });
}

AgenteEnMarcha::~AgenteEnMarcha() { detener(); }

std::size_t AgenteEnMarcha::en_proceso() { return agente_->en_proceso(); }

// Polls every 2 ms, and gives up only when a job is still held after the limit.
bool AgenteEnMarcha::esperar_libre(std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (en_proceso() > 0) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void AgenteEnMarcha::detener() {
    // The future is emptied below after the first stop, so a second call, such as the destructor's
    // after an explicit one, does nothing.
    if (!hilo_.valid()) return;
    agente_->stop();
    hilo_.wait();
    hilo_ = {};
    agente_->esperar(std::chrono::steady_clock::now() + 30s);
}

}  // namespace koltra::prueba
