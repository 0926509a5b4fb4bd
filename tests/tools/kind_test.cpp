// `koltra kind` run as a program, as an installer or a script would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/entorno.hpp"
#include "support/proceso.hpp"

namespace {

namespace fs = std::filesystem;

struct Resultado {
    int codigo = -1;
    std::string salida;
    std::string error;
};

using koltra::prueba::leer_archivo;

class Kind : public testing::Test {
protected:
    // Writes a page into the test's folder, in binary so that line ends reach the tool as given,
    // and returns its path.
    fs::path pagina(const std::string& nombre, const std::string& contenido) {
        const fs::path p = dir_ / nombre;
        std::ofstream(p, std::ios::binary) << contenido;
        return p;
    }

    // Runs the tool with `kind` ahead of `args` and reads both output files back once it has
    // ended. Every call reuses the same file names, so the results are kept as strings and survive
    // the next run.
    Resultado kind(const std::vector<std::string>& args, const std::string& entrada = "") {
        const fs::path in = pagina("entrada.txt", entrada);
        std::vector<std::string> argumentos{"kind"};
        argumentos.insert(argumentos.end(), args.begin(), args.end());
        Resultado r;
        r.codigo = koltra::prueba::ejecutar_programa(KOLTRA_TOOL, argumentos, in, dir_ / "salida.txt",
                                                     dir_ / "error.txt");
        r.salida = leer_archivo(dir_ / "salida.txt");
        r.error = leer_archivo(dir_ / "error.txt");
        return r;
    }

    koltra::prueba::CarpetaTemporal carpeta_{"koltra-kind"};
    // Must stay below `carpeta_`: members are initialised in declaration order and this one reads
    // its path.
    const fs::path dir_ = carpeta_.ruta();
};

TEST_F(Kind, OneLabelPerFileInOrder) {
    const auto factura = pagina("factura.html", "<p>Caja: 1</p><p>Forma de Pago: Efectivo</p>");
    const auto prefactura = pagina("prefactura.html", "<div id=\"company_name\">Caf\xC3\xA9</div>Subtotal");
    const auto r = kind({factura.string(), prefactura.string(),
                           std::string(KOLTRA_FIXTURES) + "/paginas/pedido_mesa.html"});
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, "Factura\nPrefactura\nPedido\n");
    EXPECT_EQ(r.error, "");
}

TEST_F(Kind, ReadsStandardInputForDash) {
    const auto r = kind({"-"}, "FACTURA POS");
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, "Factura\n");
}

// A page with no text to recognise still gets a label and exit code 0. The bad input test relies
// on this: its good file is an empty page too.
TEST_F(Kind, EmptyFileIsKitchenTicket) {
    const auto r = kind({pagina("vacia.html", "").string()});
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, "Pedido\n");
}

TEST_F(Kind, BadInputGivesOneLineErrorAndFailure) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> args;
        std::string salida;
    };
    const auto buena = pagina("buena.html", "").string();
    // A missing file does not stop the run: the good one after it still gets its label, but the
    // exit code reports the failure. An unknown option leaves standard output empty even with a
    // good file behind it.
    const std::vector<Caso> casos = {
        {"SinArchivos", {}, ""},
        {"OpcionDesconocida", {"--width", buena}, ""},
        {"ArchivoQueNoExiste", {(dir_ / "no-existe.html").string(), buena}, "Pedido\n"},
        {"Carpeta", {dir_.string()}, ""},
    };
    for (const auto& c : casos) {
        const auto r = kind(c.args);
        EXPECT_NE(r.codigo, 0) << c.nombre;
        EXPECT_EQ(r.salida, c.salida) << c.nombre;
        EXPECT_EQ(r.error.rfind("koltra: ", 0), 0u) << c.nombre << ": " << r.error;
        // Together with the prefix check, one newline means one message for the whole run.
        EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << c.nombre << ": " << r.error;
    }
}

}  // namespace
