/*
 * Runs http_get against servers on the loopback address and checks what it returns or the text of
 * the Error it throws. Most tests script a ServidorHttp with one answer per path; the redirect
 * test uses its own httplib server. Expected failures go through mensaje_de, which turns the
 * thrown Error into a string, so wording that names the host, port or limit can be compared.
 */
#include "platform/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/error.hpp"
#include "support/servidor_http.hpp"

namespace koltra {
namespace {

using namespace std::chrono_literals;
using prueba::RespuestaGuion;
using prueba::ServidorHttp;

// Catches only Error, so an exception of another type escapes and fails the calling test. A
// request that succeeds is recorded as a failure here and yields an empty string.
std::string mensaje_de(const std::string& url, const OpcionesHttp& o = {}) {
    try {
        http_get(url, o);
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error for " << url;
    return "";
}

TEST(HttpGet, DevuelveEstadoYCuerpo) {
    ServidorHttp srv;
    // The length 7 keeps the NUL and what follows it; built from the bare literal, the string
    // would stop after "uno".
    srv.responder("/a", RespuestaGuion{200, std::string("uno\0dos", 7)});
    srv.responder("/b", RespuestaGuion{500, "fallo"});
    const auto a = http_get(srv.url("/a"));
    EXPECT_EQ(a.estado, 200);
    EXPECT_EQ(a.cuerpo, std::string("uno\0dos", 7));
    const auto b = http_get(srv.url("/b"));
    EXPECT_EQ(b.estado, 500);
    EXPECT_EQ(b.cuerpo, "fallo");
    // Error statuses come back as ordinary answers and do not throw, including the 404 for a path
    // with no script.
    EXPECT_EQ(http_get(srv.url("/nada")).estado, 404);
}

TEST(HttpGet, TiempoLimiteDeLaPeticionEntera) {
    ServidorHttp srv;
    std::promise<void> soltar;
    std::shared_future<void> soltado = soltar.get_future().share();
    // The handler holds its answer until the test releases it, or for 5 s at most, so the client's
    // own limit has to end the request.
    srv.responder("/lento", ServidorHttp::Manejador([soltado](const prueba::PeticionRecibida&) {
                      soltado.wait_for(5s);
                      return RespuestaGuion{200, "tarde"};
                  }));
    OpcionesHttp o;
    o.tiempo_limite = 150ms;
    const auto inicio = std::chrono::steady_clock::now();
    const std::string m = mensaje_de(srv.url("/lento"), o);
    const auto duracion = std::chrono::steady_clock::now() - inicio;
    // Released only after the time is taken; otherwise the handler would sit out its full 5 s.
    soltar.set_value();
    // The message gives whole seconds rounded up, so 150 ms reads as 1 s.
    EXPECT_EQ(m, "el servidor 127.0.0.1:" + std::to_string(srv.puerto()) + " no respondió a tiempo (1 s)");
    EXPECT_LT(duracion, 3s);
}

TEST(HttpGet, TopeDeTamanoDelCuerpo) {
    ServidorHttp srv;
    srv.responder("/justo", RespuestaGuion{200, std::string(1000, 'x')});
    srv.responder("/grande", RespuestaGuion{200, std::string(1001, 'x')});
    OpcionesHttp o;
    // The cap is inclusive: 1000 bytes pass and 1001 throw.
    o.max_cuerpo = 1000;
    EXPECT_EQ(http_get(srv.url("/justo"), o).cuerpo.size(), 1000u);
    EXPECT_NE(mensaje_de(srv.url("/grande"), o).find("1000 bytes"), std::string::npos);
    // A large body is read whole below the default cap.
    srv.responder("/mega", RespuestaGuion{200, std::string(3u << 20, 'y')});
    EXPECT_EQ(http_get(srv.url("/mega")).cuerpo.size(), 3u << 20);
}

// Redirect chains need Location headers: a bare httplib server on port 0.
class ServidorRedirecciones {
public:
    ServidorRedirecciones() {
        // Each /rN points to /r(N-1) and /r0 answers, so /r5 costs five redirects and /r6 needs a
        // sixth.
        srv_.Get(R"(/r(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n == 0) {
                res.set_content("destino", "text/plain");
            } else {
                res.set_redirect(url("/r" + std::to_string(n - 1)));
            }
        });
        srv_.Get("/fuera", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        // Binding before the thread starts fixes the port, which url() needs.
        puerto_ = srv_.bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~ServidorRedirecciones() {
        // stop() makes the listening call return so join() can finish; destroying a thread that is
        // still joinable would end the program.
        srv_.stop();
        hilo_.join();
    }
    std::string url(const std::string& ruta) const {
        return "http://127.0.0.1:" + std::to_string(puerto_) + ruta;
    }

private:
    httplib::Server srv_;
    int puerto_ = 0;
    std::thread hilo_;
};

TEST(HttpGet, RedireccionesHastaCinco) {
    ServidorRedirecciones srv;
    const auto r = http_get(srv.url("/r5"));
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, "destino");
    EXPECT_NE(mensaje_de(srv.url("/r6")).find("redirect"), std::string::npos);
    // Only http and https are followed.
    EXPECT_FALSE(mensaje_de(srv.url("/fuera")).empty());
}

TEST(HttpGet, ConexionRechazadaEnPalabras) {
    std::string url;
    int puerto = 0;
    {
        // The server dies at the end of this block, leaving a port that was just free to bind and
        // where nothing listens now.
        ServidorHttp srv;
        url = srv.url("/logo.png");
        puerto = srv.puerto();
    }
    const std::string m = mensaje_de(url);
    EXPECT_EQ(m, "no se pudo conectar con 127.0.0.1:" + std::to_string(puerto) + " (conexión rechazada)");
    EXPECT_NE(mensaje_de("ftp://127.0.0.1/x"), "");
    EXPECT_NE(mensaje_de("no es una url"), "");
}

TEST(HostDeUrl, MinusculasSinPuerto) {
    EXPECT_EQ(host_de_url("http://Tienda.LOCAL:8080/a.php"), "tienda.local");
    EXPECT_EQ(host_de_url("https://192.168.1.20/x"), "192.168.1.20");
    EXPECT_EQ(host_de_url("sin esquema"), std::nullopt);
}

}  // namespace
}  // namespace koltra
