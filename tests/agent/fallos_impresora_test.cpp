// Printers that misbehave: the job fails within its limits, is reported
// "error", its id is released, and jobs for other printers go on printing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "render/pedido.hpp"
#include "support/agente_prueba.hpp"
#include "support/impresora_falsa.hpp"
#include "support/textos_sistema.hpp"

namespace koltra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using prueba::AgenteEnMarcha;
using prueba::ColaFalsa;
using prueba::ImpresoraFalsa;
using prueba::ModoImpresora;
using prueba::OpcionesImpresora;

// A ticket of about `bytes` bytes (its closing comment), far more than the
// socket buffers of a printer that reads little or nothing hold.
std::string pagina_grande(std::size_t bytes) {
    return "<p>PEDIDO N 9</p><pre><h2>" + std::string(bytes, 'x') + "</h2></pre>";
}

// Short limits, so a stuck printer fails in a fraction of a second.
FabricaConexiones conexiones_cortas() {
    return [](const std::string& host, long long puerto) {
        LimitesConexion l;
        l.conectar = 1s;
        l.enviar = 1s;
        l.cierre = 300ms;
        return conectar_impresora(host, puerto, l);
    };
}

std::map<std::string, std::string> estados(const ColaFalsa& cola) {
    std::map<std::string, std::string> r;
    for (const auto& x : cola.reportes()) {
        EXPECT_TRUE(r.emplace(x.parametro("col_id"), x.parametro("estado")).second) << "reportado dos veces: " << x.parametro("col_id");
    }
    return r;
}

TEST(FallosImpresora, LaQueNoLeeFallaTrasSuLimiteYLasOtrasSiguenImprimiendo) {
    if (const std::string por_que = prueba::sin_espera_de_acuse(); !por_que.empty()) GTEST_SKIP() << por_que;
    ImpresoraFalsa muda({.modo = ModoImpresora::no_leer, .buffer_recepcion = 4096});
    ImpresoraFalsa a, b;
    ColaFalsa cola;
    json lista = json::array({prueba::trabajo_pedido("muda", muda.puerto(), pagina_grande(1 << 20))});
    for (int i = 0; i < 5; ++i) {
        lista.push_back(prueba::trabajo_pedido("a" + std::to_string(i), a.puerto()));
        lista.push_back(prueba::trabajo_pedido("b" + std::to_string(i), b.puerto()));
    }
    cola.guion(lista.dump());
    AgenteEnMarcha agente(cola.url(), "1", conexiones_cortas());

    ASSERT_TRUE(cola.esperar_reportes(11));
    const auto reportes = cola.reportes();
    // The stuck printer held up nobody: its report is the last one.
    EXPECT_EQ(reportes.back().parametro("col_id"), "muda");
    auto e = estados(cola);
    EXPECT_EQ(e["muda"], "error");
    e.erase("muda");
    EXPECT_EQ(e.size(), 10u);
    for (const auto& [id, estado] : e) EXPECT_EQ(estado, "impreso") << id;
    EXPECT_EQ(a.recibidos().size(), 5u);
    EXPECT_EQ(b.recibidos().size(), 5u);
    EXPECT_TRUE(agente.log().esperar("✗ Error #muda: " + prueba::texto_de(asio::error::timed_out)));

    // The id was released: the server's next answer with the job is taken again.
    ASSERT_TRUE(agente.esperar_libre());
    cola.guion(json::array({prueba::trabajo_pedido("muda", muda.puerto(), pagina_grande(1 << 20))}).dump());
    ASSERT_TRUE(cola.esperar_reportes(12));
    EXPECT_EQ(cola.reportes().back().parametro("col_id"), "muda");
    EXPECT_EQ(cola.reportes().back().parametro("estado"), "error");
    muda.soltar();
}

TEST(FallosImpresora, LaQueCortaLaConexionEsUnError) {
    const struct {
        const char* nombre;
        std::size_t tras;
    } casos[] = {{"a media impresion", 64 * 1024}, {"nada mas conectar", 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ImpresoraFalsa corta({.modo = ModoImpresora::reiniciar, .reiniciar_tras = c.tras,
                              .buffer_recepcion = 8192});
        ImpresoraFalsa buena;
        ColaFalsa cola;
        cola.guion(json::array({prueba::trabajo_pedido(1, corta.puerto(), pagina_grande(4 << 20)),
                                  prueba::trabajo_pedido(2, buena.puerto())}).dump());
        AgenteEnMarcha agente(cola.url(), "1", conexiones_cortas());
        ASSERT_TRUE(cola.esperar_reportes(2));
        auto e = estados(cola);
        EXPECT_EQ(e["1"], "error");
        EXPECT_EQ(e["2"], "impreso");
        ASSERT_TRUE(agente.log().esperar("✗ Error #1: "));
        const auto lineas = agente.log().lineas();
        const auto error = std::find_if(lineas.begin(), lineas.end(),
                                        [](const auto& l) { return l.msg.rfind("✗ Error #1: ", 0) == 0; });
        EXPECT_TRUE(prueba::es_reinicio(error->msg.substr(std::string("✗ Error #1: ").size())))
            << error->msg;
        EXPECT_TRUE(agente.esperar_libre());
    }
}

TEST(FallosImpresora, LaLentaRecibeElReciboEntero) {
    OpcionesImpresora o;
    o.espera_lectura = 300ms;
    o.buffer_recepcion = 4096;
    o.tiempo_impresion = 100ms;
    ImpresoraFalsa lenta(o);
    ColaFalsa cola;
    const std::string pagina = pagina_grande(256 * 1024);
    cola.guion(json::array({prueba::trabajo_pedido(7, lenta.puerto(), pagina)}).dump());
    AgenteEnMarcha agente(cola.url());
    ASSERT_TRUE(cola.esperar_reportes(1));
    EXPECT_EQ(cola.reportes().at(0).parametro("estado"), "impreso");
    ASSERT_TRUE(lenta.esperar_cerradas(1));
    ASSERT_EQ(lenta.recibidos().size(), 1u);
    EXPECT_TRUE(lenta.recibidos()[0] == html_a_escpos(pagina, 46));
}

// What a printer does with a receipt, for both a kitchen ticket that fits in
// the socket buffers and a receipt far larger than them: the report and the
// log must say what really happened to the paper.
struct Comportamiento {
    const char* nombre;
    std::function<OpcionesImpresora(std::size_t bytes)> impresora;
    bool imprime;
};

const Comportamiento COMPORTAMIENTOS[] = {
    {"cierra_sin_leer", [](std::size_t) { return OpcionesImpresora{.modo = ModoImpresora::cerrar_sin_leer}; },
     false},
    {"se_reinicia_a_medias",
     [](std::size_t n) {
         return OpcionesImpresora{.modo = ModoImpresora::reiniciar, .reiniciar_tras = n * 2 / 3,
                                  .buffer_recepcion = 8192};
     },
     false},
    {"lee_todo_y_cierra",
     [](std::size_t n) { return OpcionesImpresora{.modo = ModoImpresora::cerrar_al_leer, .cerrar_tras = n}; },
     true},
    {"cierra_su_lado_al_conectar",
     [](std::size_t) { return OpcionesImpresora{.modo = ModoImpresora::medio_cierre}; }, true},
    {"manda_estado_sin_pedirlo",
     [](std::size_t) {
         return OpcionesImpresora{.estado_al_conectar = std::string("\x14\x00\x00\x0f\x12", 5)};
     },
     true},
    {"lee_despacio",
     [](std::size_t) {
         return OpcionesImpresora{.espera_lectura = 200ms,
                                  .buffer_recepcion = 4096,
                                  .lectura_por_segundo = 2u << 20};
     },
     true},
};

struct Tamano {
    const char* nombre;
    std::string pagina;
};

const Tamano TAMANOS[] = {
    {"ticket_corto", "<p>PEDIDO N 1</p><pre><h2>1 pollo asado</h2></pre>"},
    {"recibo_grande", pagina_grande(768 * 1024)},
};

class ComportamientoPorTamano
    : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(ComportamientoPorTamano, ElInformeDiceLoQuePasoConElRecibo) {
    const auto& c = COMPORTAMIENTOS[std::get<0>(GetParam())];
    const auto& t = TAMANOS[std::get<1>(GetParam())];
    // A reset after part of a short ticket shows only in the stack's count
    // of acknowledged bytes. Without that count, a large receipt that fits
    // in our stack's buffers leaves it to a read to see the reset, and Wine
    // at times reports a reset to a read as an orderly close.
    if (std::string_view(c.nombre) == "se_reinicia_a_medias") {
        if (const std::string por_que = prueba::sin_espera_de_acuse(); !por_que.empty()) {
            GTEST_SKIP() << por_que;
        }
    }
    const std::string recibo = html_a_escpos(t.pagina, 46);
    if (std::get<1>(GetParam()) == 0) {
        ASSERT_GT(recibo.size(), 250u);
        ASSERT_LT(recibo.size(), 500u);
    }
    ImpresoraFalsa impresora(c.impresora(recibo.size()));
    ColaFalsa cola;
    cola.guion(json::array({prueba::trabajo_pedido(1, impresora.puerto(), t.pagina)}).dump());
    AgenteEnMarcha agente(cola.url(), "0", conexiones_cortas());
    ASSERT_TRUE(cola.esperar_reportes(1));
    EXPECT_EQ(cola.reportes().at(0).parametro("estado"), c.imprime ? "impreso" : "error");
    ASSERT_TRUE(agente.esperar_libre());
    EXPECT_EQ(agente.log().cuantas("✓ Pedido #1 impreso"), c.imprime ? 1u : 0u);
    EXPECT_EQ(agente.log().cuantas("✗ Error #1: "), c.imprime ? 0u : 1u);
    if (c.imprime) {
        ASSERT_TRUE(impresora.esperar_cerradas(1));
        ASSERT_EQ(impresora.recibidos().size(), 1u);
        EXPECT_TRUE(impresora.recibidos()[0] == recibo)
            << impresora.recibidos()[0].size() << " de " << recibo.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    FallosImpresora, ComportamientoPorTamano,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(COMPORTAMIENTOS)),
                       ::testing::Range<std::size_t>(0, std::size(TAMANOS))),
    [](const auto& info) {
        return std::string(COMPORTAMIENTOS[std::get<0>(info.param)].nombre) + "_" +
               TAMANOS[std::get<1>(info.param)].nombre;
    });

TEST(FallosImpresora, ElPulsoDeCajonQueLaImpresoraDescartaEsUnAviso) {
    // Five bytes thrown away show only in the stack's count of acknowledged
    // bytes, or in a reset that may come too late to be seen without it.
    if (const std::string por_que = prueba::sin_espera_de_acuse(); !por_que.empty()) GTEST_SKIP() << por_que;
    const struct {
        const char* nombre;
        OpcionesImpresora cajon;
    } casos[] = {{"cierra sin leer", {.modo = ModoImpresora::cerrar_sin_leer}},
                 {"se reinicia al leer", {.modo = ModoImpresora::reiniciar, .reiniciar_tras = 0}}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ImpresoraFalsa buena;
        ImpresoraFalsa mala(c.cajon);
        ColaFalsa cola;
        cola.guion(json::array({prueba::trabajo_pedido(
            5, 9100, "<p>FACTURA POS 77</p><p>Caja: 1</p><p>Forma de Pago: Efectivo</p>")}).dump());
        auto log = std::make_shared<prueba::RegistroLog>();
        auto llamadas = std::make_shared<std::atomic<int>>(0);
        const int puerto_bueno = buena.puerto(), puerto_malo = mala.puerto();
        Colaboradores col;
        col.conectar = [=](const std::string& host, long long) {
            return conectar_impresora(host, ++*llamadas == 1 ? puerto_bueno : puerto_malo);
        };
        auto a = std::make_shared<Agente>(
            cola.url(), "t", "3", 3600,
            [log](const std::string& m, const std::string& t) { log->anotar(m, t); }, 0, true,
            std::move(col));
        auto hilo = std::async(std::launch::async, [a] { a->run(); });
        EXPECT_TRUE(log->esperar("  ⚠ Cajón: "));
        a->stop();
        hilo.get();
        EXPECT_TRUE(a->esperar(std::chrono::steady_clock::now() + 10s));
        EXPECT_EQ(log->cuantas("  🗃 Cajón abierto"), 0u);
        EXPECT_EQ(log->cuantas("✓ Factura #5 impreso"), 1u);
        ASSERT_EQ(cola.reportes().size(), 1u);
        EXPECT_EQ(cola.reportes()[0].parametro("estado"), "impreso");
    }
}

}  // namespace
}  // namespace koltra
