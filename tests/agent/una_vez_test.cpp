// Printed means printed, once: lost reports, answers that repeat a job,
// many jobs at once, hostile answers and settings, against loopback
// printers and queue servers.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <httplib.h>

#include "agent/diario.hpp"
#include "agent/protocolo.hpp"
#include "support/agente_prueba.hpp"
#include "support/cola_falsa.hpp"
#include "support/entorno.hpp"
#include "support/impresora_falsa.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using prueba::AgenteEnMarcha;
using prueba::ColaFalsa;
using prueba::ImpresoraFalsa;
using prueba::ModoImpresora;
using Reloj = std::chrono::steady_clock;

const char* const PAGINA = "<p>PEDIDO N 1</p>";

// A journal file of its own for each test.
class ConDiario : public testing::Test {
protected:
    // Reports time out sooner than the default.
    Colaboradores colaboradores() const {
        return Colaboradores{.diario = diario_, .limite_actualizar = 300ms};
    }

    prueba::CarpetaTemporal carpeta_{"koltra-una-vez"};
    const fs::path dir_ = carpeta_.ruta();
    // Declared after the folder, so closed before it goes: Windows deletes
    // no file that is still open.
    std::shared_ptr<DiarioTrabajos> diario_ =
        std::make_shared<DiarioTrabajos>(dir_ / NOMBRE_DIARIO_TRABAJOS);
};

using ReporteNoConfirmado = ConDiario;

TEST_F(ReporteNoConfirmado, SeReenviaSinVolverAImprimirHastaUn2xx) {
    // The fetch works; the report fails three times, then is answered 200.
    struct Caso {
        const char* nombre;
        int estado;
        std::chrono::milliseconds demora;
    };
    for (const Caso& c : {Caso{"500", 500, 0ms}, Caso{"502 de un proxy", 502, 0ms},
                          Caso{"sin respuesta a tiempo", 200, 1500ms}}) {
        SCOPED_TRACE(c.nombre);
        ImpresoraFalsa impresora;
        ColaFalsa cola;
        cola.agregar_trabajo(prueba::trabajo_pedido(1, impresora.puerto(), PAGINA));
        cola.fallar_reportes(3, c.estado, c.demora);
        {
            AgenteEnMarcha agente(cola.url(), "1", colaboradores());
            ASSERT_TRUE(cola.esperar_reportes(4, 20s));
            ASSERT_TRUE(cola.esperar_obtenciones(cola.obtenciones() + 3));
            EXPECT_EQ(agente.log().cuantas("↻ #1 ya impreso; informe reenviado"), 1u);
            EXPECT_EQ(agente.log().cuantas("✓ Pedido #1 impreso"), 1u);
        }
        EXPECT_EQ(impresora.conexiones().size(), 1u);
        const auto reportes = cola.reportes();
        ASSERT_EQ(reportes.size(), 4u);
        for (const auto& r : reportes) {
            EXPECT_EQ(r.parametro("col_id"), "1");
            EXPECT_EQ(r.parametro("estado"), "impreso");
        }
        EXPECT_EQ(reportes.back().respuesta, 200);
        EXPECT_EQ(diario_->cuantos(), 0u);
        DiarioTrabajos en_disco(diario_->ruta());
        en_disco.abrir();
        EXPECT_EQ(en_disco.cuantos(), 0u);
    }
}

TEST_F(ReporteNoConfirmado, OtroContenidoOImpresoraEsOtroTrabajo) {
    ImpresoraFalsa impresora;
    ImpresoraFalsa otra;
    ColaFalsa cola;
    cola.fallar_reportes(100, 500);
    // Each answer comes more than once, as from a server that keeps the job
    // until it has a report: one that comes while the same id is still in
    // hand is skipped, and the next one finds it done.
    for (const auto& [puerto, pagina] : {std::pair{impresora.puerto(), "<p>PEDIDO N 1</p>"},
                                         std::pair{impresora.puerto(), "<p>PEDIDO N 1 bis</p>"},
                                         std::pair{otra.puerto(), "<p>PEDIDO N 1 bis</p>"}}) {
        for (int i = 0; i < 3; ++i) {
            cola.guion(json::array({prueba::trabajo_pedido(1, puerto, pagina)}).dump());
        }
    }
    {
        AgenteEnMarcha agente(cola.url(), "1", colaboradores());
        ASSERT_TRUE(cola.esperar_obtenciones(9));
        ASSERT_TRUE(cola.esperar_reportes(3));
        // The last answer's job may still be on its way to the other printer;
        // its entry is written once that printer has it.
        ASSERT_TRUE(otra.esperar_cerradas(1));
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (diario_->cuantos() < 3 && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(5ms);
        }
    }
    EXPECT_EQ(impresora.conexiones().size(), 2u);
    EXPECT_EQ(otra.conexiones().size(), 1u);
    EXPECT_EQ(diario_->cuantos(), 3u);
}

TEST_F(ReporteNoConfirmado, UnTrabajoYaConfirmadoQueVuelveSeImprimeOtraVez) {
    // A server that returns a job after its report was confirmed asks for a
    // reprint; an answer asked for before the confirmation does not.
    ImpresoraFalsa impresora;
    ColaFalsa cola;
    cola.guion(json::array({prueba::trabajo_pedido(9, impresora.puerto(), PAGINA)}).dump());
    {
        AgenteEnMarcha agente(cola.url(), "1", colaboradores());
        ASSERT_TRUE(cola.esperar_reportes(1));
        const auto obtenidas = cola.obtenciones();
        ASSERT_TRUE(cola.esperar_obtenciones(obtenidas + 1));
        cola.guion(json::array({prueba::trabajo_pedido(9, impresora.puerto(), PAGINA)}).dump());
        ASSERT_TRUE(cola.esperar_reportes(2));
    }
    EXPECT_EQ(impresora.conexiones().size(), 2u);
    EXPECT_EQ(diario_->cuantos(), 0u);
}

TEST_F(ReporteNoConfirmado, UnaRespuestaPedidaAntesDelReporteNoReimprime) {
    // The server's answer was made while the report was on its way: it still
    // holds the job, which must not print again.
    ImpresoraFalsa impresora({.tiempo_impresion = 50ms});
    ColaFalsa cola;
    cola.retraso_entrega(200ms);
    for (int i = 0; i < 3; ++i) cola.agregar_trabajo(prueba::trabajo_pedido(100 + i, impresora.puerto(), PAGINA));
    {
        AgenteEnMarcha agente(cola.url(), "1", colaboradores());
        ASSERT_TRUE(cola.esperar_reportes(3));
        ASSERT_TRUE(cola.esperar_obtenciones(cola.obtenciones() + 3));
    }
    EXPECT_EQ(impresora.conexiones().size(), 3u);
    EXPECT_EQ(cola.reportes().size(), 3u);
}

TEST(Trabajadores, UnTopeFijoYLasImpresorasDistintasEnParalelo) {
    // Eight printers that keep every connection open: with four workers,
    // four of them print at once and the rest wait their turn.
    std::vector<std::unique_ptr<ImpresoraFalsa>> impresoras;
    ColaFalsa cola;
    json lote = json::array();
    for (int i = 0; i < 8; ++i) {
        impresoras.push_back(std::make_unique<ImpresoraFalsa>(
            prueba::OpcionesImpresora{.modo = ModoImpresora::retener}));
        for (int j = 0; j < 3; ++j) lote.push_back(prueba::trabajo_pedido(i * 10 + j, impresoras.back()->puerto(), PAGINA));
    }
    cola.guion(lote.dump());
    AgenteEnMarcha agente(cola.url(), "3600", Colaboradores{.max_trabajadores = 4});
    const auto aceptadas = [&] {
        std::size_t n = 0;
        for (const auto& p : impresoras) n += p->conexiones().size();
        return n;
    };
    const auto fin = Reloj::now() + 10s;
    while (aceptadas() < 4 && Reloj::now() < fin) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(aceptadas(), 4u);
    // Let everything go: all 24 print, one connection per printer at a time.
    while (cola.reportes().size() < 24 && Reloj::now() < fin + 20s) {
        for (const auto& p : impresoras) p->soltar();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(cola.reportes().size(), 24u);
    for (const auto& p : impresoras) {
        EXPECT_EQ(p->conexiones().size(), 3u);
        EXPECT_EQ(p->max_simultaneas(), 1u);
    }
    // In fetch order, for each printer.
    std::map<std::string, std::vector<std::string>> por_impresora;
    for (const auto& r : cola.reportes()) {
        const std::string id = r.parametro("col_id");
        por_impresora[id.substr(0, id.size() - 1)].push_back(id);
    }
    for (const auto& [prefijo, ids] : por_impresora) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << prefijo;
    }
}

TEST(Trabajadores, DetenerSueltaLoEnColaYTerminaLoEmpezado) {
    ImpresoraFalsa lenta({.tiempo_impresion = 300ms});
    ColaFalsa cola;
    json lote = json::array();
    for (int i = 0; i < 2000; ++i) lote.push_back(prueba::trabajo_pedido(i, lenta.puerto(), PAGINA));
    cola.guion(lote.dump());
    AgenteEnMarcha agente(cola.url(), "3600");
    ASSERT_TRUE(lenta.esperar_aceptadas(1));
    const auto inicio = Reloj::now();
    agente.agente().stop();
    ASSERT_TRUE(agente.agente().esperar(Reloj::now() + 10s));
    EXPECT_LT(Reloj::now() - inicio, 5s);
    EXPECT_EQ(agente.agente().en_proceso(), 0u);
    // The job in progress finished with its report; the rest were dropped
    // unreported (the server still holds them).
    const auto reportes = cola.reportes();
    ASSERT_GE(reportes.size(), 1u);
    EXPECT_LE(reportes.size(), 2u);
    EXPECT_EQ(reportes[0].parametro("col_id"), "0");
    EXPECT_EQ(reportes[0].parametro("estado"), "impreso");
    EXPECT_EQ(lenta.conexiones().size(), reportes.size());
}

TEST(RespuestasHostiles, AnidamientoProfundoEsUnFalloDeRed) {
    ImpresoraFalsa impresora;
    ColaFalsa cola;
    const auto anidado = [](int niveles) {
        return std::string(static_cast<std::size_t>(niveles), '[') +
               std::string(static_cast<std::size_t>(niveles), ']');
    };
    // Inside one job record: 60,000 levels, and one level over the limit.
    for (const int niveles : {60000, MAX_PROFUNDIDAD_COLA}) {
        json t = prueba::trabajo_pedido(1, impresora.puerto(), PAGINA);
        std::string cuerpo = "[" + t.dump();
        cuerpo.insert(cuerpo.size() - 1, ",\"extra\":" + anidado(niveles));
        cola.guion(cuerpo + "]");
    }
    // Within the limit it is an ordinary answer.
    json t = prueba::trabajo_pedido(2, impresora.puerto(), PAGINA);
    std::string cuerpo = "[" + t.dump();
    cuerpo.insert(cuerpo.size() - 1, ",\"extra\":" + anidado(MAX_PROFUNDIDAD_COLA - 2));
    cola.guion(cuerpo + "]");
    AgenteEnMarcha agente(cola.url());
    ASSERT_TRUE(cola.esperar_reportes(1));
    EXPECT_EQ(cola.reportes()[0].parametro("col_id"), "2");
    // The same failure twice in a row is logged once.
    EXPECT_EQ(agente.log().cuantas("Red: "), 1u);
    for (const auto& l : agente.log().lineas()) {
        if (l.msg.rfind("Red: ", 0) == 0) {
            EXPECT_NE(l.msg.find("64"), std::string::npos) << l.msg;
        }
    }
}

TEST(RespuestasHostiles, IntervaloMenorQueUnoEsUnSegundo) {
    for (const char* intervalo : {"0", "-5"}) {
        SCOPED_TRACE(intervalo);
        ColaFalsa cola;
        Colaboradores col;
        col.segundo = 100ms;
        AgenteEnMarcha agente(cola.url(), intervalo, col, true);
        std::this_thread::sleep_for(550ms);
        agente.detener();
        EXPECT_GE(cola.obtenciones(), 3u);
        EXPECT_LE(cola.obtenciones(), 7u);
        const auto lineas = agente.log().lineas();
        ASSERT_GE(lineas.size(), 2u);
        EXPECT_EQ(lineas[1].msg, std::string("⚠ Intervalo ") + intervalo + " s: se usa 1 s");
        EXPECT_EQ(lineas[1].tag, "warn");
        EXPECT_EQ(agente.log().cuantas("⚠ Intervalo"), 1u);
    }
}

TEST(RespuestasHostiles, DireccionDeImpresora) {
    ImpresoraFalsa impresora;
    ColaFalsa cola;
    std::atomic<int> conexiones{0};
    auto conectar = [&](const std::string& host, long long puerto) {
        ++conexiones;
        return conectar_impresora(host, puerto);
    };
    json con_espacios = prueba::trabajo_pedido(1, impresora.puerto(), PAGINA);
    con_espacios["col_impresora_ip"] = " \t127.0.0.1  ";
    json vacia = prueba::trabajo_pedido(2, impresora.puerto(), PAGINA);
    vacia["col_impresora_ip"] = "";
    json blanca = prueba::trabajo_pedido(3, impresora.puerto(), PAGINA);
    blanca["col_impresora_ip"] = "   ";
    cola.guion(json::array({con_espacios, vacia, blanca}).dump());
    AgenteEnMarcha agente(cola.url(), "3600", conectar);
    ASSERT_TRUE(cola.esperar_reportes(3));
    agente.detener();
    EXPECT_EQ(conexiones.load(), 1);
    EXPECT_EQ(impresora.conexiones().size(), 1u);
    std::map<std::string, std::string> estados;
    for (const auto& r : cola.reportes()) estados[r.parametro("col_id")] = r.parametro("estado");
    EXPECT_EQ(estados, (std::map<std::string, std::string>{
                           {"1", "impreso"}, {"2", "error"}, {"3", "error"}}));
    EXPECT_EQ(agente.log().cuantas("✗ Error #2: dirección de impresora vacía"), 1u);
    EXPECT_EQ(agente.log().cuantas("✗ Error #3: dirección de impresora vacía"), 1u);
    EXPECT_EQ(agente.log().cuantas("Pedido #1 → 127.0.0.1:"), 1u);
}

TEST(RespuestasHostiles, UnSaltoDeLineaNoFalsificaUnaLinea) {
    ImpresoraFalsa rechaza({.modo = ModoImpresora::rechazar});
    ColaFalsa cola;
    cola.guion(json::array({prueba::trabajo_pedido("7\n[12:00:00] ✓ Pedido #8 impreso\r", rechaza.puerto(), PAGINA)}).dump());
    AgenteEnMarcha agente(cola.url(), "3600");
    ASSERT_TRUE(cola.esperar_reportes(1));
    agente.detener();
    const auto lineas = agente.log().lineas();
    for (const auto& l : lineas) {
        EXPECT_EQ(l.msg.find_first_of("\r\n"), std::string::npos) << l.msg;
    }
    EXPECT_EQ(agente.log().cuantas("✗ Error #7 [12:00:00] ✓ Pedido #8 impreso : "), 1u);
}

std::string gzip(const std::string& datos) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string salida(deflateBound(&z, static_cast<uLong>(datos.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    z.next_out = reinterpret_cast<Bytef*>(salida.data());
    z.avail_out = static_cast<uInt>(salida.size());
    deflate(&z, Z_FINISH);
    salida.resize(z.total_out);
    deflateEnd(&z);
    return salida;
}

TEST(RespuestasHostiles, UnaRespuestaComprimidaSeEntiende) {
    // A server that compresses whenever the client says it can, and answers
    // compressed bytes otherwise too (as misconfigured ones do).
    ImpresoraFalsa impresora;
    httplib::Server servidor;
    std::atomic<int> pedidos_gzip{0};
    std::atomic<int> reportes{0};
    const std::string cuerpo = json::array({prueba::trabajo_pedido(5, impresora.puerto(), PAGINA)}).dump();
    servidor.Get("/cola", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("accion") == "actualizar") {
            ++reportes;
            res.set_content("{}", "application/json");
            return;
        }
        if (req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) ++pedidos_gzip;
        res.set_header("Content-Encoding", "gzip");
        res.set_content(pedidos_gzip == 1 ? gzip(cuerpo) : gzip("[]"), "application/json");
    });
    const int puerto = servidor.bind_to_any_port("127.0.0.1");
    std::thread hilo([&] { servidor.listen_after_bind(); });
    {
        AgenteEnMarcha agente("http://127.0.0.1:" + std::to_string(puerto) + "/cola", "3600");
        const auto fin = Reloj::now() + 10s;
        while (reportes.load() < 1 && Reloj::now() < fin) std::this_thread::sleep_for(5ms);
        agente.detener();
        EXPECT_EQ(agente.log().cuantas("Red: "), 0u);
    }
    servidor.stop();
    hilo.join();
    EXPECT_EQ(pedidos_gzip.load(), 1);
    EXPECT_EQ(reportes.load(), 1);
    EXPECT_EQ(impresora.conexiones().size(), 1u);
}

}  // namespace
}  // namespace koltra
