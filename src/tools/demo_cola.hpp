#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace koltra::demo {

// A print queue on 127.0.0.1 (any free port) that answers like the POS
// server: "obtener" gives the company's pending jobs, "actualizar" with
// "impreso" takes a job out of the queue, with "error" leaves it in for the
// next fetch. It also serves files (the logo, the QR image) at fixed paths.
class ColaDemo {
public:
    ColaDemo(std::string token, std::string empresa);
    ~ColaDemo();
    ColaDemo(const ColaDemo&) = delete;
    ColaDemo& operator=(const ColaDemo&) = delete;

    // "http://127.0.0.1:{port}"
    std::string base() const;
    // "{base}/tirillas/api_cola_impresion.php"
    std::string url_cola() const;

    // A job record; `col_id` is its key.
    void agregar(nlohmann::json trabajo);
    // Runs on the job's record after its first "error" report, before the
    // next fetch sees it (staff fixing the printer's address, say).
    void al_primer_error(const std::string& col_id, std::function<void(nlohmann::json&)> arreglo);
    void servir(const std::string& ruta, std::string cuerpo, std::string tipo);

    // Waits until every job was reported "impreso"; false when `limite` ran out.
    bool esperar_todos_impresos(std::chrono::milliseconds limite) const;

    // Reports in arrival order: (col_id, estado).
    std::vector<std::pair<std::string, std::string>> informes() const;
    std::size_t pendientes() const;

private:
    struct Archivo {
        std::string cuerpo, tipo;
    };
    std::string responder(const std::string& accion, const std::string& token,
                          const std::string& empresa, const std::string& col_id,
                          const std::string& estado);

    std::string token_;
    std::string empresa_;
    std::unique_ptr<httplib::Server> servidor_;
    std::thread hilo_;
    int puerto_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable cambio_;
    std::vector<nlohmann::json> cola_;  // pending, in queue order
    std::map<std::string, std::function<void(nlohmann::json&)>> arreglos_;
    std::map<std::string, Archivo> archivos_;
    std::vector<std::pair<std::string, std::string>> informes_;
};

// A job's col_id as the report carries it: the decimal number or the text.
std::string texto_de_id(const nlohmann::json& col_id);

}  // namespace koltra::demo
