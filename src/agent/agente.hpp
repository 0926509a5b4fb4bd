#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/tcp.hpp"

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
    // Ask each receipt's printer for its status first (on unless the
    // installation turned it off). Call before run().
    void fijar_estado_impresora(bool activado) { estado_impresora_ = activado; }

    // (private members are the agent's own; see agente.cpp)

private:
    friend struct AccesoAgente;  // tests only: the seams below

    // A settable event with a timed wait.
    class Evento {
    public:
        void fijar();
        bool fijado() const;
        // True when set before `espera` ran out.
        bool esperar(std::chrono::milliseconds espera) const;

    private:
        mutable std::mutex mutex_;
        mutable std::condition_variable cv_;
        bool fijado_ = false;
    };

    void _procesar_seguro(nlohmann::json trabajo);
    void _procesar(const nlohmann::json& trabajo);
    void _actualizar(const nlohmann::json& col_id, std::string_view estado);
    void _log(const std::string& msg, const std::string& tag) const;
    void _despachar(const nlohmann::json& trabajos);
    void _avisar_poco_papel(const std::string& ip, long long puerto);

    std::string url_;
    std::string token_;
    std::string empresa_;
    long long intervalo_ = 0;
    FuncionLog on_log_;
    int ancho_chars_ = 0;
    bool abrir_cajon_ = false;
    bool estado_impresora_ = true;

    Evento _stop;
    std::set<nlohmann::json> _procesando;
    std::mutex _lock;

    // Seams: how printers are reached, and the pause before the drawer pulse.
    FabricaConexiones _conectar;
    std::chrono::milliseconds _pausa_cajon{300};

    // Last "paper nearly out" warning per printer: at most one an hour.
    std::mutex _avisos_lock;
    std::map<std::string, std::chrono::steady_clock::time_point> _avisos_papel;
};

}  // namespace koltra
