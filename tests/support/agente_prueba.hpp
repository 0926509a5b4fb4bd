#pragma once

// Parts for the agent's fault and load tests: a scripted print-queue server
// that can stall, fail or come back on the same port, an activity log that
// tests can wait on, and an agent running on its own thread.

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
#include "support/servidor_http.hpp"

namespace httplib {
class Server;
}

namespace koltra::prueba {

struct LineaLog {
    std::string msg, tag;
};

// Shared with the agent's threads, which may outlive a test.
class RegistroLog {
public:
    void anotar(const std::string& msg, const std::string& tag);
    std::vector<LineaLog> lineas() const;
    // Waits for a line that starts with `prefijo`.
    bool esperar(const std::string& prefijo,
                 std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    std::size_t cuantas(const std::string& prefijo) const;

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<LineaLog> lineas_;
};

// A print-queue endpoint whose "obtener" answers are scripted one per fetch
// ("[]" once the script runs out); reports are recorded. Other paths (logo
// images) go to `otras`, 404 by default. Binds 127.0.0.1 on `puerto` (0: any).
class ColaGuion {
public:
    static constexpr const char* RUTA = "/tirillas/api_cola_impresion.php";
    using Respuesta = std::function<RespuestaGuion()>;

    explicit ColaGuion(int puerto = 0);
    ~ColaGuion();
    ColaGuion(const ColaGuion&) = delete;
    ColaGuion& operator=(const ColaGuion&) = delete;

    int puerto() const { return puerto_; }
    std::string url() const;

    void encolar(Respuesta r);
    void encolar(const nlohmann::json& trabajos);
    void otras(Respuesta r);
    // An answer that holds the request until soltar() (or `tope`), then gives `r`.
    Respuesta retener(RespuestaGuion r, std::chrono::milliseconds tope);
    void soltar();

    struct Reporte {
        std::string col_id, estado;
    };
    std::vector<Reporte> reportes() const;
    bool esperar_reportes(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(20)) const;
    std::size_t obtenciones() const;
    bool esperar_obtenciones(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    std::size_t otras_peticiones() const;

private:
    struct Estado;
    std::shared_ptr<Estado> estado_;
    std::unique_ptr<httplib::Server> servidor_;
    std::thread hilo_;
    int puerto_ = 0;
};

// A kitchen ticket job for the printer on 127.0.0.1:`puerto`.
nlohmann::json trabajo_pedido(const nlohmann::json& id, int puerto, const std::string& html = {});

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
