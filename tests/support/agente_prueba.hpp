#pragma once

// Parts for the agent's fault and load tests: an agent running on its own
// thread with an activity log that tests can wait on.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agente.hpp"
#include "platform/tcp.hpp"
#include "support/cola_falsa.hpp"
#include "support/registro_log.hpp"

namespace koltra::prueba {

// One second of the fetch interval for the agents of these tests.
inline constexpr std::chrono::milliseconds SEGUNDO_DE_PRUEBA{10};

// An agent for `url` on its own thread; stopped, and its workers waited
// for, when this goes out of scope. Its interval seconds last
// SEGUNDO_DE_PRUEBA.
class AgenteEnMarcha {
public:
    AgenteEnMarcha(const std::string& url, const std::string& intervalo = "1",
                   FabricaConexiones conectar = {});
    // With these collaborators; `segundo` is set to SEGUNDO_DE_PRUEBA unless
    // `mantener_segundo`.
    AgenteEnMarcha(const std::string& url, const std::string& intervalo, Colaboradores col,
                   bool mantener_segundo = false);
    ~AgenteEnMarcha();
    AgenteEnMarcha(const AgenteEnMarcha&) = delete;
    AgenteEnMarcha& operator=(const AgenteEnMarcha&) = delete;

    Agente& agente() { return *agente_; }
    RegistroLog& log() { return *log_; }
    // Jobs a worker holds right now.
    std::size_t en_proceso();
    // Waits until no worker holds a job; false on time-out.
    bool esperar_libre(std::chrono::milliseconds limite = std::chrono::seconds(20));
    void detener();

private:
    std::shared_ptr<RegistroLog> log_ = std::make_shared<RegistroLog>();
    std::shared_ptr<Agente> agente_;
    std::future<void> hilo_;
};

}  // namespace koltra::prueba
