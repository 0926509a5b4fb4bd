/*
 * Runs an httplib server on its own thread and answers GET requests from a table of scripted
 * handlers. A request goes through one catch-all route, which records it, looks up its exact path
 * and falls back to the handler for the rest or to a 404. The test and the server's threads share
 * the record and the table, so both are touched under one mutex. The constructor returns once the
 * server is running, so a test may send requests straight away.
 */
#include "support/servidor_http.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace koltra::prueba {

namespace {

// Query parameters in the order they were sent (httplib's own map sorts them).
std::vector<std::pair<std::string, std::string>> parametros_en_orden(const std::string& objetivo) {
    std::vector<std::pair<std::string, std::string>> r;
    const auto q = objetivo.find('?');
    if (q == std::string::npos) return r;
    std::string consulta = objetivo.substr(q + 1);
    std::size_t desde = 0;
    // For "a=1&b" (size 5) `desde` goes 0, 4, 6 and the loop ends. Empty pieces, as in "a&&b", are
    // skipped.
    while (desde <= consulta.size()) {
        auto fin = consulta.find('&', desde);
        if (fin == std::string::npos) fin = consulta.size();
        const std::string par = consulta.substr(desde, fin - desde);
        if (!par.empty()) {
            const auto igual = par.find('=');
            // Without '=' `igual` is npos and the whole piece becomes the key; "a=b=c" splits at
            // the first one into "a" and "b=c".
            const std::string clave = par.substr(0, igual);
            const std::string valor = igual == std::string::npos ? "" : par.substr(igual + 1);
            // Decoded after splitting, so an encoded %26 or %3D inside a value does not act as a
            // separator.
            r.emplace_back(httplib::detail::decode_url(clave, true),
                           httplib::detail::decode_url(valor, true));
        }
        desde = fin + 1;
    }
    return r;
}

}  // namespace

std::string PeticionRecibida::parametro(const std::string& clave) const {
    for (const auto& [k, v] : parametros) {
        if (k == clave) return v;
    }
    return "";
}

ServidorHttp::ServidorHttp(int puerto) : servidor_(std::make_unique<httplib::Server>()) {
    auto manejar = [this](const httplib::Request& req, httplib::Response& res) {
        PeticionRecibida p;
        p.ruta = req.path;
        p.parametros = parametros_en_orden(req.target);
        Manejador manejador;
        {
            // The handler is copied out under the lock and called after its release: one that
            // calls cuantas() or responder() would otherwise deadlock on this mutex.
            std::lock_guard<std::mutex> g(mutex_);
            peticiones_.push_back(p);
            auto it = rutas_.find(req.path);
            manejador = it != rutas_.end() ? it->second : resto_;
        }
        if (!manejador) {
            res.status = 404;
            res.set_content("no encontrado", "text/plain");
            return;
        }
        const RespuestaGuion r = manejador(p);
        res.status = r.estado;
        res.set_content(r.cuerpo, r.tipo.c_str());
    };
    servidor_->Get(".*", manejar);
    // The library listens with a backlog of 5: a burst of connections (a
    // whole answer's worth of reports at once) would see dropped SYNs and
    // one-second retransmissions. Listening again raises the backlog.
    int socket_escucha = -1;
    servidor_->set_socket_options([&socket_escucha](socket_t s) {
        int si = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&si), sizeof si);
        socket_escucha = static_cast<int>(s);
    });
    if (puerto == 0) {
        puerto_ = servidor_->bind_to_any_port("127.0.0.1");
    } else if (servidor_->bind_to_port("127.0.0.1", puerto)) {
        puerto_ = puerto;
    }
    if (puerto_ > 0 && socket_escucha >= 0) ::listen(socket_escucha, 1024);
    // A failed fixed bind leaves 0 and a failed free-port bind gives a negative number. Both end
    // here, before the thread starts, so no running thread is left behind.
    if (puerto_ <= 0) throw std::runtime_error("no se pudo abrir el servidor de pruebas");
    hilo_ = std::thread([this] { servidor_->listen_after_bind(); });
    while (!servidor_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServidorHttp::~ServidorHttp() {
    // stop() makes listen_after_bind() return; joining first would wait forever.
    servidor_->stop();
    if (hilo_.joinable()) hilo_.join();
}

std::string ServidorHttp::url(const std::string& ruta) const {
    return "http://127.0.0.1:" + std::to_string(puerto_) + ruta;
}

void ServidorHttp::responder(const std::string& ruta, RespuestaGuion respuesta) {
    responder(ruta, Manejador([respuesta](const PeticionRecibida&) { return respuesta; }));
}

void ServidorHttp::responder(const std::string& ruta, Manejador manejador) {
    std::lock_guard<std::mutex> g(mutex_);
    rutas_[ruta] = std::move(manejador);
}

void ServidorHttp::responder_resto(Manejador manejador) {
    std::lock_guard<std::mutex> g(mutex_);
    resto_ = std::move(manejador);
}

std::vector<PeticionRecibida> ServidorHttp::peticiones() const {
    std::lock_guard<std::mutex> g(mutex_);
    return peticiones_;
}

std::size_t ServidorHttp::cuantas(const std::string& ruta) const {
    std::lock_guard<std::mutex> g(mutex_);
    std::size_t n = 0;
    for (const auto& p : peticiones_) n += (p.ruta == ruta);
    return n;
}

void ServidorHttp::olvidar_peticiones() {
    std::lock_guard<std::mutex> g(mutex_);
    peticiones_.clear();
}

}  // namespace koltra::prueba
