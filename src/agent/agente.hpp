#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace koltra {

// The activity log: message text and tag ("ok", "info", "warn", "error").
// Called from the fetch and worker threads.
using FuncionLog = std::function<void(const std::string& msg, const std::string& tag)>;

// The print service: fetches the company's pending jobs at an interval and
// hands each new one to a worker that renders, prints and reports it.
// Always held by std::shared_ptr (use std::make_shared): its threads keep it
// alive, so the owner may drop it at once after stop().
class Agente : public std::enable_shared_from_this<Agente> {
public:
    // Throws std::invalid_argument when `intervalo` is not an integer
    // (optional sign).
    Agente(std::string url, std::string token, std::string empresa, std::string_view intervalo,
           FuncionLog on_log, int ancho_chars = 0, bool abrir_cajon = false);
    ~Agente();
    Agente(const Agente&) = delete;
    Agente& operator=(const Agente&) = delete;

    // The fetch loop; blocks the calling thread until stop().
    void run();
    // Sets the stop signal and returns at once.
    void stop();

    // (private members are the agent's own; see agente.cpp)
};

}  // namespace koltra
