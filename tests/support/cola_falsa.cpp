/*
 * Plays the print queue's server for the agent tests. A fetch ("obtener") returns the pending jobs
 * as JSON, or the next scripted reply if one is queued, and a report ("actualizar") is recorded
 * and removes its job, unless it was set to fail. The test and the server's handlers share this
 * state under mutex_, while cv_ wakes both the tests waiting for a count and the replies held by
 * retener().
 */
#include "support/cola_falsa.hpp"

#include <thread>

namespace koltra::prueba {

namespace {

// The id as it travels in a query string.
std::string id_en_texto(const nlohmann::json& id) {
    // Taken as it is, because dump() would put quotes around it. The number 7 and the string "7"
    // thus both give 7, the form in which the report sends the id back.
    if (id.is_string()) return id.get<std::string>();
    if (id.is_null()) return "";
    return id.dump();
}

}  // namespace

std::string ColaFalsa::Reporte::parametro(const std::string& clave) const {
    for (const auto& [k, v] : parametros) {
        if (k == clave) return v;
    }
    return "";
}

ColaFalsa::ColaFalsa(int puerto) : servidor_(puerto) {
    servidor_.responder(RUTA, ServidorHttp::Manejador(
                                  [this](const PeticionRecibida& p) { return atender(p); }));
}

// Lets go of replies still held by retener(), so that they do not wait out their limit while the
// server is being destroyed.
ColaFalsa::~ColaFalsa() { soltar(); }

void ColaFalsa::agregar_trabajo(nlohmann::json trabajo) {
    std::lock_guard<std::mutex> l(mutex_);
    pendientes_.push_back(std::move(trabajo));
}

void ColaFalsa::guion(std::string cuerpo, std::string tipo) {
    guion([r = RespuestaGuion{200, std::move(cuerpo), std::move(tipo)}] { return r; });
}

void ColaFalsa::guion(Respuesta r) {
    std::lock_guard<std::mutex> l(mutex_);
    guion_.push_back(std::move(r));
}

void ColaFalsa::otras(Respuesta r) {
    servidor_.responder_resto(
        ServidorHttp::Manejador([r = std::move(r)](const PeticionRecibida&) { return r(); }));
}

std::size_t ColaFalsa::otras_peticiones() const {
    std::size_t n = 0;
    for (const auto& p : servidor_.peticiones()) n += p.ruta != RUTA ? 1 : 0;
    return n;
}

ColaFalsa::Respuesta ColaFalsa::retener(RespuestaGuion r, std::chrono::milliseconds tope) {
    return [this, r, tope] {
        // Waits for soltar() or for the limit, whichever comes first, and sends the reply either
        // way. Since soltar() leaves suelto_ true, replies asked for after it are not held.
        std::unique_lock<std::mutex> l(mutex_);
        cv_.wait_for(l, tope, [&] { return suelto_; });
        return r;
    };
}

void ColaFalsa::soltar() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        suelto_ = true;
    }
    cv_.notify_all();
}

void ColaFalsa::retraso_entrega(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> l(mutex_);
    retraso_ = d;
}

void ColaFalsa::fallar_reportes(std::size_t veces, int estado, std::chrono::milliseconds demora) {
    std::lock_guard<std::mutex> l(mutex_);
    fallos_reporte_ = veces;
    estado_fallo_ = estado;
    demora_fallo_ = demora;
}

void ColaFalsa::demora_obtener(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> l(mutex_);
    demora_ = d;
}

RespuestaGuion ColaFalsa::atender(const PeticionRecibida& p) {
    const std::string accion = p.parametro("accion");
    if (accion == "actualizar") {
        std::unique_lock<std::mutex> l(mutex_);
        // A failed report is recorded with its status, but its job stays pending and will be
        // handed out again. After fallar_reportes(2, ...), for example, two reports fail and the
        // third is accepted.
        if (fallos_reporte_ > 0) {
            --fallos_reporte_;
            const int estado = estado_fallo_;
            const auto demora = demora_fallo_;
            reportes_.push_back({p.parametros, std::chrono::steady_clock::now(), estado});
            cv_.notify_all();
            // Released before the sleep so that other requests and the waiting test are not
            // blocked by it.
            l.unlock();
            if (demora.count() > 0) std::this_thread::sleep_for(demora);
            return {estado, R"({"error":"no guardado"})", "application/json"};
        }
        const std::string id = p.parametro("col_id");
        // Removes all jobs with this id, duplicates included. The check for col_id comes first
        // because a constant JSON object must not be indexed with a key it lacks.
        std::erase_if(pendientes_, [&](const nlohmann::json& t) {
            return t.contains("col_id") && id_en_texto(t["col_id"]) == id;
        });
        reportes_.push_back({p.parametros, std::chrono::steady_clock::now()});
        cv_.notify_all();
        return {200, R"({"ok":true})", "application/json"};
    }
    if (accion != "obtener") return {400, R"({"error":"accion"})", "application/json"};

    std::chrono::milliseconds demora{0};
    {
        std::lock_guard<std::mutex> l(mutex_);
        // The delay is copied under the lock and slept without it.
        demora = demora_;
    }
    if (demora.count() > 0) std::this_thread::sleep_for(demora);
    RespuestaGuion r;
    Respuesta siguiente;
    std::chrono::milliseconds retraso{0};
    {
        // The fetch is counted and its job list fixed here, between the two delays. A job added or
        // reported during the second one does not change this reply, and esperar_obtenciones() may
        // return before the reply is sent.
        std::lock_guard<std::mutex> l(mutex_);
        retraso = retraso_;
        obtener_.push_back(p);
        if (!guion_.empty()) {
            // Each scripted reply serves one fetch and is then gone; when none are left, the
            // pending jobs are served again.
            siguiente = std::move(guion_.front());
            guion_.pop_front();
        } else {
            r = {200, nlohmann::json(pendientes_).dump(), "application/json"};
        }
    }
    cv_.notify_all();
    // Called with mutex_ free, because a reply made by retener() locks it itself and would
    // otherwise block forever.
    if (siguiente) r = siguiente();
    if (retraso.count() > 0) std::this_thread::sleep_for(retraso);
    return r;
}

std::vector<ColaFalsa::Reporte> ColaFalsa::reportes() const {
    std::lock_guard<std::mutex> l(mutex_);
    return reportes_;
}

void ColaFalsa::olvidar_reportes() {
    std::lock_guard<std::mutex> l(mutex_);
    reportes_.clear();
}

std::size_t ColaFalsa::obtenciones() const {
    std::lock_guard<std::mutex> l(mutex_);
    return obtener_.size();
}

std::vector<PeticionRecibida> ColaFalsa::peticiones_obtener() const {
    std::lock_guard<std::mutex> l(mutex_);
    return obtener_;
}

bool ColaFalsa::esperar_reportes(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(mutex_);
    // The count starts over at olvidar_reportes(), and failed reports are part of it.
    return cv_.wait_for(l, limite, [&] { return reportes_.size() >= n; });
}

bool ColaFalsa::esperar_obtenciones(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, limite, [&] { return obtener_.size() >= n; });
}

nlohmann::json trabajo_pedido(const nlohmann::json& id, int puerto, const std::string& html,
                              const nlohmann::json& extra) {
    nlohmann::json t = {{"col_id", id},
                        {"col_impresora_ip", "127.0.0.1"},
                        {"col_puerto", puerto},
                        {"col_contenido", html}};
    // Keys already set are replaced, so extra can change the port or the content as well as add
    // fields.
    t.update(extra);
    return t;
}

nlohmann::json trabajo_pedido(const nlohmann::json& id, int puerto) {
    return trabajo_pedido(id, puerto, "<p>PEDIDO N " + id_en_texto(id) + "</p>");
}

}  // namespace koltra::prueba
