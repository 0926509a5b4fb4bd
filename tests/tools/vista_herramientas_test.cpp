// `koltra preview`, `koltra printer` and `koltra demo` run as programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <asio.hpp>

#include "preview/fuente.hpp"
#include "support/entorno.hpp"
#include "support/proceso.hpp"
#include "support/textos_sistema.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using koltra::prueba::leer_archivo;

// Width and height from a PNG's IHDR chunk; {0, 0} when it is no PNG.
std::pair<int, int> medidas_png(const fs::path& p) {
    const std::string d = leer_archivo(p);
    // The 24 bytes are the signature (8), the chunk length and type (4 each), and the width and
    // height (4 each), so the reads below stay inside the data.
    if (d.size() < 24 || d.compare(0, 8, "\x89PNG\r\n\x1a\n"s) != 0) return {0, 0};
    // PNG numbers are big-endian. The casts matter because char may be signed, and a byte of 0x80
    // or more would then spread its sign over the higher bits. For example, 00 00 02 80 gives 2 *
    // 256 + 128 = 640.
    auto be = [&](std::size_t k) {
        return (static_cast<unsigned char>(d[k]) << 24) | (static_cast<unsigned char>(d[k + 1]) << 16) |
               (static_cast<unsigned char>(d[k + 2]) << 8) | static_cast<unsigned char>(d[k + 3]);
    };
    return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

// The code stays at -1 until the program has ended.
struct Resultado {
    int codigo = -1;
    std::string salida;  // standard output and error together
};

using koltra::prueba::ProcesoHijo;

// The tool (or `programa`, another copy of it) run to its end, with
// "NAME=VALUE" `entorno` entries added to its environment.
Resultado ejecutar(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {},
                   const std::string& programa = KOLTRA_TOOL) {
    // With both streams joined, callers can look for normal output and error messages in the same
    // text.
    ProcesoHijo p(programa, args, {.entorno = entorno, .juntar_error = true});
    Resultado r;
    // Waiting for the end comes first; the output copied before that could be incomplete.
    r.codigo = p.terminar();
    r.salida = p.salida;
    return r;
}

// Each test gets a folder of its own, so a picture found there was made by that test.
class Herramienta : public ::testing::Test {
protected:
    // The content is a std::string so that zero bytes survive; callers with binary data need the s
    // suffix on their literals.
    fs::path archivo(const std::string& nombre, const std::string& contenido) {
        const fs::path p = dir_ / nombre;
        std::ofstream(p, std::ios::binary) << contenido;
        return p;
    }
    // Must stay ahead of dir_, which is initialised from it.
    koltra::prueba::CarpetaTemporal carpeta_{"koltra-vista"};
    const fs::path dir_ = carpeta_.ruta();
};

TEST_F(Herramienta, PreviewEscribeElPngOFallaConClaridad) {
    // The s suffix keeps the final zero byte, which a plain C string would lose.
    const fs::path bueno = archivo("bueno.bin", "\x1b@\x1b\x61\x01\x1b\x45\x01TOTAL\n\x1d\x56\x41\x00"s);
    const Resultado r = ejecutar({"preview", "-o", (dir_ / "b.png").string(), bueno.string()});
    EXPECT_EQ(r.codigo, 0) << r.salida;
    EXPECT_NE(r.salida.find("corte: sí"), std::string::npos) << r.salida;
    // The picture is 64 pixels wider than the paper: 576 dots by default give 640, and the 384
    // asked for below give 448.
    EXPECT_EQ(medidas_png(dir_ / "b.png").first, 576 + 64);
    EXPECT_EQ(ejecutar({"preview", "--dots", "384", "-o", (dir_ / "c.png").string(), bueno.string()}).codigo, 0);
    EXPECT_EQ(medidas_png(dir_ / "c.png").first, 384 + 64);

    // Code 1 stands for input that cannot be opened or drawn, and code 2 for a wrong command line.
    const struct {
        const char* nombre;
        std::vector<std::string> args;
        int codigo;
        const char* mensaje;
    } casos[] = {
        {"vacío", {"-o", (dir_ / "x.png").string(), archivo("v.bin", "").string()}, 1, "vacío"},
        {"no existe", {"-o", (dir_ / "x.png").string(), (dir_ / "no.bin").string()}, 1, "no se puede abrir"},
        {"nada imprimible", {"-o", (dir_ / "x.png").string(), archivo("g.bin", "\x1b\x07\x1d\x01\x1b"s).string()}, 1,
         "nada imprimible"},
        {"sin salida", {bueno.string()}, 2, "uso"},
        {"puntos malos", {"--dots", "ancho", "-o", (dir_ / "x.png").string(), bueno.string()}, 2, "--dots"},
        {"puntos de más", {"--dots", "100000", "-o", (dir_ / "x.png").string(), bueno.string()}, 2, "--dots"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        std::vector<std::string> args = {"preview"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const Resultado e = ejecutar(args);
        EXPECT_EQ(e.codigo, k.codigo) << e.salida;
        EXPECT_NE(e.salida.find(k.mensaje), std::string::npos) << e.salida;
        // All cases share this one name and none may create it, so a picture left by one case
        // would make the later ones fail as well.
        EXPECT_FALSE(fs::exists(dir_ / "x.png"));
    }
}

// The font comes from KOLTRA_FUENTE, then from beside the program, then from
// the system; a missing or broken one is a clear error, never a blank picture.
TEST_F(Herramienta, PreviewBuscaLaFuenteEnOrden) {
    const fs::path bueno = archivo("bueno.bin", "\x1b@Hola\n"s);
    const fs::path roto = archivo("roto.ttf", "esto no es una fuente");
    const std::string png = (dir_ / "b.png").string();

    // A font named in the variable but absent is an error; the search does not move on to the next
    // place.
    Resultado r = ejecutar({"preview", "-o", png, bueno.string()}, {"KOLTRA_FUENTE=" + (dir_ / "no.ttf").string()});
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find("no se encuentra la fuente " + (dir_ / "no.ttf").string() + " (KOLTRA_FUENTE)"),
              std::string::npos) << r.salida;
    r = ejecutar({"preview", "-o", png, bueno.string()}, {"KOLTRA_FUENTE=" + roto.string()});
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find("fuente " + roto.string() + ":"), std::string::npos) << r.salida;
    // Checked before the successful run below, which writes to this same path.
    EXPECT_FALSE(fs::exists(png));

    // A copy of the tool with a broken font beside it picks that one first.
    const std::string copia = (dir_ / fs::path(KOLTRA_TOOL).filename()).string();
    // The tool looks for fonts beside itself, so a copy lets the test put a broken one there
    // without touching the folder of the real program.
    fs::copy_file(KOLTRA_TOOL, copia);
    fs::create_directories(dir_ / "fuentes");
    // The broken file takes the name the tool looks for.
    fs::copy_file(roto, dir_ / "fuentes" / "DejaVuSansMono.ttf");
    // No font variable is added for this run, so the folder beside the copy comes first.
    r = ejecutar({"preview", "-o", png, bueno.string()}, {}, copia);
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find((dir_ / "fuentes" / "DejaVuSansMono.ttf").string()), std::string::npos) << r.salida;
    // ... and the variable still wins over it.
    for (const auto& sistema : koltra::fuentes_del_sistema()) {
        // The first installed font is enough. On a system with none of those listed, this part
        // checks nothing.
        if (!fs::exists(sistema)) continue;
        r = ejecutar({"preview", "-o", png, bueno.string()}, {"KOLTRA_FUENTE=" + sistema.string()}, copia);
        // The broken font is still beside the copy, so success shows that the variable was used
        // before it.
        EXPECT_EQ(r.codigo, 0) << r.salida;
        EXPECT_GT(medidas_png(png).second, 0);
        break;
    }
}

// Sends one receipt over its own connection and returns only when the printer has finished with
// it. Failures to connect or write throw and so fail the test.
void enviar(unsigned short puerto, const std::string& bytes) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), puerto});
    asio::write(s, asio::buffer(bytes));
    // Closes only the sending side: the printer sees the end of the data while this side can still
    // wait for it to close.
    s.shutdown(asio::ip::tcp::socket::shutdown_send);
    char c;
    asio::error_code ec;
    // The close arrives as an error in ec instead of an exception. Waiting for it keeps two calls
    // in a row from overlapping, so their receipts are numbered in the order sent.
    s.read_some(asio::buffer(&c, 1), ec);  // the printer closes when it has it all
}

TEST_F(Herramienta, PrinterGuardaDosConexionesSeguidasYTerminaConCtrlC) {
    // Port 0 lets the system pick a free port, so the test cannot clash with another program; the
    // real number is read from the output.
    ProcesoHijo p(KOLTRA_TOOL, {"printer", "--port", "0", "--out", (dir_ / "bandeja").string()},
                  {.juntar_error = true});
    ASSERT_TRUE(p.esperar_salida("Ctrl-C")) << p.salida;
    const auto inicio = p.salida.find("127.0.0.1:");
    ASSERT_NE(inicio, std::string::npos) << p.salida;
    const int puerto = std::stoi(p.salida.substr(inicio + 10));
    ASSERT_GT(puerto, 0);

    // This receipt has 11 bytes, counting the final zero that the s suffix keeps, so its line must
    // read "0001: 11 bytes".
    const std::string recibo = "\x1b@Hola\n\x1d\x56\x41\x00"s;
    // A zero byte sits in the middle here; without the suffix only the first two bytes would be
    // sent.
    const std::string cajon = "\x1b\x70\x00\x19\xfa"s;
    enviar(static_cast<unsigned short>(puerto), recibo);
    enviar(static_cast<unsigned short>(puerto), cajon);
    // The second receipt's line must show before the printer is stopped, or its files might not be
    // there yet.
    ASSERT_TRUE(p.esperar_salida("0002:")) << p.salida;
    // Each receipt is on disk before its line shows; where Ctrl-C cannot be
    // sent (Wine) the printer is ended instead.
    if (koltra::prueba::sin_parada_ordenada().empty()) {
        ASSERT_TRUE(p.interrumpir());
        EXPECT_EQ(p.terminar(), 0) << p.salida;
        EXPECT_NE(p.salida.find("Impresora virtual detenida: 2 recibos"), std::string::npos) << p.salida;
    } else {
        p.matar();
        // The exit code of a killed printer is not compared; the call just waits for it to end.
        p.terminar();
    }

    // These checks hold for both ways of stopping, because they need only what was shown and saved
    // before the stop.
    EXPECT_NE(p.salida.find("0001: " + std::to_string(recibo.size()) + " bytes"), std::string::npos) << p.salida;
    EXPECT_NE(p.salida.find("corte: sí, cajón: no"), std::string::npos) << p.salida;
    EXPECT_NE(p.salida.find("corte: no, cajón: sí"), std::string::npos) << p.salida;
    // The saved file must match what was sent byte for byte.
    EXPECT_EQ(leer_archivo(dir_ / "bandeja" / "0001.bin"), recibo);
    EXPECT_EQ(leer_archivo(dir_ / "bandeja" / "0002.bin"), cajon);
    EXPECT_EQ(medidas_png(dir_ / "bandeja" / "0001.png").first, 576 + 64);
    // A job that only opens the drawer prints no text but still gets a picture of full width.
    EXPECT_EQ(medidas_png(dir_ / "bandeja" / "0002.png").first, 576 + 64);
}

TEST_F(Herramienta, PrinterRechazaOpcionesMalas) {
    // The highest TCP port is 65535.
    EXPECT_EQ(ejecutar({"printer", "--port", "99999"}).codigo, 2);
    EXPECT_EQ(ejecutar({"printer", "--color", "rojo"}).codigo, 2);
    const Resultado r = ejecutar({"printer", "--bind", "no-es-ip", "--port", "0", "--out", dir_.string()});
    // These options are well formed and the address fails only when used, hence code 1 instead of
    // 2.
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find("no-es-ip"), std::string::npos) << r.salida;
}

TEST_F(Herramienta, DemoImprimeCadaTrabajoYTerminaBien) {
    // The demo ends by itself, so no stop is needed and the whole output can be searched
    // afterwards.
    const Resultado r = ejecutar({"demo", "--out", (dir_ / "demo").string()});
    ASSERT_EQ(r.codigo, 0) << r.salida;
    for (const char* linea : {"▶ Agente iniciado", "✓ Pedido #101 impreso", "✗ Error #102:", "✓ Pedido #102 impreso",
                              "✓ Prefactura #103 impreso", "✓ Factura #104 impreso", "🗃 Cajón abierto",
                              "✗ Error #105: impresora sin papel", "papel repuesto", "✓ Pedido #105 impreso",
                              "estado pedido (DLE EOT 1 2 4)", "⏹ Agente detenido"}) {
        // Each text is looked for on its own, so this proves that it appears, not in which order.
        EXPECT_NE(r.salida.find(linea), std::string::npos) << linea << "\n" << r.salida;
    }
    // Every job reported, the failed one first as "error" and then printed.
    for (const char* informe : {"#101 impreso", "#102 error", "#102 impreso", "#103 impreso", "#104 impreso",
                                "#105 error", "#105 impreso"}) {
        EXPECT_NE(r.salida.find(informe), std::string::npos) << informe << "\n" << r.salida;
    }
    // Log lines look like the window's: "[HH:MM:SS] ...".
    EXPECT_NE(r.salida.find("] ▶ Agente iniciado"), std::string::npos);
    EXPECT_EQ(r.salida.find("\x1b["), std::string::npos);  // no colours when not on a terminal

    const fs::path cocina = dir_ / "demo" / "cocina", caja = dir_ / "demo" / "caja",
                   barra = dir_ / "demo" / "barra";
    // Each entry holds a tray, its number of receipts and its paper width in dots. Together 2 + 3
    // + 1 make six: the five jobs and the drawer pulse.
    for (const auto& [carpeta, n, puntos] :
         {std::tuple{cocina, 2, 384}, std::tuple{caja, 3, 576}, std::tuple{barra, 1, 576}}) {
        for (int i = 1; i <= n; ++i) {
            char nombre[16];
            // Files are numbered with four digits, so 1 becomes "0001".
            std::snprintf(nombre, sizeof nombre, "%04d", i);
            EXPECT_GT(fs::file_size(carpeta / (nombre + ".bin"s)), 0u) << carpeta / nombre;
            EXPECT_EQ(medidas_png(carpeta / (nombre + ".png"s)).first, puntos + 64) << carpeta / nombre;
        }
        // The next number must be free, which makes the count exact. One digit after "000" is
        // enough, as n + 1 is at most 4.
        EXPECT_FALSE(fs::exists(carpeta / ("000" + std::to_string(n + 1) + ".bin")));
    }
    // The drawer pulse came on a connection of its own.
    // The status requests are not part of what was printed.
    EXPECT_EQ(leer_archivo(barra / "0001.bin").rfind("\x1b\x40", 0), 0u);
    bool pulso = false;
    // The whole file must equal the five bytes, so a pulse attached to a receipt would not count.
    // Any of the three places in the tray will do.
    for (int i = 1; i <= 3; ++i) pulso |= leer_archivo(caja / ("000" + std::to_string(i) + ".bin")) == "\x1b\x70\x00\x19\xfa"s;
    EXPECT_TRUE(pulso);

    // A second run starts with empty trays instead of numbering on.
    ASSERT_EQ(ejecutar({"demo", "--out", (dir_ / "demo").string()}).codigo, 0);
    // The first run left three files in this tray, so numbering on would have created 0004.
    EXPECT_FALSE(fs::exists(caja / "0004.bin"));
}

}  // namespace
