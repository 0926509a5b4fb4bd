#include "support/agente_prueba.hpp"

#include <httplib.h>

#include <stdexcept>

#include "agent/protocolo.hpp"
#include "render/logos.hpp"

namespace koltra::prueba {

using namespace std::chrono_literals;

void RegistroLog::anotar(const std::string& msg, const std::string& tag) {
    {
        std::lock_guard<std::mutex> l(m_);
        lineas_.push_back({msg, tag});
    }
    cv_.notify_all();
}

std::vector<LineaLog> RegistroLog::lineas() const {
    std::lock_guard<std::mutex> l(m_);
    return lineas_;
}

bool RegistroLog::esperar(const std::string& prefijo, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, limite, [&] {
        for (const auto& x : lineas_) {
            if (x.msg.rfind(prefijo, 0) == 0) return true;
        }
        return false;
    });
}

std::size_t RegistroLog::cuantas(const std::string& prefijo) const {
    std::lock_guard<std::mutex> l(m_);
    std::size_t n = 0;
    for (const auto& x : lineas_) n += x.msg.rfind(prefijo, 0) == 0 ? 1 : 0;
    return n;
}

struct ColaGuion::Estado {
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::deque<Respuesta> guion;
    Respuesta otras;
    std::vector<Reporte> reportes;
    std::size_t obtenciones = 0;
    std::size_t otras_peticiones = 0;
    bool suelto = false;
};

ColaGuion::ColaGuion(int puerto) : estado_(std::make_shared<Estado>()), servidor_(std::make_unique<httplib::Server>()) {
    auto e = estado_;
    servidor_->Get(".*", [e](const httplib::Request& req, httplib::Response& res) {
        RespuestaGuion r{404, "no", "text/plain"};
        if (req.path == RUTA) {
            const std::string accion = req.get_param_value("accion");
            if (accion == "actualizar") {
                std::lock_guard<std::mutex> l(e->m);
                e->reportes.push_back({req.get_param_value("col_id"), req.get_param_value("estado")});
                e->cv.notify_all();
                r = {200, R"({"ok":true})", "application/json"};
            } else {
                Respuesta siguiente;
                {
                    std::lock_guard<std::mutex> l(e->m);
                    ++e->obtenciones;
                    if (!e->guion.empty()) {
                        siguiente = std::move(e->guion.front());
                        e->guion.pop_front();
                    }
                    e->cv.notify_all();
                }
                r = siguiente ? siguiente() : RespuestaGuion{200, "[]", "application/json"};
            }
        } else {
            Respuesta otras;
            {
                std::lock_guard<std::mutex> l(e->m);
                ++e->otras_peticiones;
                otras = e->otras;
            }
            if (otras) r = otras();
        }
        res.status = r.estado;
        res.set_content(r.cuerpo, r.tipo.c_str());
    });
    if (puerto == 0) {
        puerto_ = servidor_->bind_to_any_port("127.0.0.1");
    } else if (servidor_->bind_to_port("127.0.0.1", puerto)) {
        puerto_ = puerto;
    }
    if (puerto_ <= 0) throw std::runtime_error("no se pudo abrir el puerto de la cola");
    hilo_ = std::thread([this] { servidor_->listen_after_bind(); });
}

ColaGuion::~ColaGuion() {
    soltar();
    servidor_->stop();
    if (hilo_.joinable()) hilo_.join();
}

std::string ColaGuion::url() const { return "http://127.0.0.1:" + std::to_string(puerto_) + RUTA; }

void ColaGuion::encolar(Respuesta r) {
    std::lock_guard<std::mutex> l(estado_->m);
    estado_->guion.push_back(std::move(r));
}

void ColaGuion::encolar(const nlohmann::json& trabajos) {
    const std::string cuerpo = trabajos.dump();
    encolar([cuerpo] { return RespuestaGuion{200, cuerpo, "application/json"}; });
}

void ColaGuion::otras(Respuesta r) {
    std::lock_guard<std::mutex> l(estado_->m);
    estado_->otras = std::move(r);
}

ColaGuion::Respuesta ColaGuion::retener(RespuestaGuion r, std::chrono::milliseconds tope) {
    std::weak_ptr<Estado> debil = estado_;
    return [debil, r, tope] {
        if (auto e = debil.lock()) {
            std::unique_lock<std::mutex> l(e->m);
            e->cv.wait_for(l, tope, [&] { return e->suelto; });
        }
        return r;
    };
}

void ColaGuion::soltar() {
    {
        std::lock_guard<std::mutex> l(estado_->m);
        estado_->suelto = true;
    }
    estado_->cv.notify_all();
}

std::vector<ColaGuion::Reporte> ColaGuion::reportes() const {
    std::lock_guard<std::mutex> l(estado_->m);
    return estado_->reportes;
}

bool ColaGuion::esperar_reportes(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(estado_->m);
    return estado_->cv.wait_for(l, limite, [&] { return estado_->reportes.size() >= n; });
}

std::size_t ColaGuion::obtenciones() const {
    std::lock_guard<std::mutex> l(estado_->m);
    return estado_->obtenciones;
}

bool ColaGuion::esperar_obtenciones(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(estado_->m);
    return estado_->cv.wait_for(l, limite, [&] { return estado_->obtenciones >= n; });
}

std::size_t ColaGuion::otras_peticiones() const {
    std::lock_guard<std::mutex> l(estado_->m);
    return estado_->otras_peticiones;
}

nlohmann::json trabajo_pedido(const nlohmann::json& id, int puerto, const std::string& html) {
    const std::string pagina =
        html.empty() ? "<p>PEDIDO N " + (id.is_string() ? id.get<std::string>() : id.dump()) + "</p>" : html;
    return {{"col_id", id},
            {"col_impresora_ip", "127.0.0.1"},
            {"col_puerto", puerto},
            {"col_contenido", pagina}};
}

AgenteEnMarcha::AgenteEnMarcha(const std::string& url, const std::string& intervalo,
                               FabricaConexiones conectar)
    : AgenteEnMarcha(url, intervalo, Colaboradores{.conectar = std::move(conectar)}) {}

AgenteEnMarcha::AgenteEnMarcha(const std::string& url, const std::string& intervalo,
                               Colaboradores col, bool mantener_segundo) {
    if (!mantener_segundo) col.segundo = SEGUNDO_DE_PRUEBA;
    agente_ = std::make_shared<Agente>(
        url, "token-de-prueba", "3", Agente::leer_intervalo(intervalo).value(),
        [log = log_](const std::string& m, const std::string& t) { log->anotar(m, t); }, 0, false,
        std::move(col));
    hilo_ = std::async(std::launch::async, [a = agente_] { a->run(); });
}

AgenteEnMarcha::~AgenteEnMarcha() { detener(); }

std::size_t AgenteEnMarcha::en_proceso() { return agente_->en_proceso(); }

bool AgenteEnMarcha::esperar_libre(std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (en_proceso() > 0) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void AgenteEnMarcha::detener() {
    if (!hilo_.valid()) return;
    agente_->stop();
    hilo_.wait();
    hilo_ = {};
    agente_->esperar(std::chrono::steady_clock::now() + 30s);
}

}  // namespace koltra::prueba
