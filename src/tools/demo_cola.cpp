/*
 * Runs a small HTTP print queue on a loopback port, with its own server thread. Requests to the
 * queue address go through responder, while other GET paths are looked up among the stored files.
 * Handlers and callers on other threads share the jobs, fixes, files and reports under one mutex,
 * and each accepted update wakes whoever waits for the queue to empty.
 */
#include "tools/demo_cola.hpp"

#include <httplib.h>

#include "platform/error.hpp"

namespace koltra::demo {

// Lets numeric and text ids compare equal: both 102 and "102" give "102", while null gives an
// empty text.
std::string texto_de_id(const nlohmann::json& col_id) {
    if (col_id.is_string()) return col_id.get<std::string>();
    if (col_id.is_null()) return "";
    return col_id.dump();
}

ColaDemo::ColaDemo(std::string token, std::string empresa)
    : token_(std::move(token)), empresa_(std::move(empresa)),
      servidor_(std::make_unique<httplib::Server>()) {
    servidor_->Get("/tirillas/api_cola_impresion.php",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       const std::string cuerpo = responder(
                           req.get_param_value("accion"), req.get_param_value("token"),
                           req.get_param_value("empresa"), req.get_param_value("col_id"),
                           req.get_param_value("estado"));
                       res.set_content(cuerpo, "application/json; charset=utf-8");
                   });
    // Handlers are tried in registration order, so this catch-all must come after the queue's
    // route or it would answer those requests with 404.
    servidor_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(mutex_);
        const auto it = archivos_.find(req.path);
        if (it == archivos_.end()) {
            res.status = 404;
            res.set_content("<html><body><h1>404 No encontrado</h1></body></html>", "text/html");
            return;
        }
        res.set_content(it->second.cuerpo, it->second.tipo.c_str());
    });
    // Binding before the thread starts fixes the port number, which base() needs for its
    // addresses.
    puerto_ = servidor_->bind_to_any_port("127.0.0.1");
    if (puerto_ <= 0) throw Error("no se puede abrir la cola de demostración en 127.0.0.1");
    // listen_after_bind blocks until the server stops, hence the separate thread. The wait below
    // holds the constructor until the server is running.
    hilo_ = std::thread([this] { servidor_->listen_after_bind(); });
    while (!servidor_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ColaDemo::~ColaDemo() {
    // Stopping first makes the listening call return; joining before that would block forever.
    servidor_->stop();
    if (hilo_.joinable()) hilo_.join();
}

std::string ColaDemo::base() const { return "http://127.0.0.1:" + std::to_string(puerto_); }

std::string ColaDemo::url_cola() const { return base() + "/tirillas/api_cola_impresion.php"; }

void ColaDemo::agregar(nlohmann::json trabajo) {
    std::lock_guard<std::mutex> g(mutex_);
    cola_.push_back(std::move(trabajo));
}

void ColaDemo::al_primer_error(const std::string& col_id, std::function<void(nlohmann::json&)> arreglo) {
    std::lock_guard<std::mutex> g(mutex_);
    arreglos_[col_id] = std::move(arreglo);
}

void ColaDemo::servir(const std::string& ruta, std::string cuerpo, std::string tipo) {
    std::lock_guard<std::mutex> g(mutex_);
    archivos_[ruta] = {std::move(cuerpo), std::move(tipo)};
}

std::string ColaDemo::responder(const std::string& accion, const std::string& token,
                                const std::string& empresa, const std::string& col_id,
                                const std::string& estado) {
    if (token != token_) return R"({"error":"Token inválido"})";
    std::lock_guard<std::mutex> g(mutex_);
    if (accion == "obtener") {
        nlohmann::json lista = nlohmann::json::array();
        // Another company gets an empty array, not an error.
        if (empresa == empresa_) {
            for (const auto& t : cola_) lista.push_back(t);
        }
        return lista.dump();
    }
    if (accion != "actualizar") return R"({"error":"Acción desconocida"})";
    // Recorded even when no queued job has this id.
    informes_.emplace_back(col_id, estado);
    for (auto it = cola_.begin(); it != cola_.end(); ++it) {
        if (texto_de_id((*it)["col_id"]) != col_id) continue;
        if (estado == "impreso") {
            cola_.erase(it);
        } else if (estado == "error") {
            const auto a = arreglos_.find(col_id);
            if (a != arreglos_.end()) {
                // Runs with mutex_ held, so the callback must not call this object's locking
                // methods. It edits the queued record itself: job 102 gets its new port here, and
                // the next "obtener" returns it.
                a->second(*it);
                arreglos_.erase(a);
            }
        }
        break;
    }
    cambio_.notify_all();
    return R"({"ok":true})";
}

bool ColaDemo::esperar_todos_impresos(std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> g(mutex_);
    // An already empty queue returns true at once, even with no time left.
    return cambio_.wait_for(g, limite, [&] { return cola_.empty(); });
}

std::vector<std::pair<std::string, std::string>> ColaDemo::informes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return informes_;
}

std::size_t ColaDemo::pendientes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return cola_.size();
}

}  // namespace koltra::demo
