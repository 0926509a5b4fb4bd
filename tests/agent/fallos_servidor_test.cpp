// A queue server that stalls, fails, floods or goes away, and a logo server
// that stalls: the agent logs a network failure, keeps its loop and prints
// what comes next; a burst of jobs is printed and reported exactly once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "agent/protocolo.hpp"
#include "render/imagenes.hpp"
#include "support/agente_prueba.hpp"
#include "support/imagenes_prueba.hpp"
#include "support/impresora_falsa.hpp"

namespace koltra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using prueba::AgenteEnMarcha;
using prueba::CapturaDiagnosticos;
using prueba::ColaFalsa;
using prueba::ImpresoraFalsa;
using prueba::RespuestaGuion;

TEST(FallosServidor, RespuestasQueNoSirvenSonFallosDeRedYElBucleSigue) {
    ImpresoraFalsa impresora;
    ColaFalsa cola;
    // Owned by the answer: a slow build may still be sending it after the test.
    auto enorme = std::make_shared<std::string>(
        "[{\"col_id\":1,\"col_impresora_ip\":\"127.0.0.1\",\"col_puerto\":" +
        std::to_string(impresora.puerto()) + ",\"col_contenido\":\"");
    enorme->append(50u << 20, 'x');
    *enorme += "\"}]";
    const struct {
        const char* nombre;
        ColaFalsa::Respuesta respuesta;
    } casos[] = {
        {"se queda callado", cola.retener({200, "[]", "application/json"}, 8s)},
        {"500 con HTML", [] {
             return RespuestaGuion{500, "<html><body><h1>500 Internal Server Error</h1></body></html>",
                                   "text/html"};
         }},
        // Not a type the test server compresses: the size cap is what must stop it.
        {"50 MB", [enorme] { return RespuestaGuion{200, *enorme, "application/octet-stream"}; }},
    };
    for (const auto& c : casos) cola.guion(c.respuesta);
    cola.guion(json::array({prueba::trabajo_pedido(2, impresora.puerto())}).dump());
    // Long enough for 32 MB to arrive under a sanitizer on a busy machine,
    // shorter than the stall.
    AgenteEnMarcha agente(cola.url(), "1", Colaboradores{.limite_obtener = 5s});

    ASSERT_TRUE(cola.esperar_reportes(1));
    const auto reportes = cola.reportes();
    EXPECT_EQ(reportes.at(0).parametro("col_id"), "2");
    EXPECT_EQ(reportes.at(0).parametro("estado"), "impreso");
    EXPECT_EQ(agente.log().cuantas("Red: "), 3u);
    // The 50 MB answer is refused for its size (the cap's figure is named).
    std::size_t por_tamano = 0;
    for (const auto& l : agente.log().lineas()) {
        por_tamano += l.msg.find(std::to_string(MAX_RESPUESTA_COLA)) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(por_tamano, 1u);
    EXPECT_EQ(impresora.recibidos().size(), 1u);  // the 50 MB answer's job never ran
}

TEST(FallosServidor, DosMilTrabajosDeGolpeSeImprimenUnaVezCadaUno) {
    constexpr int TRABAJOS = 2000;
    ImpresoraFalsa impresoras[4];
    ColaFalsa cola;
    json lista = json::array();
    for (int i = 0; i < TRABAJOS; ++i) lista.push_back(prueba::trabajo_pedido(i, impresoras[i % 4].puerto()));
    cola.guion(lista.dump());
    AgenteEnMarcha agente(cola.url());

    ASSERT_TRUE(cola.esperar_reportes(TRABAJOS, 120s)) << cola.reportes().size();
    std::set<std::string> ids;
    for (const auto& r : cola.reportes()) {
        EXPECT_EQ(r.parametro("estado"), "impreso") << r.parametro("col_id");
        EXPECT_TRUE(ids.insert(r.parametro("col_id")).second) << "dos veces: " << r.parametro("col_id");
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(TRABAJOS));
    for (int p = 0; p < 4; ++p) {
        ASSERT_TRUE(impresoras[p].esperar_cerradas(TRABAJOS / 4));
        std::set<std::string> recibidos;
        for (const auto& bytes : impresoras[p].recibidos()) EXPECT_TRUE(recibidos.insert(bytes).second);
        EXPECT_EQ(recibidos.size(), static_cast<std::size_t>(TRABAJOS / 4));
        EXPECT_EQ(impresoras[p].max_simultaneas(), 1u);
    }
    EXPECT_TRUE(agente.esperar_libre());
}

TEST(FallosServidor, ElServidorSeVaYVuelveEnElMismoPuerto) {
    ImpresoraFalsa impresora;
    std::optional<ColaFalsa> cola(std::in_place);
    const int puerto = cola->puerto();
    cola->guion(json::array({prueba::trabajo_pedido(1, impresora.puerto())}).dump());
    AgenteEnMarcha agente(cola->url());
    ASSERT_TRUE(cola->esperar_reportes(1));

    cola.reset();
    ASSERT_TRUE(agente.log().esperar("Red: "));
    cola.emplace(puerto);
    cola->guion(json::array({prueba::trabajo_pedido(2, impresora.puerto())}).dump());
    ASSERT_TRUE(cola->esperar_reportes(1));
    EXPECT_EQ(cola->reportes().at(0).parametro("col_id"), "2");
    EXPECT_EQ(cola->reportes().at(0).parametro("estado"), "impreso");
    EXPECT_EQ(impresora.recibidos().size(), 2u);
}

TEST(FallosServidor, UnServidorDeLogosQueNoContestaNoDetieneNada) {
    CapturaDiagnosticos diagnosticos;
    auto imagenes = std::make_shared<ImagenesDeRed>(200ms, diagnosticos.salida());
    ImpresoraFalsa caja, cocina;
    ColaFalsa cola;
    cola.otras(cola.retener({404, "no", "text/plain"}, 10s));
    const std::string prefactura =
        "<div id=\"customer\"><img src=\"logo.png\"></div><div id=\"company_name\">Casa</div>"
        "<p>Subtotal</p>";
    cola.guion(json::array({prueba::trabajo_pedido("pre", caja.puerto(), prefactura),
                              prueba::trabajo_pedido("cocina", cocina.puerto())}).dump());
    AgenteEnMarcha agente(cola.url(), "1", Colaboradores{.imagenes = imagenes});

    ASSERT_TRUE(cola.esperar_reportes(2, 20s));
    const auto reportes = cola.reportes();
    EXPECT_EQ(reportes.at(0).parametro("col_id"), "cocina");  // not held up by the logo downloads
    EXPECT_EQ(reportes.at(1).parametro("col_id"), "pre");
    EXPECT_EQ(reportes.at(1).parametro("estado"), "impreso");
    EXPECT_GE(cola.otras_peticiones(), 1u);
    ASSERT_TRUE(caja.esperar_cerradas(1));
    EXPECT_NE(caja.recibidos().at(0).find("Casa"), std::string::npos);
    // Each candidate address tried and its failure, on this agent's own sink.
    const auto lineas = diagnosticos.lineas();
    ASSERT_FALSE(lineas.empty());
    const std::string base = cola.url().substr(0, cola.url().find("/tirillas"));
    EXPECT_EQ(lineas.front(), "  Logo URL: " + base + "/imgDominio/127/logos/3.jpg");
    EXPECT_EQ(lineas.at(1).rfind("  Logo error " + base + "/imgDominio/127/logos/", 0), 0u) << lineas.at(1);
}

// Two agents in one program, each with its own image source: the logo
// lookup lines of each reach its own sink only.
TEST(FallosServidor, DosAgentesGuardanCadaUnoSusLineasDeImagenes) {
    const std::string prefactura =
        "<div id=\"customer\"><img src=\"logo.png\"></div><div id=\"company_name\">Casa</div>"
        "<p>Subtotal</p>";
    ImpresoraFalsa impresora;
    ColaFalsa cola_a, cola_b;
    CapturaDiagnosticos de_a, de_b;
    cola_a.guion(json::array({prueba::trabajo_pedido(1, impresora.puerto(), prefactura)}).dump());
    cola_b.guion(json::array({prueba::trabajo_pedido(2, impresora.puerto(), prefactura)}).dump());
    {
        AgenteEnMarcha a(cola_a.url(), "1",
                         Colaboradores{.imagenes = std::make_shared<ImagenesDeRed>(2s, de_a.salida())});
        AgenteEnMarcha b(cola_b.url(), "1",
                         Colaboradores{.imagenes = std::make_shared<ImagenesDeRed>(2s, de_b.salida())});
        ASSERT_TRUE(cola_a.esperar_reportes(1));
        ASSERT_TRUE(cola_b.esperar_reportes(1));
    }
    for (const auto& [cola, captura] : {std::pair{&cola_a, &de_a}, std::pair{&cola_b, &de_b}}) {
        const std::string base = cola->url().substr(0, cola->url().find("/tirillas"));
        const auto lineas = captura->lineas();
        // Six addresses, each tried and answered 404, once per fetch of the job.
        ASSERT_FALSE(lineas.empty());
        ASSERT_EQ(lineas.size() % 12, 0u);
        for (std::size_t i = 0; i < lineas.size(); i += 2) {
            EXPECT_EQ(lineas[i].rfind("  Logo URL: " + base + "/", 0), 0u) << lineas[i];
            EXPECT_EQ(lineas[i + 1], "  Logo HTTP 404");
        }
    }
}

}  // namespace
}  // namespace koltra
