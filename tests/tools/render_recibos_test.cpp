// `koltra render` run as a program: every kind of page, files, standard
// input, an output folder, the queue URL options and bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "render/raster.hpp"
#include "render/recibo.hpp"
#include "support/entorno.hpp"
#include "support/fuente_falsa.hpp"
#include "support/legible.hpp"
#include "support/proceso.hpp"
#include "support/servidor_http.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

// What one run produced. Here `salida` holds the printer bytes, while `error` holds the kind label
// as well as any diagnostics.
struct Resultado {
    int codigo = -1;
    std::string salida;
    std::string error;
};

using koltra::prueba::leer_archivo;

std::string fixture(const std::string& nombre) {
    return std::string(KOLTRA_FIXTURES) + "/paginas/" + nombre;
}

// The receipt the library itself builds for a fixture. The tests compare the tool's output with it
// byte for byte, so they check options, files and streams and not the layout of a receipt.
Recibo esperado(const std::string& pagina, int ancho, const std::string& url = "",
                const std::string& empresa = "", std::optional<Bytes> logo = std::nullopt) {
    // Offline rendering, as the tool does without a queue URL; or a fixed logo.
    prueba::FuenteFalsa fuente;
    fuente.logo = std::move(logo);
    return renderizar_recibo(leer_archivo(fixture(pagina)), ancho, url, empresa, {}, fuente);
}

class Render : public testing::Test {
protected:
    Resultado render(const std::vector<std::string>& args, const std::string& entrada = "") {
        std::vector<std::string> argumentos{"render"};
        argumentos.insert(argumentos.end(), args.begin(), args.end());
        // Written on each run, even when `entrada` is empty, so a page piped in by an earlier call
        // cannot be read again by this one.
        const fs::path in = dir_ / "entrada.html";
        std::ofstream(in, std::ios::binary) << entrada;
        Resultado r;
        r.codigo = prueba::ejecutar_programa(KOLTRA_TOOL, argumentos, in, dir_ / "salida.bin",
                                             dir_ / "error.txt");
        r.salida = leer_archivo(dir_ / "salida.bin");
        r.error = leer_archivo(dir_ / "error.txt");
        return r;
    }

    prueba::CarpetaTemporal carpeta_{"koltra-render"};
    const fs::path dir_ = carpeta_.ruta();
};

TEST_F(Render, CadaTipoDePaginaConSuEtiqueta) {
    struct Caso {
        const char* pagina;
        const char* etiqueta;
    };
    const Caso casos[] = {
        {"factura_electronica.html", "Factura"},
        {"factura_pos_crlf.html", "Factura"},
        {"prefactura_mesa.html", "Prefactura"},
        {"pedido_mesa.html", "Pedido"},
    };
    for (const auto& c : casos) {
        const Resultado r = render({fixture(c.pagina)});
        EXPECT_EQ(r.codigo, 0) << c.pagina << r.error;
        // The label goes to standard error because standard output carries the receipt; there it
        // would mix with the printer bytes.
        EXPECT_EQ(r.error, std::string(c.etiqueta) + "\n") << c.pagina;
        // No --width was given, so the result must equal a receipt of 42 characters.
        EXPECT_EQ(prueba::legible(r.salida), prueba::legible(esperado(c.pagina, 42).bytes))
            << c.pagina;
    }
}

TEST_F(Render, AnchoSalidaYEntradaEstandar) {
    const fs::path salida = dir_ / "recibo.bin";
    const Resultado r =
        render({"--width", "32", "-o", salida.string(), "-"}, leer_archivo(fixture("prefactura_mesa.html")));
    // With -o the receipt goes to the file alone and standard output stays empty, while the label
    // is still reported.
    EXPECT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(r.error, "Prefactura\n");
    EXPECT_EQ(leer_archivo(salida), esperado("prefactura_mesa.html", 32).bytes);

    // With neither a file nor "-" the page is read from standard input as well. This run also
    // covers the `--width=46` form, with the value in the same argument.
    const Resultado sin_archivo = render({"--width=46"}, leer_archivo(fixture("factura_pos_crlf.html")));
    EXPECT_EQ(sin_archivo.codigo, 0) << sin_archivo.error;
    EXPECT_EQ(sin_archivo.salida, esperado("factura_pos_crlf.html", 46).bytes);
}

TEST_F(Render, BytesQueNoSonUtf8SeImprimenComoInterrogacion) {
    // A Latin-1 page: the agent's decoder would turn each bad byte into U+FFFD.
    const std::string pagina =
        "<p>FACTURA POS # 7</p><p>Cliente: Jos\xe9 P\xe9rez</p><p>Caja: 1</p>";
    const Resultado r = render({}, pagina);
    EXPECT_EQ(r.codigo, 0) << r.error;
    // Each bad byte gives one '?' and its neighbours are kept. In UTF-8 0xE9 opens a three-byte
    // character, so a decoder that skipped the whole length would also lose the " P" after "Jos".
    EXPECT_NE(r.salida.find("Cliente: Jos? P?rez\n"), std::string::npos)
        << prueba::legible(r.salida);
}

TEST_F(Render, VariasPaginasAUnaCarpeta) {
    // This folder does not exist yet, so the tool has to create it. Each receipt takes the name of
    // its page with the extension changed to .bin.
    const fs::path carpeta = dir_ / "recibos";
    const Resultado r = render({"--width", "46", "--out-dir", carpeta.string(),
                                fixture("factura_electronica.html"),
                                fixture("prefactura_mesa.html"), fixture("pedido_mesa.html")});
    EXPECT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(leer_archivo(carpeta / "factura_electronica.bin"),
              esperado("factura_electronica.html", 46).bytes);
    EXPECT_EQ(leer_archivo(carpeta / "prefactura_mesa.bin"), esperado("prefactura_mesa.html", 46).bytes);
    EXPECT_EQ(leer_archivo(carpeta / "pedido_mesa.bin"), esperado("pedido_mesa.html", 46).bytes);
    // With several pages the label is followed by a colon and more text, unlike the bare label of
    // a single page.
    EXPECT_NE(r.error.find("Factura: "), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("Prefactura: "), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("Pedido: "), std::string::npos) << r.error;
}

TEST_F(Render, ConUrlDeColaTraeElLogoComoElAgente) {
    prueba::ServidorHttp servidor;
    const std::string logo = leer_archivo(fixture("logo_tienda.png"));
    // Only the .png has a route. The .jpg named in the diagnostic below would get a 404 here, so
    // the logo has to come from the second extension.
    servidor.responder("/imgDominio/127/logos/9.png",
                       prueba::RespuestaGuion{200, logo, "image/png"});
    const std::string url = servidor.url("/tirillas/api_cola_impresion.php");
    const Resultado r = render({"--server-url", url, "--company", "9", "--logo-hash", "0f0f",
                                fixture("prefactura_mesa.html")});
    EXPECT_EQ(r.codigo, 0) << r.error;
    // Image diagnostics go to standard error, ahead of the kind label.
    EXPECT_NE(r.error.find("  Logo URL: " + servidor.url("/imgDominio/127/logos/9.jpg")),
              std::string::npos)
        << r.error;
    // 11 is the ten letters of "Prefactura" plus the newline, so the label is the last thing
    // written.
    EXPECT_EQ(r.error.substr(r.error.size() - 11), "Prefactura\n");
    // Guards the comparison below: if this image could not be converted, a receipt without a logo
    // might match on both sides and prove nothing.
    ASSERT_FALSE(logo_a_escpos(logo, 42, salida_diagnostico_stdout()).empty());
    const Bytes con_logo = esperado("prefactura_mesa.html", 42, url, "9", logo).bytes;
    // Compared with == inside EXPECT_TRUE so that a failure prints the two sizes and not the raw
    // image bytes.
    EXPECT_TRUE(r.salida == con_logo) << r.salida.size() << " bytes, expected " << con_logo.size();
    // One request for the image is enough for one receipt.
    EXPECT_EQ(servidor.cuantas("/imgDominio/127/logos/9.png"), 1u);
}

TEST_F(Render, EntradaIncorrectaUnaLineaDeErrorYFallo) {
    const std::string pagina = fixture("pedido_mesa.html");
    // Besides unknown options and unreadable paths, these cover widths that are out of range or
    // not whole numbers, and options that depend on each other. The queue URL, company and logo
    // hash are refused when given alone, -o excludes --out-dir, and two pages need a folder. With
    // --out-dir a page must be named; standard input is not used in its place.
    const std::vector<std::vector<std::string>> casos = {
        {"--ancho", "42", pagina},
        {"-x", pagina},
        {(dir_ / "no_existe.html").string()},
        {dir_.string()},
        {"--width", "0", pagina},
        {"--width", "256", pagina},
        {"--width", "abc", pagina},
        {"--width", "4.5", pagina},
        {"--width", "-3", pagina},
        {"--width", "", pagina},
        {"--width"},
        {"--server-url", "http://127.0.0.1:9/cola.php", pagina},
        {"--company", "3", pagina},
        {"--logo-hash", "abc", pagina},
        {"-o", (dir_ / "a.bin").string(), "--out-dir", dir_.string(), pagina},
        {pagina, pagina},
        {"--out-dir", dir_.string()},
    };
    for (const auto& args : casos) {
        // The arguments joined together, so that a failure tells which case it was.
        std::string visto;
        for (const auto& a : args) visto += a + " ";
        const Resultado r = render(args);
        EXPECT_NE(r.codigo, 0) << visto;
        // ejecutar_programa returns -1 for a child that did not start or end normally, so a crash
        // cannot pass for a refusal.
        EXPECT_GT(r.codigo, 0) << visto << "(no crash)";
        EXPECT_EQ(r.salida, "") << visto;
        // Needed before the last check: for an empty string size() - 1 wraps round to npos, which
        // is also what find returns, and the comparison would hold.
        ASSERT_FALSE(r.error.empty()) << visto;
        EXPECT_EQ(r.error.rfind("koltra: ", 0), 0u) << visto << r.error;
        // The first newline is the final character, so there is exactly one complete line.
        EXPECT_EQ(r.error.find('\n'), r.error.size() - 1) << visto << r.error;
    }
}

}  // namespace
}  // namespace koltra
