/*
 * Runs the print agent against a fake job queue and fake printers, then checks the traces it
 * leaves: log lines, reports sent back to the queue, and bytes and connections at the printer. The
 * usual order is to script the queue's replies, start the agent's loop on another thread, wait for
 * a number of fetches or reports, stop it, and only then compare. The waits count events because
 * fetching and printing run at the same time. Two table tests build a queue and an agent per case
 * inside the body, so the fixture's shutdown and token check do not cover those. The interval
 * parser is tested apart, without an agent.
 */
#include "agent/agente.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "render/escpos.hpp"
#include "support/cola_falsa.hpp"
#include "support/registro_log.hpp"
#include "support/impresora_falsa.hpp"
#include "support/textos_sistema.hpp"

namespace koltra {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using prueba::ColaFalsa;
using prueba::RegistroLog;
using Linea = prueba::LineaLog;
using prueba::ImpresoraFalsa;
using prueba::ModoImpresora;
using prueba::OpcionesImpresora;
using Reloj = std::chrono::steady_clock;

// TearDown searches the fixture's log for this exact text, so it must not be a string that an
// ordinary message could contain.
constexpr const char* TOKEN = "k7q2m9x4p1z8w3r5t";

// In the drawer test these three contents are the only thing that changes in the job, yet the log
// must name it Pedido, Prefactura or Factura: the agent has to tell the type from the HTML.
const char* const PEDIDO = "<p>PEDIDO N 12</p><p>Mesa 4</p>";
const char* const PREFACTURA = "<div id=\"company_name\">Casa</div><p>Subtotal 10.000</p>";
const char* const FACTURA = "<p>FACTURA POS 77</p><p>Caja: 1</p><p>Forma de Pago: Efectivo</p>";

// True when the printed bytes hold a line ending in exactly `ancho` hyphens. The newline bounds
// the run on the right and the check on the previous byte bounds it on the left. With a rule of 46
// hyphens, looking for 32 matches 14 bytes into the run, where the byte before is another hyphen,
// so the answer is false; looking for 56 finds nothing.
bool contiene_regla(const std::string& bytes, int ancho) {
    const std::string regla = std::string(static_cast<std::size_t>(ancho), '-') + "\n";
    const auto pos = bytes.find(regla);
    return pos != std::string::npos && (pos == 0 || bytes[pos - 1] != '-');
}

// One second of the fetch interval, in these tests.
constexpr auto SEGUNDO_DE_PRUEBA = std::chrono::milliseconds(10);

// Owns one queue, one log and at most one agent per test. A test may call crear() first to pass
// its own collaborators, or let iniciar() build a default agent.
class AgenteTest : public ::testing::Test {
protected:
    ColaFalsa cola;
    // Shared with the agent's log callback, which holds its own reference, so a line written late
    // by a worker still has a live log to go to.
    std::shared_ptr<RegistroLog> log = std::make_shared<RegistroLog>();
    std::shared_ptr<Agente> agente;
    // Result of run() on its own thread. A future from std::async blocks in its destructor until
    // the function returns, so the agent has to be stopped before the fixture goes away.
    std::future<void> hilo;

    AgenteTest() { cola.demora_obtener(10ms); }

    // The interval goes through the same parser as the real setting, and value() throws if the
    // text is not an integer. It counts in test seconds of 10 ms: "1" waits 10 ms between fetches
    // and "3600" waits 36 s, longer than these tests run, which in practice leaves a single fetch.
    void crear(std::string intervalo = "1", int ancho = 0, bool cajon = false,
               Colaboradores colaboradores = {}) {
        colaboradores.segundo = SEGUNDO_DE_PRUEBA;
        agente = std::make_shared<Agente>(
            cola.url(), TOKEN, "3", Agente::leer_intervalo(intervalo).value(),
            [log = log](const std::string& m, const std::string& t) { log->anotar(m, t); }, ancho,
            cajon, std::move(colaboradores));
    }
    // If crear() has already run, its agent is kept and the arguments given here are ignored. The
    // thread copies the shared pointer, so the agent outlives run() whatever the fixture does.
    void iniciar(std::string intervalo = "1", int ancho = 0, bool cajon = false) {
        if (!agente) crear(std::move(intervalo), ancho, cajon);
        hilo = std::async(std::launch::async, [a = agente] { a->run(); });
    }
    // get() rethrows anything that escaped from run() and leaves the future invalid, which is how
    // TearDown knows that the agent is already stopped. The ASSERT leaves only this function, not
    // the test that called it.
    void detener() {
        agente->stop();
        ASSERT_EQ(hilo.wait_for(10s), std::future_status::ready);
        hilo.get();
        // Workers finish their jobs after a stop; wait for them so that
        // nothing they do spills into the next test.
        const auto limite = Reloj::now() + 10s;
        while (agente->en_proceso() > 0 && Reloj::now() < limite) {
            std::this_thread::sleep_for(2ms);
        }
    }
    // The future is still valid when a test left early through a failed ASSERT or stopped the
    // agent by hand, so the shutdown is completed here. The log is read afterwards, once the
    // workers have had their time to write.
    void TearDown() override {
        if (hilo.valid()) detener();
        for (const auto& l : log->lineas()) EXPECT_EQ(l.msg.find(TOKEN), std::string::npos) << l.msg;
    }
    // Drops the start and stop lines by their exact text and keeps the rest in order. The fixed
    // width notice is not dropped, so a test that sets a width would see it here.
    std::vector<Linea> lineas_de_trabajo() const {
        std::vector<Linea> r;
        for (const auto& l : log->lineas()) {
            if (l.msg != "▶ Agente iniciado" && l.msg != "⏹ Agente detenido") r.push_back(l);
        }
        return r;
    }
};

// An empty list, an error object and a bare JSON string are all replies without jobs. Waiting for
// a fourth fetch makes sure the three scripted ones were handled before the stop.
TEST_F(AgenteTest, RespuestasSinTrabajosNoDejanRastro) {
    cola.guion("[]");
    cola.guion(R"({"error":"sin permiso"})");
    cola.guion("\"ok\"");
    iniciar();
    ASSERT_TRUE(cola.esperar_obtenciones(4));
    detener();
    EXPECT_EQ(log->lineas().front(), (Linea{"▶ Agente iniciado", "ok"}));
    EXPECT_EQ(log->lineas().back(), (Linea{"⏹ Agente detenido", "warn"}));
    // Only the server's own message is worth a line, and its end.
    EXPECT_EQ(lineas_de_trabajo(), (std::vector<Linea>{{"⚠ Servidor: sin permiso", "warn"},
                                                      {"✓ Conexión con el servidor restablecida", "ok"}}));
    EXPECT_TRUE(cola.reportes().empty());
    const auto p = cola.peticiones_obtener().at(0);
    // Compared as a list of pairs, so the order of the parameters counts as well as their values.
    EXPECT_EQ(p.parametros, (std::vector<std::pair<std::string, std::string>>{
                                {"token", TOKEN}, {"empresa", "3"}, {"accion", "obtener"}}));
}

// The status is 200, so only the content shows that this is not the queue's answer. The second
// fetch proves that the loop survives the error.
TEST_F(AgenteTest, UnaPaginaHtmlEsUnFalloDeRedYElBucleSigue) {
    cola.guion("<html><body>502 Bad Gateway</body></html>", "text/html");
    iniciar();
    ASSERT_TRUE(cola.esperar_obtenciones(2));
    detener();
    const auto l = lineas_de_trabajo();
    ASSERT_GE(l.size(), 1u);
    EXPECT_EQ(l[0].msg, "Red: el servidor respondió HTTP 200 con una página, no con la cola");
    EXPECT_GT(l[0].msg.size(), 5u);
    EXPECT_EQ(l[0].tag, "error");
}

// Job 1 comes before the bad element and is printed; job 2 comes after it and must not be. The
// extra fetches give job 2 time to show up if it had been taken.
TEST_F(AgenteTest, UnElementoQueNoEsObjetoCortaElRestoDeLaRespuesta) {
    ImpresoraFalsa impresora;
    cola.guion(json::array({prueba::trabajo_pedido(1, impresora.puerto(), PEDIDO), "basura",
                            prueba::trabajo_pedido(2, impresora.puerto(), PEDIDO)})
                   .dump());
    iniciar();
    ASSERT_TRUE(cola.esperar_reportes(1));
    ASSERT_TRUE(cola.esperar_obtenciones(3));
    detener();
    EXPECT_EQ(cola.reportes().size(), 1u);
    EXPECT_EQ(cola.reportes()[0].parametro("col_id"), "1");
    const auto l = log->lineas();
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const Linea& x) {
        return x.msg.rfind("Red: ", 0) == 0 && x.tag == "error";
    }));
}

// A null port must become 9100, and with neither a fixed width nor a paper width the rule has 46
// characters.
TEST_F(AgenteTest, PuertoNuloYSinAnchoDePapel) {
    ImpresoraFalsa impresora;
    std::vector<long long> puertos;
    std::mutex m;
    Colaboradores col;
    // Records the port the agent asked for, then connects to the fake printer's real one. It runs
    // on the agent's threads, hence the mutex; the test reads the list only after detener().
    col.conectar = [&](const std::string& host, long long puerto) {
        {
            std::lock_guard<std::mutex> l(m);
            puertos.push_back(puerto);
        }
        return conectar_impresora(host, impresora.puerto());
    };
    crear("1", 0, false, std::move(col));
    cola.guion(json::array({{{"col_id", 15},
                             {"col_impresora_ip", "127.0.0.1"},
                             {"col_puerto", nullptr},
                             {"col_contenido", PEDIDO}}})
                   .dump());
    iniciar();
    ASSERT_TRUE(cola.esperar_reportes(1));
    detener();

    EXPECT_EQ(puertos, std::vector<long long>{9100});
    ASSERT_EQ(impresora.recibidos().size(), 1u);
    EXPECT_TRUE(contiene_regla(impresora.recibidos()[0], 46));
    EXPECT_EQ(lineas_de_trabajo(), (std::vector<Linea>{{"Pedido #15 → 127.0.0.1:9100", "info"},
                                                        {"✓ Pedido #15 impreso", "ok"}}));
    EXPECT_EQ(cola.reportes()[0].parametros,
              (std::vector<std::pair<std::string, std::string>>{{"token", TOKEN},
                                                                {"empresa", "3"},
                                                                {"accion", "actualizar"},
                                                                {"col_id", "15"},
                                                                {"estado", "impreso"}}));
}

TEST_F(AgenteTest, AnchoDeLinea) {
    struct Caso {
        int ancho_chars;
        json ancho_papel;
        int esperado;
    };
    // A fixed width wins over the paper: 40 with 58 mm paper gives 40. With 0 the paper decides:
    // 58 gives 32, 80 gives 46 even when sent as a string, and 112 gives 56.
    for (const Caso& c : {Caso{40, 58, 40}, Caso{0, 58, 32}, Caso{0, "80", 46}, Caso{0, 112, 56}}) {
        SCOPED_TRACE(c.ancho_chars);
        SCOPED_TRACE(c.ancho_papel.dump());
        ImpresoraFalsa impresora;
        ColaFalsa cola_caso;
        cola_caso.guion(json::array({prueba::trabajo_pedido(1, impresora.puerto(), PEDIDO,
                                             {{"ancho_papel", c.ancho_papel}})})
                            .dump());
        auto a = std::make_shared<Agente>(cola_caso.url(), TOKEN, "3", 0,
                                          [](const std::string&, const std::string&) {},
                                          c.ancho_chars);
        auto h = std::async(std::launch::async, [a] { a->run(); });
        ASSERT_TRUE(cola_caso.esperar_reportes(1));
        a->stop();
        h.get();
        ASSERT_EQ(impresora.recibidos().size(), 1u);
        EXPECT_TRUE(contiene_regla(impresora.recibidos()[0], c.esperado));
    }
}

TEST_F(AgenteTest, AnchoFijoSeAnunciaAlIniciar) {
    iniciar("1", 40);
    ASSERT_TRUE(cola.esperar_obtenciones(1));
    detener();
    const auto l = log->lineas();
    ASSERT_GE(l.size(), 2u);
    // The notice comes right after the start line, before anything about jobs.
    EXPECT_EQ(l[1], (Linea{"  Ancho fijo: 40 chars", "info"}));
}

TEST_F(AgenteTest, UnTrabajoEnCursoNoSeTomaDosVeces) {
    // The server keeps returning the job until it is reported; the printer is slow.
    ImpresoraFalsa impresora({.tiempo_impresion = 300ms});
    const std::string respuesta = json::array({prueba::trabajo_pedido(8, impresora.puerto(), PEDIDO)}).dump();
    for (int i = 0; i < 3; ++i) cola.guion(respuesta);
    iniciar();
    ASSERT_TRUE(cola.esperar_reportes(1));
    // Counted from the moment the report is in, so two fetches happen after the job is done and a
    // second print would have time to appear.
    ASSERT_TRUE(cola.esperar_obtenciones(cola.obtenciones() + 2));
    detener();
    EXPECT_EQ(impresora.conexiones().size(), 1u);
    EXPECT_EQ(cola.reportes().size(), 1u);
    EXPECT_EQ(lineas_de_trabajo().size(), 2u);
}

// Eight entries arrive in three replies, and four jobs must come out of them.
TEST_F(AgenteTest, UnIdEsElTextoDeSuReporte) {
    // 15, "15" and 15.0 are all reported as col_id=15: one job, printed once.
    // Null (no col_id in the report), "" and "null" are three others.
    ImpresoraFalsa impresora({.tiempo_impresion = 100ms});
    cola.guion(json::array({prueba::trabajo_pedido(15, impresora.puerto(), PEDIDO),
                            prueba::trabajo_pedido("15", impresora.puerto(), PEDIDO),
                            prueba::trabajo_pedido(15.0, impresora.puerto(), PEDIDO),
                            prueba::trabajo_pedido(nullptr, impresora.puerto(), PEDIDO),
                            prueba::trabajo_pedido("", impresora.puerto(), PEDIDO),
                            prueba::trabajo_pedido("null", impresora.puerto(), PEDIDO)})
                   .dump());
    // The same job again while it still prints, written another way.
    cola.guion(json::array({prueba::trabajo_pedido("15", impresora.puerto(), PEDIDO)}).dump());
    cola.guion(json::array({prueba::trabajo_pedido(15.0, impresora.puerto(), PEDIDO)}).dump());
    iniciar();
    ASSERT_TRUE(cola.esperar_reportes(4));
    ASSERT_TRUE(cola.esperar_obtenciones(4));
    detener();
    EXPECT_EQ(impresora.recibidos().size(), 4u);
    EXPECT_EQ(cola.reportes().size(), 4u);
    std::multiset<std::string> ids;
    // Searches the raw pairs because an absent col_id and an empty one must be told apart: the
    // null id sends no such parameter, while "" sends it with no text.
    for (const auto& r : cola.reportes()) {
        for (const auto& [k, v] : r.parametros) {
            if (k == "col_id") ids.insert(v);
        }
    }
    EXPECT_EQ(ids, (std::multiset<std::string>{"15", "", "null"}));
    std::vector<std::string> sin_id;
    for (const auto& r : cola.reportes()) {
        bool tiene = false;
        for (const auto& [k, v] : r.parametros) tiene |= (k == "col_id");
        if (!tiene) sin_id.push_back(r.parametro("estado"));
    }
    EXPECT_EQ(sin_id, std::vector<std::string>{"impreso"});  // only the null id's report
}

// A failed print is still reported, with estado "error", and the log carries the system's own text
// for the refusal.
TEST_F(AgenteTest, ImpresoraQueRechaza) {
    ImpresoraFalsa impresora({.modo = ModoImpresora::rechazar});
    cola.guion(json::array({prueba::trabajo_pedido(7, impresora.puerto(), PEDIDO)}).dump());
    iniciar();
    ASSERT_TRUE(cola.esperar_reportes(1));
    detener();
    EXPECT_EQ(lineas_de_trabajo(),
              (std::vector<Linea>{{"Pedido #7 → 127.0.0.1:" + std::to_string(impresora.puerto()), "info"},
                                  {"✗ Error #7: " + prueba::texto_de(asio::error::connection_refused), "error"}}));
    EXPECT_EQ(cola.reportes()[0].parametro("estado"), "error");
    EXPECT_EQ(cola.reportes()[0].parametro("col_id"), "7");
}

// The drawer needs both the setting and a Factura. It opens over a second connection, so the
// number of connections tells whether it was opened.
TEST_F(AgenteTest, CajonSoloTrasUnaFacturaYEnOtraConexion) {
    struct Caso {
        const char* html;
        const char* tipo;
        bool cajon;
        std::size_t conexiones;
    };
    const Caso casos[] = {{FACTURA, "Factura", true, 2},
                          {PREFACTURA, "Prefactura", true, 1},
                          {PEDIDO, "Pedido", true, 1},
                          {FACTURA, "Factura", false, 1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + (c.cajon ? " con cajón" : " sin cajón"));
        ImpresoraFalsa impresora;
        ColaFalsa cola_caso;
        auto registro = std::make_shared<RegistroLog>();
        cola_caso.agregar_trabajo(prueba::trabajo_pedido(21, impresora.puerto(), c.html));
        auto a = std::make_shared<Agente>(
            cola_caso.url(), TOKEN, "3", 3600,
            [registro](const std::string& m, const std::string& t) { registro->anotar(m, t); }, 0,
            c.cajon);
        auto h = std::async(std::launch::async, [a] { a->run(); });
        ASSERT_TRUE(cola_caso.esperar_reportes(1));
        a->stop();
        h.get();
        // The report is sent before the drawer is opened, so run() may return while a worker still
        // has that step to do. Checking the log earlier could miss the drawer's line.
        const auto limite = Reloj::now() + 10s;
        while (a->en_proceso() > 0 && Reloj::now() < limite) std::this_thread::sleep_for(2ms);

        ASSERT_TRUE(impresora.esperar_cerradas(c.conexiones));
        const auto conexiones = impresora.conexiones();
        ASSERT_EQ(conexiones.size(), c.conexiones);
        EXPECT_NE(conexiones[0].bytes.find("\x1d\x56\x41"), std::string::npos);  // the receipt
        const std::string id = "#21";
        std::vector<Linea> esperado{{std::string(c.tipo) + " " + id + " → 127.0.0.1:" +
                                         std::to_string(impresora.puerto()),
                                     "info"},
                                    {"✓ " + std::string(c.tipo) + " " + id + " impreso", "ok"}};
        if (c.conexiones == 2) {
            EXPECT_EQ(conexiones[1].bytes, std::string(CMD_CAJON));
            // Measured from the report to the second connection. The stop was requested right
            // after that report, so the bounds also show that stopping neither skips the drawer
            // nor cuts the pause short.
            const auto pausa = conexiones[1].aceptada - cola_caso.reportes()[0].cuando;
            EXPECT_GE(pausa, 290ms);
            EXPECT_LT(pausa, 2s);
            esperado.push_back({"  🗃 Cajón abierto", "info"});
        }
        std::vector<Linea> trabajo_log;
        for (const auto& l : registro->lineas()) {
            // The start line is tagged "ok" without a check mark, so this condition drops it and
            // keeps the printed line. The stop line is tagged "warn" and has to be removed by its
            // text.
            if (l.tag != "ok" || l.msg.rfind("✓", 0) == 0) {
                if (l.msg != "⏹ Agente detenido") trabajo_log.push_back(l);
            }
        }
        EXPECT_EQ(trabajo_log, esperado);
    }
}

TEST_F(AgenteTest, CajonQueFallaEsUnAviso) {
    // The receipt goes through; the drawer's connection is refused.
    ImpresoraFalsa buena;
    ImpresoraFalsa rechaza({.modo = ModoImpresora::rechazar});
    std::atomic<int> llamadas{0};
    Colaboradores col;
    // Ignores the job's port and chooses by call order: the first connection carries the receipt,
    // the second one the drawer command.
    col.conectar = [&](const std::string& host, long long) {
        return conectar_impresora(host, ++llamadas == 1 ? buena.puerto() : rechaza.puerto());
    };
    crear("3600", 0, true, std::move(col));
    cola.agregar_trabajo(prueba::trabajo_pedido(5, 9100, FACTURA));
    iniciar();
    const std::string rechazo = "  ⚠ Cajón: " + prueba::texto_de(asio::error::connection_refused);
    // Waits for the log line and not for the report, because the report goes out before the drawer
    // is tried. For the same reason the job stays "impreso" when the drawer fails.
    ASSERT_TRUE(log->esperar_exacta(rechazo));
    detener();
    ASSERT_EQ(cola.reportes().size(), 1u);
    EXPECT_EQ(cola.reportes()[0].parametro("estado"), "impreso");
    const auto l = lineas_de_trabajo();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[2], (Linea{rechazo, "warn"}));
}

// The agent would sleep 36 s before its next fetch, so returning within 2 s means the stop
// interrupts the wait; the count of one fetch shows that it makes no last one. The future is not
// consumed here, so TearDown calls stop() again, which must be harmless.
TEST_F(AgenteTest, DetenerDuranteLaEsperaEsInmediato) {
    iniciar("3600");
    ASSERT_TRUE(cola.esperar_obtenciones(1));
    const auto inicio = Reloj::now();
    agente->stop();
    ASSERT_EQ(hilo.wait_for(5s), std::future_status::ready);
    EXPECT_LT(Reloj::now() - inicio, 2s);
    EXPECT_EQ(log->lineas().back(), (Linea{"⏹ Agente detenido", "warn"}));
    EXPECT_EQ(cola.obtenciones(), 1u);
}

TEST_F(AgenteTest, UnRegistroMaloFallaEnSilencioYVuelveAIntentarse) {
    ImpresoraFalsa impresora;
    json sin_contenido = prueba::trabajo_pedido(30, impresora.puerto(), PEDIDO);
    sin_contenido.erase("col_contenido");
    const json puerto_malo = prueba::trabajo_pedido(31, impresora.puerto(), PEDIDO, {{"col_puerto", "noventa"}});
    cola.agregar_trabajo(sin_contenido);
    cola.agregar_trabajo(puerto_malo);
    // The good job goes last, so it prints only if the bad records before it do not end the reply,
    // unlike an element that is not an object.
    cola.guion(json::array({sin_contenido, puerto_malo, prueba::trabajo_pedido(32, impresora.puerto(), PEDIDO)})
                   .dump());
    iniciar();
    ASSERT_TRUE(cola.esperar_reportes(1));
    ASSERT_TRUE(cola.esperar_obtenciones(cola.obtenciones() + 3));
    detener();
    // Only the good job printed; the bad ones were taken again at every fetch.
    EXPECT_EQ(cola.reportes().size(), 1u);
    EXPECT_EQ(cola.reportes()[0].parametro("col_id"), "32");
    EXPECT_EQ(impresora.conexiones().size(), 1u);
    EXPECT_EQ(lineas_de_trabajo().size(), 2u);
    // A record that fails must also leave the set of jobs in progress; otherwise its id would
    // count as taken and later fetches would skip it.
    EXPECT_EQ(agente->en_proceso(), 0u);
}

// The jobs for both printers are interleaved in the queue and arrive together, so four of them
// compete for each printer. The limit of one connection at a time is checked for each printer
// separately.
TEST_F(AgenteTest, TrabajosParaLaMismaImpresoraSeTurnan) {
    ImpresoraFalsa impresora({.tiempo_impresion = 20ms});
    ImpresoraFalsa otra({.tiempo_impresion = 20ms});
    for (int i = 0; i < 4; ++i) {
        cola.agregar_trabajo(prueba::trabajo_pedido(100 + i, impresora.puerto(), PEDIDO));
        cola.agregar_trabajo(prueba::trabajo_pedido(200 + i, otra.puerto(), PEDIDO));
    }
    iniciar("3600");
    ASSERT_TRUE(cola.esperar_reportes(8));
    detener();
    EXPECT_EQ(impresora.conexiones().size(), 4u);
    EXPECT_EQ(impresora.max_simultaneas(), 1u);
    EXPECT_EQ(otra.max_simultaneas(), 1u);
    for (const auto& r : cola.reportes()) EXPECT_EQ(r.parametro("estado"), "impreso");
}

// The whole text must be an integer: "3s" and "1.5" are rejected instead of being read up to the
// first odd character. Surrounding spaces and a plus sign are accepted, and so are zero and
// negative numbers, so the parser sets no lower limit.
TEST(AgenteIntervalo, DebeSerUnEntero) {
    const std::vector<std::pair<const char*, long long>> buenos = {
        {"3", 3}, {"0", 0}, {"-2", -2}, {"+5", 5}, {" 7 ", 7}};
    for (const auto& [texto, valor] : buenos) {
        EXPECT_EQ(Agente::leer_intervalo(texto), std::optional<long long>(valor)) << texto;
    }
    for (const char* malo : {"", "tres", "1.5", "3s"}) {
        EXPECT_EQ(Agente::leer_intervalo(malo), std::nullopt) << malo;
    }
}

}  // namespace
}  // namespace koltra
