/*
 * Runs the virtual printer on a loopback port and talks to it over real TCP, as a client would.
 * Each connection that carries printable data becomes a numbered receipt with a raw .bin file and
 * a PNG, and the tests compare both with what was sent. Since the printer works apart from the
 * test, a test waits for the expected number of receipts before it reads the list or the files.
 */
#include "preview/impresora_virtual.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <asio.hpp>

#include "platform/error.hpp"
#include "platform/imagen.hpp"
#include "preview/vista.hpp"
#include "render/escpos.hpp"
#include "support/entorno.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of its own for each test's receipts.
struct CarpetaTemporal : prueba::CarpetaTemporal {
    // The base has the same name, so it must be qualified; unqualified, the name would mean this
    // struct.
    CarpetaTemporal() : prueba::CarpetaTemporal("koltra-impresora") {}
};

using koltra::prueba::leer_archivo;

// Width of a PNG file as a decoder reads it; 0 when it does not decode.
int ancho_png(const std::string& ruta) {
    try {
        return decodificar_rgba(leer_archivo(ruta)).ancho;
    } catch (const Error&) {
        // Turns a decoding failure into a width no receipt has, so the caller's comparison fails
        // and shows the path.
        return 0;
    }
}

// Sends like the agent does: connect, write everything, close our side,
// wait for the printer to close its own.
void enviar(unsigned short puerto, const std::string& bytes) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), puerto});
    asio::write(s, asio::buffer(bytes));
    // Closes only the sending half: the printer sees the end of the data while this side can still
    // read.
    s.shutdown(asio::ip::tcp::socket::shutdown_send);
    char c;
    asio::error_code ec;
    // The error code overload keeps the expected end of file from being thrown as an exception.
    s.read_some(asio::buffer(&c, 1), ec);
}

// The folder belongs to the fixture, so it outlives any printer declared in a test body and is
// still there when that printer stops.
class Impresora : public ::testing::Test {
protected:
    void SetUp() override { cargar_fuente(); }
    CarpetaTemporal carpeta;
};

TEST_F(Impresora, DosConexionesSonDosRecibosConSusArchivos) {
    // Port 0 lets the system choose a free port, and puerto() tells which one it was.
    ImpresoraVirtual imp({.puerto = 0, .carpeta = carpeta.ruta().string()});
    ASSERT_GT(imp.puerto(), 0);
    const std::string factura = std::string(CMD_INIT) + "Total\n" + pie();
    const std::string cajon(CMD_CAJON);
    enviar(imp.puerto(), factura);
    enviar(imp.puerto(), cajon);
    // An assertion, because the lines below index both receipts.
    ASSERT_TRUE(imp.esperar_recibos(2, 5s));

    const auto r = imp.recibos();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].numero, 1);
    EXPECT_EQ(r[0].bytes, factura.size());
    EXPECT_TRUE(r[0].corte);
    EXPECT_FALSE(r[0].cajon);
    EXPECT_EQ(r[1].numero, 2);
    EXPECT_FALSE(r[1].corte);
    EXPECT_TRUE(r[1].cajon);
    EXPECT_EQ(leer_archivo(carpeta.ruta() / "0001.bin"), factura);
    EXPECT_EQ(leer_archivo(carpeta.ruta() / "0002.bin"), cajon);
    for (const auto& x : r) {
        EXPECT_TRUE(x.error.empty()) << x.error;
        // The image is the paper's printable width plus a margin on each side.
        EXPECT_EQ(ancho_png(x.ruta_png), PUNTOS_80MM + 2 * MARGEN_PAPEL) << x.ruta_png;
    }
}

TEST_F(Impresora, SigueLaNumeracionYNoGuardaConexionesVacias) {
    // A file left from an earlier run: numbering must go on from 7 to 8 and leave this one
    // untouched. The empty connection uses up no number, so "hola" gets 8.
    std::ofstream(carpeta.ruta() / "0007.bin") << "x";
    ImpresoraVirtual imp({.puerto = 0, .carpeta = carpeta.ruta().string(), .puntos = PUNTOS_58MM});
    enviar(imp.puerto(), "");  // a port check
    enviar(imp.puerto(), "hola\n");
    ASSERT_TRUE(imp.esperar_recibos(1, 5s));
    const auto r = imp.recibos();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].numero, 8);
    EXPECT_EQ(ancho_png(r[0].ruta_png), PUNTOS_58MM + 2 * MARGEN_PAPEL);
    EXPECT_EQ(leer_archivo(carpeta.ruta() / "0007.bin"), "x");
}

TEST_F(Impresora, UnaConexionCalladaTerminaElReciboYDejaPasarALaSiguiente) {
    // A short idle limit, well below the 5 s wait, so the silent client is dropped in time.
    ImpresoraVirtual imp({.puerto = 0, .carpeta = carpeta.ruta().string(), .inactividad = 200ms});
    asio::io_context io;
    asio::ip::tcp::socket colgada(io);
    colgada.connect({asio::ip::make_address("127.0.0.1"), imp.puerto()});
    asio::write(colgada, asio::buffer(std::string("a medias\n")));
    // Held open and silent: the next client waits in the backlog until the
    // printer gives up on this one.
    enviar(imp.puerto(), "siguiente\n");
    ASSERT_TRUE(imp.esperar_recibos(2, 5s));
    EXPECT_EQ(leer_archivo(carpeta.ruta() / "0001.bin"), "a medias\n");
    EXPECT_EQ(leer_archivo(carpeta.ruta() / "0002.bin"), "siguiente\n");
}

TEST_F(Impresora, RespondeAlEstadoComoUnaDeVerdadYNoLoImprime) {
    ImpresoraVirtual imp({.puerto = 0, .carpeta = carpeta.ruta().string()});
    // Three requests of three bytes each. Their last bytes, 1, 2 and 4, are what the receipt later
    // lists as its queries.
    const std::string consulta("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
    // Asks, reads the three answers, then (when told to) sends a receipt.
    const auto preguntar = [&](const std::string& recibo) {
        asio::io_context io;
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), imp.puerto()});
        asio::write(s, asio::buffer(consulta));
        std::string respuesta(3, '\0');
        // Blocks until all three answer bytes are in, so the receipt is sent only after the
        // printer has replied.
        asio::read(s, asio::buffer(respuesta.data(), respuesta.size()));
        if (!recibo.empty()) asio::write(s, asio::buffer(recibo));
        s.shutdown(asio::ip::tcp::socket::shutdown_send);
        char c;
        asio::error_code ec;
        s.read_some(asio::buffer(&c, 1), ec);
        return respuesta;
    };
    const std::string recibo = std::string(CMD_INIT) + "hola\n" + std::string(CMD_CUT);

    EXPECT_EQ(preguntar(recibo), ImpresoraVirtual::ESTADO_LISTA);
    // The new state applies to connections made from here on; the printer is not restarted.
    imp.fijar_estado(ImpresoraVirtual::ESTADO_SIN_PAPEL);
    EXPECT_EQ(preguntar(""), ImpresoraVirtual::ESTADO_SIN_PAPEL);
    imp.fijar_estado(ImpresoraVirtual::ESTADO_TAPA_ABIERTA);
    EXPECT_EQ(preguntar(""), ImpresoraVirtual::ESTADO_TAPA_ABIERTA);
    // The list of receipts can still be read after stopping.
    imp.detener();

    // Only the receipt was kept, without the requests in front of it.
    const auto recibos = imp.recibos();
    // Three connections, one receipt: the two that only asked for the state left none.
    ASSERT_EQ(recibos.size(), 1u);
    EXPECT_EQ(recibos[0].consultas, "1 2 4");
    EXPECT_EQ(leer_archivo(recibos[0].ruta_bin), recibo);
    EXPECT_TRUE(recibos[0].corte);
}

TEST_F(Impresora, DetenidaLiberaElPuerto) {
    unsigned short puerto = 0;
    {
        ImpresoraVirtual imp({.puerto = 0, .carpeta = carpeta.ruta().string()});
        puerto = imp.puerto();
        enviar(puerto, "uno\n");
        ASSERT_TRUE(imp.esperar_recibos(1, 5s));
    }
    // Asks for the very port the first printer had, which works only if its destructor released
    // it.
    ImpresoraVirtual otra({.puerto = puerto, .carpeta = carpeta.ruta().string()});
    EXPECT_EQ(otra.puerto(), puerto);
    enviar(puerto, "dos\n");
    // The wait counts this printer's own receipts, so one is enough, although the number goes on
    // from the file already in the folder.
    ASSERT_TRUE(otra.esperar_recibos(1, 5s));
    EXPECT_EQ(otra.recibos()[0].numero, 2);
}

TEST_F(Impresora, DireccionOcupadaEsUnError) {
    ImpresoraVirtual una({.puerto = 0, .carpeta = carpeta.ruta().string()});
    asio::io_context io;
    // Holds a port open so that the printer's bind to it must fail. The failure has to come out of
    // the constructor as the project's own error type, as it does for an address that cannot be
    // parsed.
    asio::ip::tcp::acceptor ocupado(io, {asio::ip::make_address("127.0.0.1"), 0});
    EXPECT_THROW(ImpresoraVirtual({.puerto = ocupado.local_endpoint().port(),
                                   .carpeta = carpeta.ruta().string()}),
                 Error);
    EXPECT_THROW(ImpresoraVirtual({.direccion = "no es una ip", .puerto = 0,
                                   .carpeta = carpeta.ruta().string()}),
                 Error);
}

}  // namespace
}  // namespace koltra
