// What the shop reads when a fetch fails: Spanish words with the status,
// the server's own message, and one line for a failure that keeps coming.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/protocolo.hpp"
#include "agent/resumen_fallos.hpp"
#include "support/agente_prueba.hpp"
#include "support/servidor_http.hpp"

namespace koltra {
namespace {

using namespace std::chrono_literals;
using prueba::RespuestaGuion;
using prueba::ServidorHttp;

constexpr char RUTA[] = "/tirillas/api_cola_impresion.php";

// What one fetch left to show: both texts are empty when it threw nothing, so a case that expects
// no failure compares against "" twice.
struct Resultado {
    std::string linea;
    std::string tag;
};

// The log line of one fetch, or "" when it gave a job list.
Resultado obtener(const std::string& url) {
    try {
        // The returned list is dropped, since only a throw matters here. The 400 ms limit keeps
        // the silent server case short, and the token is a text distinctive enough to be searched
        // for in the line later.
        obtener_trabajos(url, "t0k3n-secreto", "1", 400ms);
        return {"", ""};
    } catch (const std::exception& e) {
        Resultado r;
        // linea_de returns the line and fills the tag through its second argument, so r must exist
        // before the call.
        r.linea = ResumenFallos::linea_de(e, r.tag);
        return r;
    }
}

TEST(MensajesDeFallo, CadaFalloEnPalabrasDeLaTienda) {
    // The expected line holds exactly MAX_MENSAJE_SERVIDOR of these, so that constant has to stay
    // below 200 for the case to show a cut.
    const std::string largo(200, 'x');
    // The body decides the outcome, not the status: a page is a failure even with 200, and leading
    // whitespace does not hide it. An object speaks through its first text in document order: with
    // z = 1, msg = " primero " and a = "segundo", the number is passed over and msg wins, trimmed,
    // although a sorts first. An object whose only text is empty counts as no message, so nothing
    // is thrown.
    const struct {
        const char* nombre;
        RespuestaGuion respuesta;
        std::string linea;  // {destino} becomes 127.0.0.1:{port}
        const char* tag;
    } casos[] = {
        {"500 con HTML", {500, "<!DOCTYPE html><html><body>Error</body></html>", "text/html"},
         "Red: el servidor respondió HTTP 500 con una página, no con la cola", "error"},
        {"200 con HTML", {200, "\n  <html>hola</html>", "text/html"},
         "Red: el servidor respondió HTTP 200 con una página, no con la cola", "error"},
        {"vacio", {200, "", "text/plain"},
         "Red: el servidor respondió HTTP 200 sin contenido, no con la cola", "error"},
        {"texto", {404, "Not Found", "text/plain"},
         "Red: el servidor respondió HTTP 404 con un texto que no es la cola", "error"},
        {"objeto con error", {200, R"({"error": "token inválido"})", "application/json"},
         "⚠ Servidor: token inválido", "warn"},
        {"primer texto en su orden", {403, R"({"z": 1, "msg": " primero ", "a": "segundo"})", "application/json"},
         "⚠ Servidor: primero", "warn"},
        {"texto largo", {200, "{\"error\": \"" + largo + "\"}", "application/json"},
         "⚠ Servidor: " + std::string(MAX_MENSAJE_SERVIDOR, 'x'), "warn"},
        {"objeto sin texto", {200, R"({"ok": true, "n": 0, "vacio": ""})", "application/json"}, "", ""},
        {"lista", {200, "[]", "application/json"}, "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new server for each case, so no answer is left over from the one before.
        ServidorHttp servidor;
        servidor.responder(RUTA, c.respuesta);
        const Resultado r = obtener(servidor.url(RUTA));
        EXPECT_EQ(r.linea, c.linea);
        EXPECT_EQ(r.tag, c.tag);
    }
}

TEST(MensajesDeFallo, ConexionRechazadaYServidorQueNoContesta) {
    int puerto = 0;
    {
        ServidorHttp cerrado;  // a port that was just free
        // The number has to outlive the server, which is destroyed at the closing brace; the
        // request below counts on nobody listening there any more.
        puerto = cerrado.puerto();
    }
    const std::string destino = "127.0.0.1:" + std::to_string(puerto);
    Resultado r = obtener("http://" + destino + RUTA);
    EXPECT_EQ(r.linea, "Red: no se pudo conectar con " + destino + " (conexión rechazada)");
    EXPECT_EQ(r.tag, "error");

    ServidorHttp mudo;
    mudo.responder(RUTA, [](const prueba::PeticionRecibida&) {
        // Longer than the 400 ms that obtener allows, so the client gives up before this answer
        // exists.
        std::this_thread::sleep_for(1500ms);
        return RespuestaGuion{200, "[]", "application/json"};
    });
    r = obtener(mudo.url(RUTA));
    // A limit of 400 ms reads as 1 s: the line speaks in whole seconds and does not say 0.
    EXPECT_EQ(r.linea, "Red: el servidor 127.0.0.1:" + std::to_string(mudo.puerto()) +
                           " no respondió a tiempo (1 s)");

    // The .invalid domain is reserved and never resolves, so this reaches the name lookup failure
    // on any network.
    r = obtener("http://no-existe.invalid" + std::string(RUTA));
    // Only the start is compared, because the words inside the parentheses vary by system.
    EXPECT_EQ(r.linea.rfind("Red: no se encontró el servidor no-existe.invalid (", 0), 0u) << r.linea;
    // The token never shows, not even through the platform's text.
    EXPECT_EQ(r.linea.find("t0k3n"), std::string::npos) << r.linea;
}

// Lines logged for a sequence of fetch outcomes, with a clock the test moves.
class ResumenTest : public ::testing::Test {
protected:
    using Linea = prueba::LineaLog;
    std::chrono::steady_clock::time_point ahora_{};
    prueba::RegistroLog log_;
    // Both functions capture this and use log_ and ahora_, which are declared earlier so that they
    // exist before resumen_ and outlive it.
    ResumenFallos resumen_{[this](const std::string& m, const std::string& t) { log_.anotar(m, t); },
                           [this] { return ahora_; }};
    // Moves the clock without sleeping, so five minutes of failures run at once.
    void pasar(std::chrono::seconds s) { ahora_ += s; }
};

TEST_F(ResumenTest, UnFalloRepetidoSeDiceUnaVezYLuegoSeResume) {
    resumen_.exito();  // nothing to recover from
    EXPECT_TRUE(log_.lineas().empty());
    resumen_.fallo("Red: caído", "error");
    // These 99 repeats fall at 3 s to 297 s, all short of the 300 s summary, so they are counted
    // and not logged.
    for (int i = 0; i < 99; ++i) {  // every 3 s for almost 5 minutes
        pasar(3s);
        resumen_.fallo("Red: caído", "error");
    }
    ASSERT_EQ(log_.lineas(), (std::vector<Linea>{{"Red: caído", "error"}}));
    pasar(3s);
    resumen_.fallo("Red: caído", "error");  // 300 s after the first line
    EXPECT_EQ(log_.lineas().back(), (Linea{"  (se repite: 100 veces)", "error"}));
    pasar(3s);
    // The summary set the count back to zero, so this is repeat 1 of a new stretch.
    resumen_.fallo("Red: caído", "error");
    pasar(3s);
    // Success first writes the pending count, then the recovery line; in the other order the
    // repeats would seem to follow the recovery.
    resumen_.exito();
    EXPECT_EQ(log_.lineas(), (std::vector<Linea>{{"Red: caído", "error"},
                                           {"  (se repite: 100 veces)", "error"},
                                           {"  (se repite: 1 veces)", "error"},
                                           {ResumenFallos::RESTABLECIDA, "ok"}}));
    // With no failure open, a second success adds nothing.
    resumen_.exito();
    EXPECT_EQ(log_.lineas().size(), 4u);
}

TEST_F(ResumenTest, OtroFalloCierraElAnteriorYUnMensajeSeDiceSoloCuandoCambia) {
    resumen_.fallo(MensajeServidor("token inválido"));
    resumen_.fallo(MensajeServidor("token inválido"));
    // A new message closes the one before: its pending repeat is logged first, under the old tag.
    // This one comes only once, so no repeat line follows it.
    resumen_.fallo(MensajeServidor("empresa desconocida"));
    // The exception type picks the form: MensajeServidor gives the server's words as a warning, a
    // plain Error gets the "Red: " prefix and the error tag.
    resumen_.fallo(Error("el servidor respondió HTTP 500 con una página, no con la cola"));
    resumen_.fallo(Error("el servidor respondió HTTP 500 con una página, no con la cola"));
    resumen_.exito();
    EXPECT_EQ(log_.lineas(), (std::vector<Linea>{
                           {"⚠ Servidor: token inválido", "warn"},
                           {"  (se repite: 1 veces)", "warn"},
                           {"⚠ Servidor: empresa desconocida", "warn"},
                           {"Red: el servidor respondió HTTP 500 con una página, no con la cola", "error"},
                           {"  (se repite: 1 veces)", "error"},
                           {ResumenFallos::RESTABLECIDA, "ok"},
                       }));
}

}  // namespace
}  // namespace koltra
