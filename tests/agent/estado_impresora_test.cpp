// The agent asks the printer how it is before the receipt: a printer out of
// paper, with its cover open or off line gets nothing of the receipt and the
// job is an error; one that never answers costs one wait per run, no more.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/tcp.hpp"
#include "render/pedido.hpp"
#include "support/agente_prueba.hpp"
#include "support/impresora_falsa.hpp"

namespace koltra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using prueba::AgenteEnMarcha;
using prueba::ColaFalsa;
using prueba::ImpresoraFalsa;
using prueba::OpcionesImpresora;
using Reloj = std::chrono::steady_clock;

const std::string CONSULTA("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);

// A clock that moves on 25 ms each time it is read: the status wait runs out
// after a few reads whatever the machine's load, and the test sees how much
// of the wait each job paid.
struct RelojPrueba {
    std::atomic<long long> lecturas{0};
    Reloj::time_point origen = Reloj::now();
    Reloj::time_point leer() { return origen + ++lecturas * 25ms; }
    std::chrono::milliseconds transcurrido() const { return lecturas.load() * 25ms; }
};

FabricaConexiones con_reloj(std::shared_ptr<RelojPrueba> reloj) {
    auto memoria = std::make_shared<MemoriaEstado>();
    return [reloj, memoria](const std::string& host, long long puerto) {
        LimitesConexion l;
        l.reloj = [reloj] { return reloj->leer(); };
        l.memoria = memoria;
        return conectar_impresora(host, puerto, l);
    };
}

struct Caso {
    const char* nombre;
    std::string estado;           // answers to DLE EOT 1, 2, 4
    std::string antes;            // pushed unasked before the answers
    bool imprime;
    std::string error;            // the reason, when it does not print
    bool aviso_papel;
    bool responde;                // asked again on the second receipt
};

const Caso CASOS[] = {
    {"bien", prueba::ESTADO_BIEN, "", true, "", false, true},
    {"sin_papel", std::string("\x1a\x32\x72", 3), "", false, "impresora sin papel", false, true},
    {"poco_papel", std::string("\x12\x12\x1e", 3), "", true, "", true, true},
    {"tapa_abierta", std::string("\x1a\x16\x12", 3), "", false, "tapa abierta", false, true},
    {"fuera_de_linea", std::string("\x1a\x52\x12", 3), "", false, "impresora fuera de línea", false, true},
    {"boton_de_avance", std::string("\x1a\x1a\x12", 3), "", true, "", false, true},
    {"no_responde", "", "", true, "", false, false},
    {"responde_basura", std::string("\xff\x00\x81", 3), "", true, "", false, false},
    {"bloque_asb_primero", prueba::ESTADO_BIEN, std::string("\x14\x00\x00\x0f", 4), true, "", false, true},
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class EstadoAntesDelRecibo : public ::testing::TestWithParam<Caso> {};

TEST_P(EstadoAntesDelRecibo, LoQueSeEnviaElInformeYElRegistro) {
    const Caso& c = GetParam();
    OpcionesImpresora o;
    o.estado = c.estado;
    o.antes_de_estado = c.antes;
    ImpresoraFalsa impresora(o);
    auto reloj = std::make_shared<RelojPrueba>();
    ColaFalsa cola;
    const std::string pagina = "<p>PEDIDO N 1</p><pre><h2>pollo</h2></pre>";
    const std::string recibo = html_a_escpos(pagina, 46);
    AgenteEnMarcha agente(cola.url(), "0", con_reloj(reloj));
    const std::string destino = "127.0.0.1:" + std::to_string(impresora.puerto());

    // Two receipts in turn to the same printer.
    std::chrono::milliseconds pagado[2];
    for (int i = 0; i < 2; ++i) {
        const auto antes = reloj->transcurrido();
        cola.guion(json::array({prueba::trabajo_pedido(i + 1, impresora.puerto(), pagina)}).dump());
        ASSERT_TRUE(cola.esperar_reportes(static_cast<std::size_t>(i) + 1));
        ASSERT_TRUE(agente.esperar_libre());
        ASSERT_TRUE(impresora.esperar_cerradas(static_cast<std::size_t>(i) + 1));
        pagado[i] = reloj->transcurrido() - antes;
    }

    const auto conexiones = impresora.conexiones();
    ASSERT_EQ(conexiones.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("recibo " + std::to_string(i + 1));
        const std::string id = std::to_string(i + 1);
        const auto& x = conexiones[static_cast<std::size_t>(i)];
        // Asked before every receipt, except a printer that never answered.
        EXPECT_EQ(x.consultas, i == 0 || c.responde ? CONSULTA : "");
        EXPECT_EQ(cola.reportes().at(static_cast<std::size_t>(i)).parametro("estado"), c.imprime ? "impreso" : "error");
        if (c.imprime) {
            EXPECT_TRUE(x.bytes == recibo);
            EXPECT_EQ(agente.log().cuantas("✓ Pedido #" + id + " impreso"), 1u);
        } else {
            EXPECT_EQ(x.bytes, "") << "nada del recibo llega a la impresora";
            EXPECT_EQ(agente.log().cuantas("✗ Error #" + id + ": " + c.error), 1u);
            EXPECT_EQ(agente.log().cuantas("✓ Pedido #" + id), 0u);
        }
    }
    // The wait is paid in full once for a printer that does not answer,
    // never again; answering printers do not wait it out.
    if (c.responde) {
        EXPECT_LT(pagado[0], 500ms);
        EXPECT_LT(pagado[1], 500ms);
    } else {
        EXPECT_GE(pagado[0], 500ms);
        EXPECT_EQ(pagado[1], 0ms);
    }
    // Once an hour per printer, not once per receipt.
    EXPECT_EQ(agente.log().cuantas("⚠ Impresora " + destino + ": papel por acabarse"),
              c.aviso_papel ? 1u : 0u);
    for (const auto& l : agente.log().lineas()) {
        if (l.msg.rfind("⚠ Impresora", 0) == 0) {
            EXPECT_EQ(l.tag, "warn");
        }
        if (l.msg.rfind("✗", 0) == 0) {
            EXPECT_EQ(l.tag, "error");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Impresoras, EstadoAntesDelRecibo, ::testing::ValuesIn(CASOS),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(EstadoAntesDelRecibo, ConElPapelRepuestoSeImprimeUnaSolaVez) {
    OpcionesImpresora o;
    o.estado = std::string("\x1a\x32\x72", 3);
    ImpresoraFalsa impresora(o);
    ColaFalsa cola;
    const std::string pagina = "<p>PEDIDO N 8</p><pre><h2>arepa</h2></pre>";
    const json trabajo = prueba::trabajo_pedido(8, impresora.puerto(), pagina);
    AgenteEnMarcha agente(cola.url(), "0", con_reloj(std::make_shared<RelojPrueba>()));
    cola.guion(json::array({trabajo}).dump());
    ASSERT_TRUE(cola.esperar_reportes(1));
    ASSERT_TRUE(agente.esperar_libre());
    impresora.fijar_estado(prueba::ESTADO_BIEN);
    // The server still holds the job and returns it on the next fetch.
    cola.guion(json::array({trabajo}).dump());
    ASSERT_TRUE(cola.esperar_reportes(2));
    ASSERT_TRUE(impresora.esperar_cerradas(2));
    EXPECT_EQ(cola.reportes()[0].parametro("estado"), "error");
    EXPECT_EQ(cola.reportes()[1].parametro("estado"), "impreso");
    EXPECT_EQ(impresora.recibidos(), (std::vector<std::string>{"", html_a_escpos(pagina, 46)}));
    EXPECT_EQ(agente.log().cuantas("✗ Error #8: impresora sin papel"), 1u);
    EXPECT_EQ(agente.log().cuantas("✓ Pedido #8 impreso"), 1u);
}

TEST(EstadoAntesDelReciboApagado, SinConsultaElReciboVaDirecto) {
    // Turned off in the settings: the printer is not asked, so even one that
    // says it has no paper gets the receipt, and nothing else.
    OpcionesImpresora o;
    o.estado = std::string("\x1a\x32\x72", 3);
    ImpresoraFalsa impresora(o);
    ColaFalsa cola;
    const std::string pagina = "<p>PEDIDO N 4</p><pre><h2>sopa</h2></pre>";
    cola.guion(json::array({prueba::trabajo_pedido(4, impresora.puerto(), pagina)}).dump());
    auto log = std::make_shared<prueba::RegistroLog>();
    auto a = std::make_shared<Agente>(cola.url(), "t", "3", 3600,
                                      [log](const std::string& m, const std::string& t) { log->anotar(m, t); });
    a->fijar_estado_impresora(false);
    auto hilo = std::async(std::launch::async, [a] { a->run(); });
    ASSERT_TRUE(cola.esperar_reportes(1));
    a->stop();
    hilo.get();
    EXPECT_TRUE(a->esperar(Reloj::now() + 10s));
    EXPECT_EQ(cola.reportes()[0].parametro("estado"), "impreso");
    ASSERT_TRUE(impresora.esperar_cerradas(1));
    EXPECT_EQ(impresora.conexiones().at(0).consultas, "");
    EXPECT_TRUE(impresora.recibidos().at(0) == html_a_escpos(pagina, 46));
}

}  // namespace
}  // namespace koltra
