// `koltra run` as a service manager runs it: configuration from the user's
// folder, log on standard output, stopped by a signal (a console control
// event on Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/cerrojo.hpp"
#include "support/cola_falsa.hpp"
#include "support/entorno.hpp"
#include "support/impresora_falsa.hpp"
#include "support/proceso.hpp"
#include "support/textos_sistema.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using koltra::prueba::ProcesoHijo;

// `koltra run` with the settings folder under `config_home`, as a service
// manager would start it for that user.
ProcesoHijo::Opciones para(const fs::path& config_home) {
#if defined(_WIN32)
    // The child looks for a Koltra folder under this path, so callers pass the parent of the
    // folder that holds config.ini, not that folder itself.
    return {.entorno = {"APPDATA=" + config_home.string()}};
#else
    // Both variables name the same test folder, so a lookup through either one stays away from the
    // settings of the person running the tests.
    return {.entorno = {"XDG_CONFIG_HOME=" + config_home.string(), "HOME=" + config_home.string()},
            .sin = {"APPDATA"}};
#endif
}

// Stops an agent whose part under test is over: as a service manager does,
// expecting a clean exit; where the system cannot ask that (Wine), it is
// ended instead.
void detener(ProcesoHijo& p) {
    // The helper answers with a reason as text, and empty text means an orderly stop can be asked
    // for.
    if (koltra::prueba::sin_parada_ordenada().empty()) {
        // A failed ASSERT returns from this helper alone; the calling test carries on with its
        // next line.
        ASSERT_TRUE(p.pedir_parada());
        EXPECT_EQ(p.terminar(), 0) << p.salida << p.error;
    } else {
        // The exit code is still compared after a kill, so an agent that had already ended by
        // itself with another code is noticed.
        p.matar();
        EXPECT_EQ(p.terminar(), ProcesoHijo::CODIGO_MATADO);
    }
}

using koltra::prueba::leer_archivo;

// The agent writes a line to standard output before its log file: an agent
// ended right after the line shows may not have written it there yet.
bool esperar_en_archivo(const fs::path& ruta, const std::string& texto) {
    // A steady clock keeps the ten-second limit right even if the system time is changed
    // meanwhile.
    const auto fin = std::chrono::steady_clock::now() + 10s;
    // The search comes before the time check, so text that is already there is found at once,
    // without a sleep, and at least one read takes place.
    while (leer_archivo(ruta).find(texto) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= fin) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Googletest builds a new fixture object for each test, so every test has its own settings folder,
// and lock, log and journal files do not pass from one to another.
class Run : public testing::Test {
protected:
    // An ofstream does not create folders, so this one must exist before config() writes into it.
    void SetUp() override { fs::create_directories(dir_ / "Koltra"); }

    // The interval is text rather than a number so that a test can write an invalid one. Calling
    // this again replaces the whole file.
    void config(const std::string& url, const std::string& intervalo) {
        // Binary mode keeps each \r\n as written; text mode on Windows would turn it into \r\r\n.
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a child starts.
        std::ofstream(dir_ / "Koltra" / "config.ini", std::ios::binary)
            << "[SERVIDOR]\r\nurl = " << url << "\r\ntoken = k7q2m9x4p1z8w3r5t\r\n\r\n"
            << "[EMPRESA]\r\nempresa_id = 4\r\n\r\n"
            << "[CONFIGURACION]\r\nintervalo = " << intervalo
            << "\r\nancho_chars = 0\r\nabrir_cajon = 0\r\n\r\n";
    }

    // Declared before dir_, because members are initialised in declaration order and dir_ takes
    // its path from this one.
    koltra::prueba::CarpetaTemporal carpeta_{"koltra-run"};
    const fs::path dir_ = carpeta_.ruta();
};

TEST_F(Run, ImprimeYSeDetieneConUnaSenal) {
    // The whole test is about the orderly stop, so ending the agent by force would prove nothing
    // here.
    if (const auto motivo = koltra::prueba::sin_parada_ordenada(); !motivo.empty()) GTEST_SKIP() << motivo;
    koltra::prueba::ColaFalsa cola;
    koltra::prueba::ImpresoraFalsa impresora;
    cola.guion(nlohmann::json::array({{{"col_id", 1},
                                       {"col_impresora_ip", "127.0.0.1"},
                                       {"col_puerto", impresora.puerto()},
                                       {"col_contenido", "<p>PEDIDO N 5</p>"}}})
                   .dump());
    // The long interval keeps further fetches out of the test, which matters for the exact line
    // count below.
    config(cola.url(), "3600");

    // A service manager's stop request, then Ctrl-C at a terminal.
    for (const bool interrumpir : {false, true}) {
        SCOPED_TRACE(interrumpir ? "interrumpir" : "pedir_parada");
        // Without this the second pass would find the report of the first, and the wait for one
        // report would end too early.
        cola.olvidar_reportes();
        if (interrumpir) {
            // Both passes share a settings folder, so the second job has a new id and cannot be
            // taken for one already printed.
            cola.guion(nlohmann::json::array({{{"col_id", 2},
                                               {"col_impresora_ip", "127.0.0.1"},
                                               {"col_puerto", impresora.puerto()},
                                               {"col_contenido", "<p>PEDIDO N 6</p>"}}})
                           .dump());
        }
        ProcesoHijo p(KOLTRA_TOOL, {"run"}, para(dir_));
        ASSERT_TRUE(p.esperar_salida(" impreso\n")) << p.salida << p.error;
        // The printed line alone does not show that the server has the report, so the stop is
        // asked for only after both waits.
        ASSERT_TRUE(cola.esperar_reportes(1));
        ASSERT_TRUE(interrumpir ? p.interrumpir() : p.pedir_parada());
        // The output is examined only after the process has ended, when the closing line is in it
        // too.
        EXPECT_EQ(p.terminar(), 0) << p.salida << p.error;
        const std::regex linea(R"(\[\d\d:\d\d:\d\d\] .*)");
        std::vector<std::string> lineas;
        std::string resto = p.salida;
        // Only text closed by a newline counts as a line; an unfinished tail stays in resto and is
        // left out.
        for (auto fin = resto.find('\n'); fin != std::string::npos; fin = resto.find('\n')) {
            lineas.push_back(resto.substr(0, fin));
            resto.erase(0, fin + 1);
        }
        ASSERT_EQ(lineas.size(), 4u) << p.salida;
        for (const auto& l : lineas) EXPECT_TRUE(std::regex_match(l, linea)) << l;
        // The prefix takes 11 characters: two brackets, eight for a time such as 12:34:56, and one
        // space. What follows is the message.
        EXPECT_EQ(lineas[0].substr(11), "▶ Agente iniciado");
        EXPECT_EQ(lineas[3].substr(11), "⏹ Agente detenido");
        EXPECT_EQ(cola.reportes().at(0).parametro("estado"), "impreso");
        EXPECT_EQ(cola.reportes().at(0).parametro("empresa"), "4");
    }
    // The printer outlives both passes: one receipt from each gives 2, and a reprint of the first
    // job in the second pass would give 3.
    EXPECT_EQ(impresora.recibidos().size(), 2u);
}

TEST_F(Run, EscribeRegistroLogSalvoConSinRegistro) {
    koltra::prueba::ColaFalsa cola;
    koltra::prueba::ImpresoraFalsa impresora;
    const auto trabajo = [&](int id) {
        return nlohmann::json::array({{{"col_id", id},
                                       {"col_impresora_ip", "127.0.0.1"},
                                       {"col_puerto", impresora.puerto()},
                                       {"col_contenido", "<p>PEDIDO N 5</p>"}}})
            .dump();
    };
    config(cola.url(), "3600");
    const fs::path registro = dir_ / "Koltra" / "registro.log";

    cola.guion(trabajo(1));
    {
        ProcesoHijo p(KOLTRA_TOOL, {"run"}, para(dir_));
        ASSERT_TRUE(p.esperar_salida(" impreso\n")) << p.salida << p.error;
        // This wait comes before detener(), which may kill the agent before the line gets to the
        // file.
        EXPECT_TRUE(esperar_en_archivo(registro, " ✓ Pedido #1 impreso\n"));
        detener(p);
    }
    const std::string texto = leer_archivo(registro);
    // Lines in the file carry the date and no brackets, unlike those on standard output.
    EXPECT_TRUE(std::regex_search(texto, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ▶ Agente iniciado\n)")))
        << texto;
    EXPECT_NE(texto.find(" ✓ Pedido #1 impreso\n"), std::string::npos) << texto;
    // A killed agent has no chance to write its closing line, so it is expected only after an
    // orderly stop.
    if (koltra::prueba::sin_parada_ordenada().empty()) {
        EXPECT_NE(texto.find(" ⏹ Agente detenido\n"), std::string::npos) << texto;
    }
    // This is the token that config() writes; it must not reach the log.
    EXPECT_EQ(texto.find("k7q2m9x4p1z8w3r5t"), std::string::npos);

    // With the first log gone, a file found at the end can only come from the second run.
    fs::remove(registro);
    cola.guion(trabajo(2));
    {
        ProcesoHijo p(KOLTRA_TOOL, {"run", "--sin-registro"}, para(dir_));
        // A missing log means something only once the agent has done work it would otherwise have
        // logged.
        ASSERT_TRUE(p.esperar_salida(" impreso\n")) << p.salida << p.error;
        detener(p);
    }
    EXPECT_FALSE(fs::exists(registro));

    // An unknown option ends the program by itself with code 2, and the error names the option
    // that does exist.
    ProcesoHijo mal(KOLTRA_TOOL, {"run", "--otra"}, para(dir_));
    EXPECT_EQ(mal.terminar(), 2);
    EXPECT_NE(mal.error.find("--sin-registro"), std::string::npos) << mal.error;
}

// The logo lookup's lines are for whoever reads the service's output: on
// standard error, apart from the activity log, and in registro.log.
TEST_F(Run, LineasDeImagenesAErrorEstandarYAlRegistro) {
    koltra::prueba::ColaFalsa cola;
    koltra::prueba::ImpresoraFalsa impresora;
    const std::string prefactura =
        "<div id=\"customer\"><img src=\"logo.png\"></div><div id=\"company_name\">Casa</div>"
        "<p>Subtotal</p>";
    cola.guion(nlohmann::json::array({{{"col_id", 1},
                                       {"col_impresora_ip", "127.0.0.1"},
                                       {"col_puerto", impresora.puerto()},
                                       {"col_contenido", prefactura}}})
                   .dump());
    config(cola.url(), "3600");
    ProcesoHijo p(KOLTRA_TOOL, {"run"}, para(dir_));
    ASSERT_TRUE(p.esperar_salida(" impreso\n")) << p.salida << p.error;
    detener(p);

    // Cutting the queue address at its path leaves the scheme, host and port, from which the
    // expected logo address is built.
    const std::string base = cola.url().substr(0, cola.url().find("/tirillas"));
    const std::string primera = "  Logo URL: " + base + "/imgDominio/127/logos/4.jpg\n";
    // rfind with position 0 can match only at the start, so this must be the very first text on
    // standard error.
    EXPECT_EQ(p.error.rfind(primera, 0), 0u) << p.error;
    // The newlines on both sides ask for a whole line. The 404 does not stop the job: its printed
    // line was already awaited above.
    EXPECT_NE(p.error.find("\n  Logo HTTP 404\n"), std::string::npos) << p.error;
    EXPECT_EQ(p.salida.find("Logo"), std::string::npos) << p.salida;
    std::ifstream entrada(dir_ / "Koltra" / "registro.log", std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
    EXPECT_NE(texto.find(primera), std::string::npos) << texto;
}

TEST_F(Run, ConfiguracionQueNoPermiteArrancar) {
    // The expected message also serves as the trace label of its case.
    struct Caso {
        const char* url;
        const char* intervalo;
        const char* mensaje;
    };
    // Each case has one bad value and one good one, so the message can be tied to its cause.
    for (const Caso& c : {Caso{"", "3", "falta la URL"},
                          Caso{"http://127.0.0.1:1/cola", "tres", "el intervalo no es un número entero"}}) {
        SCOPED_TRACE(c.mensaje);
        config(c.url, c.intervalo);
        ProcesoHijo p(KOLTRA_TOOL, {"run"}, para(dir_));
        // Nobody asks for a stop here: the agent must give up on its own.
        EXPECT_EQ(p.terminar(), 2);
        EXPECT_NE(p.error.find(c.mensaje), std::string::npos) << p.error;
        // Not even the starting line may appear, because the settings are refused before the agent
        // starts.
        EXPECT_EQ(p.salida, "");
    }
}

TEST_F(Run, UnSoloAgentePorCarpetaDeAjustes) {
    koltra::prueba::ColaFalsa cola;
    koltra::prueba::ImpresoraFalsa impresora;
    cola.agregar_trabajo(koltra::prueba::trabajo_pedido(1, impresora.puerto()));
    config(cola.url(), "1");
    const std::string carpeta = (dir_ / "Koltra").string();
    {
        ProcesoHijo primero(KOLTRA_TOOL, {"run"}, para(dir_));
        // The printed job proves that the first agent is running and holds the folder; without
        // this wait the two could race for it.
        ASSERT_TRUE(primero.esperar_salida("✓ Pedido #1 impreso")) << primero.salida << primero.error;
        ProcesoHijo segundo(KOLTRA_TOOL, {"run"}, para(dir_));
        EXPECT_EQ(segundo.terminar(), 2);
        EXPECT_EQ(segundo.salida, "");
        EXPECT_NE(segundo.error.find(carpeta), std::string::npos) << segundo.error;
        // One newline means the refusal is a single line.
        EXPECT_EQ(std::count(segundo.error.begin(), segundo.error.end(), '\n'), 1) << segundo.error;
        // A killed agent leaves its lock file behind; it never blocks a start.
        primero.matar();
        EXPECT_EQ(primero.terminar(), ProcesoHijo::CODIGO_MATADO);
    }
    // Added while no agent runs, so only the third one can print it.
    cola.agregar_trabajo(koltra::prueba::trabajo_pedido(2, impresora.puerto()));
    {
        ProcesoHijo tercero(KOLTRA_TOOL, {"run"}, para(dir_));
        // EXPECT rather than ASSERT, so that detener() still ends the agent if the line never
        // shows.
        EXPECT_TRUE(tercero.esperar_salida("✓ Pedido #2 impreso")) << tercero.salida << tercero.error;
        detener(tercero);
    }
    // The window takes the same lock.
    koltra::CerrojoCarpeta ventana(dir_ / "Koltra");
    // The test process itself holds the lock until the end of the test, so the next agent finds
    // the folder taken.
    ASSERT_EQ(ventana.tomar(), koltra::CerrojoCarpeta::Resultado::tomado);
    ProcesoHijo otro(KOLTRA_TOOL, {"run"}, para(dir_));
    EXPECT_EQ(otro.terminar(), 2);
    EXPECT_NE(otro.error.find(carpeta), std::string::npos) << otro.error;
    // One receipt from the first agent and one from the third; the two refused agents printed
    // nothing.
    EXPECT_EQ(impresora.recibidos().size(), 2u);
}

TEST_F(Run, MuertoEntreImprimirEInformarNoReimprimeAlVolver) {
    // The report of job 1 hangs at the server; the agent is killed after the
    // printer got the receipt. The next start resends the report instead of
    // printing the receipt again.
    koltra::prueba::ColaFalsa cola;
    koltra::prueba::ImpresoraFalsa impresora;
    cola.agregar_trabajo(koltra::prueba::trabajo_pedido(1, impresora.puerto()));
    // The answer to the first report is held back for 3 seconds, and the kill has to fall within
    // that time.
    cola.fallar_reportes(1, 200, 3s);
    config(cola.url(), "1");
    {
        ProcesoHijo p(KOLTRA_TOOL, {"run"}, para(dir_));
        ASSERT_TRUE(cola.esperar_reportes(1)) << p.salida << p.error;
        // The report follows the printing, so once it has arrived the receipt must already be at
        // the printer.
        ASSERT_EQ(impresora.recibidos().size(), 1u);
        p.matar();
        EXPECT_EQ(p.terminar(), ProcesoHijo::CODIGO_MATADO);
    }
    // This file outlives the killed process and must be there before the second start.
    EXPECT_TRUE(fs::exists(dir_ / "Koltra" / "trabajos.journal"));
    ProcesoHijo p(KOLTRA_TOOL, {"run"}, para(dir_));
    ASSERT_TRUE(p.esperar_salida("↻ #1 ya impreso; informe reenviado\n")) << p.salida << p.error;
    // The count runs over both agents: the report that was cut off and the one sent again.
    ASSERT_TRUE(cola.esperar_reportes(2));
    // The server dropped the job with the confirmed report; more fetches come.
    const auto obtenidas = cola.obtenciones();
    // Waiting for one more fetch than the count just read gives the server a chance to hand out
    // the job again, which the next checks would show as a reprint.
    ASSERT_TRUE(cola.esperar_obtenciones(obtenidas + 1, 5s));
    detener(p);
    EXPECT_EQ(impresora.recibidos().size(), 1u);
    EXPECT_EQ(p.salida.find("Pedido #1 →"), std::string::npos) << p.salida;
    const auto reportes = cola.reportes();
    ASSERT_EQ(reportes.size(), 2u);
    // Index 1 is the report sent again by the second agent.
    EXPECT_EQ(reportes[1].parametro("col_id"), "1");
    EXPECT_EQ(reportes[1].parametro("estado"), "impreso");
    EXPECT_EQ(reportes[1].respuesta, 200);
}

}  // namespace
