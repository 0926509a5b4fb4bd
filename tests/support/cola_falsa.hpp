#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/servidor_http.hpp"

namespace koltra::prueba {

// A print-queue endpoint on loopback that behaves like the POS server: it
// keeps pending jobs and answers "obtener" with all of them until each one
// is reported through "actualizar". Scripted answers, when queued, go out
// first, one per fetch. Other paths (logo images) go to `otras`, 404 by
// default. Binds 127.0.0.1 on `puerto` (0: any), so a test can bring the
// server back on the same port.
//
// As with a real server, an answer already on its way when a job is
// reported still holds that job.
class ColaFalsa {
public:
    static constexpr const char* RUTA = "/tirillas/api_cola_impresion.php";
    using Respuesta = std::function<RespuestaGuion()>;

    struct Reporte {
        std::vector<std::pair<std::string, std::string>> parametros;
        std::chrono::steady_clock::time_point cuando;
        int respuesta = 200;  // the status it was answered with
        std::string parametro(const std::string& clave) const;
    };

    explicit ColaFalsa(int puerto = 0);
    ~ColaFalsa();  // lets held answers go first

    int puerto() const { return servidor_.puerto(); }
    std::string url() const { return servidor_.url(RUTA); }
    ServidorHttp& servidor() { return servidor_; }

    void agregar_trabajo(nlohmann::json trabajo);
    void guion(std::string cuerpo, std::string tipo = "application/json");
    void guion(Respuesta r);  // made when its fetch arrives
    // Answers for the paths that are not the queue.
    void otras(Respuesta r);
    std::size_t otras_peticiones() const;
    // An answer that holds the request until soltar() (or `tope`), then gives `r`.
    Respuesta retener(RespuestaGuion r, std::chrono::milliseconds tope);
    void soltar();
    // Each "obtener" answer is held this long (server latency).
    void demora_obtener(std::chrono::milliseconds d);
    // Each "obtener" answer is made on arrival and sent this much later, so
    // it may hold a job reported in between.
    void retraso_entrega(std::chrono::milliseconds d);
    // The next `veces` reports are answered `estado` after `demora`, and the
    // job stays pending (the server's write failed, or a proxy dropped it).
    void fallar_reportes(std::size_t veces, int estado,
                         std::chrono::milliseconds demora = std::chrono::milliseconds(0));

    std::vector<Reporte> reportes() const;
    void olvidar_reportes();
    std::size_t obtenciones() const;
    std::vector<PeticionRecibida> peticiones_obtener() const;
    bool esperar_reportes(std::size_t n,
                          std::chrono::milliseconds limite = std::chrono::seconds(20)) const;
    bool esperar_obtenciones(std::size_t n,
                             std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

private:
    RespuestaGuion atender(const PeticionRecibida& p);

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::deque<Respuesta> guion_;
    bool suelto_ = false;
    std::vector<nlohmann::json> pendientes_;
    std::vector<Reporte> reportes_;
    std::vector<PeticionRecibida> obtener_;
    std::chrono::milliseconds demora_{0};
    std::chrono::milliseconds retraso_{0};
    std::size_t fallos_reporte_ = 0;
    int estado_fallo_ = 500;
    std::chrono::milliseconds demora_fallo_{0};
    ServidorHttp servidor_;  // last: stops before the state it uses goes away
};

// A queue job for the printer on 127.0.0.1:`puerto` with page `html`, and
// the fields of `extra` added or replaced.
nlohmann::json trabajo_pedido(const nlohmann::json& id, int puerto, const std::string& html,
                              const nlohmann::json& extra = nlohmann::json::object());
// A kitchen ticket job: "<p>PEDIDO N {id}</p>".
nlohmann::json trabajo_pedido(const nlohmann::json& id, int puerto);

}  // namespace koltra::prueba
