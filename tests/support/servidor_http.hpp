#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace koltra::prueba {

// One request as the server saw it, query parameters in their order.
struct PeticionRecibida {
    std::string ruta;
    std::vector<std::pair<std::string, std::string>> parametros;
    std::string parametro(const std::string& clave) const;  // first value or ""
};

struct RespuestaGuion {
    int estado = 200;
    std::string cuerpo;
    std::string tipo = "application/octet-stream";
};

// A real HTTP server on 127.0.0.1 running on its own thread, for tests, on
// `puerto` (0: chosen by the system; a fixed one lets a test bring a server
// back where it was). Routes answer scripted responses; every request is
// recorded.
class ServidorHttp {
public:
    using Manejador = std::function<RespuestaGuion(const PeticionRecibida&)>;

    explicit ServidorHttp(int puerto = 0);
    ~ServidorHttp();
    ServidorHttp(const ServidorHttp&) = delete;
    ServidorHttp& operator=(const ServidorHttp&) = delete;

    int puerto() const { return puerto_; }
    // "http://127.0.0.1:{port}{ruta}"
    std::string url(const std::string& ruta = "") const;

    // Fixed answer / computed answer for an exact path. Unknown paths get 404.
    void responder(const std::string& ruta, RespuestaGuion respuesta);
    void responder(const std::string& ruta, Manejador manejador);
    // The answer for every path without a route of its own (404 unless set).
    void responder_resto(Manejador manejador);

    std::vector<PeticionRecibida> peticiones() const;
    std::size_t cuantas(const std::string& ruta) const;
    void olvidar_peticiones();

private:
    std::unique_ptr<httplib::Server> servidor_;
    std::thread hilo_;
    int puerto_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Manejador> rutas_;
    Manejador resto_;
    std::vector<PeticionRecibida> peticiones_;
};

}  // namespace koltra::prueba
