// Printers that misbehave: the job fails within its limits, is reported
// "error", its id is released, and jobs for other printers go on printing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "render/pedido.hpp"
#include "support/agente_prueba.hpp"
#include "support/impresora_falsa.hpp"
#include "support/textos_sistema.hpp"

namespace koltra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using prueba::AgenteEnMarcha;
using prueba::ColaGuion;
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

std::map<std::string, std::string> estados(const ColaGuion& cola) {
    std::map<std::string, std::string> r;
    for (const auto& x : cola.reportes()) {
        EXPECT_TRUE(r.emplace(x.col_id, x.estado).second) << "reportado dos veces: " << x.col_id;
    }
    return r;
}

TEST(FallosImpresora, LaQueNoLeeFallaTrasSuLimiteYLasOtrasSiguenImprimiendo) {
    if (const std::string por_que = prueba::sin_espera_de_acuse(); !por_que.empty()) GTEST_SKIP() << por_que;
    ImpresoraFalsa muda({.modo = ModoImpresora::no_leer, .buffer_recepcion = 4096});
    ImpresoraFalsa a, b;
    ColaGuion cola;
    json lista = json::array({prueba::trabajo_pedido("muda", muda.puerto(), pagina_grande(1 << 20))});
    for (int i = 0; i < 5; ++i) {
        lista.push_back(prueba::trabajo_pedido("a" + std::to_string(i), a.puerto()));
        lista.push_back(prueba::trabajo_pedido("b" + std::to_string(i), b.puerto()));
    }
    cola.encolar(lista);
    AgenteEnMarcha agente(cola.url(), "0", conexiones_cortas());

    ASSERT_TRUE(cola.esperar_reportes(11));
    const auto reportes = cola.reportes();
    // The stuck printer held up nobody: its report is the last one.
    EXPECT_EQ(reportes.back().col_id, "muda");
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
    cola.encolar(json::array({prueba::trabajo_pedido("muda", muda.puerto(), pagina_grande(1 << 20))}));
    ASSERT_TRUE(cola.esperar_reportes(12));
    EXPECT_EQ(cola.reportes().back().col_id, "muda");
    EXPECT_EQ(cola.reportes().back().estado, "error");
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
        ColaGuion cola;
        cola.encolar(json::array({prueba::trabajo_pedido(1, corta.puerto(), pagina_grande(4 << 20)),
                                  prueba::trabajo_pedido(2, buena.puerto())}));
        AgenteEnMarcha agente(cola.url(), "0", conexiones_cortas());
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
    ColaGuion cola;
    const std::string pagina = pagina_grande(256 * 1024);
    cola.encolar(json::array({prueba::trabajo_pedido(7, lenta.puerto(), pagina)}));
    AgenteEnMarcha agente(cola.url());
    ASSERT_TRUE(cola.esperar_reportes(1));
    EXPECT_EQ(cola.reportes().at(0).estado, "impreso");
    ASSERT_TRUE(lenta.esperar_cerradas(1));
    ASSERT_EQ(lenta.recibidos().size(), 1u);
    EXPECT_TRUE(lenta.recibidos()[0] == html_a_escpos(pagina, 46));
}

}  // namespace
}  // namespace koltra
