/*
 * Runs whole invoice pages through factura_a_escpos and compares the resulting printer bytes with
 * receipts assembled by hand from commands and encoded text. Images come from FuenteFalsa, which
 * records each logo or QR request and answers preset bytes, so a test can check both what was
 * asked for and where the answer landed. Two fixture pages are checked in full, small HTML bodies
 * cover single rules, and the later tests sweep paper widths and compare the date search with a
 * plain regular expression. A row is 7 characters of reference, the name, 4 of quantity and 8 of
 * amount with single spaces between, which leaves the name the paper width minus 22.
 */
#include "render/factura.hpp"

#include <gtest/gtest.h>

#include "support/fuente_falsa.hpp"
#include "platform/regex.hpp"
#include "render/raster.hpp"

namespace koltra {
namespace {

using prueba::contiene;
using prueba::FuenteFalsa;
using prueba::legible;
using prueba::leer_fixture;
using prueba::sp;
using prueba::unir;

// Handed to the renderer as the server address; the fake source merely records it, so nothing is
// fetched.
const std::string URL_COLA = "http://tienda.local/tirillas/api_cola_impresion.php";
// What the fake source answers for a QR address: any raster-like bytes.
const Bytes QR = unir({std::string_view("\x1d\x76\x30\x00\x01\x00\x01\x00\xff\n", 10)});

TEST(Factura, FacturaElectronicaByteAByte) {
    const std::string html = leer_fixture("paginas/factura_electronica.html");
    const Bytes png = leer_fixture("paginas/logo_tienda.png");
    FuenteFalsa fuente;
    fuente.logo = png;
    fuente.qr = QR;
    // The expected logo comes from the same converter the receipt relies on, so this test checks
    // its place in the output and not its pixels. Without the assertion below, a logo that
    // converts to nothing would drop out of both sides and the comparison would still pass.
    const Bytes logo = logo_a_escpos(png, 42, fuente.diagnosticos());
    ASSERT_FALSE(logo.empty());
    const Bytes sep = SEP(42);

    // One ordered list, so a section that moves, repeats or goes missing fails the test. At width
    // 42 the name column has 20 characters: "Huevos AA bandeja x30 unidades campesinos" prints as
    // 20, 20 and 1, with the later pieces indented by 8 to line up under the name. The resolution
    // text is likewise cut at exactly 42 characters, without regard to words. Totals are padded
    // between label and amount to fill the line: 8 + 26 + 8 for the subtotal.
    const Bytes esperado = unir({
        CMD_INIT, CMD_TABLA_CP850, CMD_CENTER,
        logo,  // no empty line under the invoice's logo
        CMD_BOLD_ON, CMD_SIZE_ALTO, enc("Distribuidora La Montaña S.A.S.\n"), CMD_SIZE_NORMAL,
        CMD_BOLD_OFF,
        CMD_CENTER, enc("NIT: 901.234.567-8\n"),
        CMD_CENTER, enc("Responsable de IVA\n"),
        CMD_CENTER, enc("Carrera 5 # 12-40, Medellín\n"),
        CMD_CENTER, enc("Tel: 604 444 1234\n"),
        CMD_CENTER, enc("Régimen ordinario\n"),
        CMD_CENTER, enc("Resolucion de Facturacion No. 187640000012\n"),
        CMD_CENTER, enc("34 de 2024-01-15, Rango 1 Al 5000\n"),
        CMD_CENTER, enc("Vigencia Desde: 2024-01-15 Hasta: 2025-01-15\n"),
        CMD_LEFT, sep,
        CMD_CENTER, CMD_BOLD_ON, enc("FACTURA ELECTRONICA DE VENTA # FE1234\n"), CMD_BOLD_OFF,
        CMD_CENTER, enc("2024-03-15  14:32:08\n"),
        CMD_LEFT, sep,
        enc("Cliente: Juan Pérez Gómez\n"),
        enc("Doc: 1.061.234.567\n"),
        enc("Direccion: Calle 8 # 3-15, barrio Centro\n"),
        enc("Vendedor: Lucía Fernández\n"),
        enc("Caja: Caja 1\n"),
        enc("Forma de Pago: Efectivo\n"),
        sep,
        CMD_BOLD_ON, enc("Ref     Articulo             Cant    Total\n"), CMD_BOLD_OFF,
        sep,
        enc("CAF250  Café molido de Nariñ    2   37.800\n"),
        enc(sp(8) + "o 250 g\n"),
        enc("  Precio UND: 18.900\n"),
        enc("PAN-INT Pan integral tajado     1    6.500\n"),
        enc("  Precio UND: 6.500\n"),
        enc("HUE30   Huevos AA bandeja x3    3   48.000\n"),
        enc(sp(8) + "0 unidades campesino\n"),
        enc(sp(8) + "s\n"),
        enc("  Precio UND: 16.000\n"),
        sep,
        enc("Subtotal" + sp(26) + "$ 77.563\n"),
        enc("IVA 19%" + sp(27) + "$ 14.737\n"),
        CMD_BOLD_ON, CMD_SIZE_ALTO, enc("TOTAL" + sp(29) + "$ 92.300\n"), CMD_SIZE_NORMAL,
        CMD_BOLD_OFF,
        enc("Efectivo" + sp(25) + "$ 100.000\n"),
        enc("Cambio" + sp(29) + "$ 7.700\n"),
        sep,
        enc("Obs: Entregar en portería\n"), sep,
        CMD_CENTER, QR,
        CMD_CENTER, CMD_BOLD_ON, enc("Cambios dentro de los 30 días con esta factura\n"),
        CMD_BOLD_OFF,
        CMD_CENTER, enc("Firma\n"),
        CMD_CENTER, enc("C.C.\n"),
        CMD_CENTER, pie(),
    });
    const Bytes obtenido = factura_a_escpos(html, 42, URL_COLA, "3", "abc123", fuente);
    EXPECT_EQ(legible(obtenido), legible(esperado));
    // The raw comparison backs up the readable one, which can hide a difference: legible writes
    // the bold command as <B>, the same as those three characters in ordinary text.
    EXPECT_EQ(obtenido, esperado);

    // One request for each image, with the caller's values passed on unchanged and the QR asked
    // for at the paper's width.
    ASSERT_EQ(fuente.logos.size(), 1u);
    EXPECT_EQ(fuente.logos[0].servidor_url, URL_COLA);
    EXPECT_EQ(fuente.logos[0].empresa, "3");
    EXPECT_EQ(fuente.logos[0].logo_hash, "abc123");
    ASSERT_EQ(fuente.qrs.size(), 1u);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the pair's template list.
    EXPECT_EQ(fuente.qrs[0], (std::pair<std::string, int>{"https://tienda.local/qr/FE1234.png", 42}));
}

TEST(Factura, FacturaPosConFinesDeLineaCrLf) {
    const std::string html = leer_fixture("paginas/factura_pos_crlf.html");
    // Guards the fixture itself: if a tool normalised its line endings, the test would pass
    // without meeting a single CRLF.
    ASSERT_NE(html.find("\r\n"), std::string::npos);
    FuenteFalsa fuente;
    const Bytes sep = SEP(42);
    const Bytes esperado = unir({
        CMD_INIT, CMD_TABLA_CP850, CMD_CENTER,
        CMD_BOLD_ON, CMD_SIZE_ALTO, enc("Panadería San José\n"), CMD_SIZE_NORMAL, CMD_BOLD_OFF,
        CMD_CENTER, enc("NIT 800.555.111-2\n"),
        CMD_CENTER, enc("Avenida 6N # 23-10, Cali\n"),
        CMD_LEFT, sep,
        CMD_CENTER, CMD_BOLD_ON, enc("FACTURA POS # P0087\n"), CMD_BOLD_OFF,
        CMD_CENTER, enc("2024-03-16  07:05:44\n"),
        CMD_LEFT, sep,
        enc("Cliente: Consumidor final\n"),
        enc("Vendedor: Sofía Ramírez\n"),
        enc("Caja: Principal\n"),
        enc("Forma de Pago: Nequi\n"),
        sep,
        CMD_BOLD_ON, enc("Ref     Articulo             Cant    Total\n"), CMD_BOLD_OFF,
        sep,
        enc("PAN01   Pan de bono            12   18.000\n"),
        enc("  Precio UND: 1.500\n"),
        enc(sp(8) + "Chocolate caliente      2    9.000\n"),
        sep,
        CMD_BOLD_ON, CMD_SIZE_ALTO, enc("TOTAL" + sp(29) + "$ 27.000\n"), CMD_SIZE_NORMAL,
        CMD_BOLD_OFF,
        sep,
        // Only trimming removes carriage returns: the one inside the text stays.
        enc("Obs: Para llevar.\r\nSin azúcar el chocolate\n"), sep,
        CMD_CENTER, enc("Firma\n"),
        CMD_CENTER, enc("C.C.\n"),
        CMD_CENTER, pie(),
    });
    const Bytes obtenido = factura_a_escpos(html, 42, URL_COLA, "3", {}, fuente);
    EXPECT_EQ(legible(obtenido), legible(esperado));
    // The server address and company were supplied, so the empty lists show that this page led to
    // no image request.
    EXPECT_TRUE(fuente.logos.empty());
    EXPECT_TRUE(fuente.qrs.empty());
}

// The width is that of the whole row, from which fila works out the name column.
struct CasoFila {
    const char* nombre;
    std::string ref, nom, cant, precio;
    int ancho;
    std::string esperado;  // before encoding
    friend void PrintTo(const CasoFila& c, std::ostream* os) { *os << c.nombre; }
};

class FilaFactura : public testing::TestWithParam<CasoFila> {};

// Expected text is written in UTF-8 and encoded here, because fila returns bytes that are already
// in CP850.
TEST_P(FilaFactura, Formato) {
    const auto& c = GetParam();
    EXPECT_EQ(legible(fila(c.ref, c.nom, c.cant, c.precio, c.ancho)), legible(enc(c.esperado)));
}

// Only the reference and the name are cut to their columns. A quantity or amount that is too long
// widens the row instead, since losing digits would change its meaning: "1.234.567" takes 9 places
// instead of 8, making a row of 43. The reference is trimmed before it is cut, so " REF-LARGA-01 "
// gives "REF-LAR". The name is measured in characters and not UTF-8 bytes, which matters for
// accented text. From width 23 down it keeps one character, so the row stays 23 long even on paper
// of width 1.
INSTANTIATE_TEST_SUITE_P(
    Casos, FilaFactura,
    testing::Values(
        CasoFila{"Encabezado42", "Ref", "Articulo", "Cant", "Total", 42,
                 "Ref" + sp(4) + " Articulo" + sp(12) + " Cant " + sp(3) + "Total\n"},
        CasoFila{"CantidadNoSeCorta", "A1", "Papas", "12345", "6.000", 42,
                 "A1" + sp(5) + " Papas" + sp(15) + " 12345 " + sp(3) + "6.000\n"},
        CasoFila{"ImporteNoSeCorta", "A1", "Papas", "1", "1.234.567", 42,
                 "A1" + sp(5) + " Papas" + sp(15) + "    1 1.234.567\n"},
        CasoFila{"ReferenciaCortadaA7", " REF-LARGA-01 ", "Té", "1", "2.000", 32,
                 "REF-LAR Té" + sp(8) + "    1    2.000\n"},
        CasoFila{"NombrePorCaracteres", "", "Jugo de maracuyá y guanábana", "1", "7.500", 38,
                 sp(7) + " Jugo de maracuyá    1    7.500\n"},
        // Narrow paper: the name column keeps one character.
        CasoFila{"Ancho23", "X", "Arepa", "1", "2.500", 23, "X" + sp(7) + "A    1    2.500\n"},
        CasoFila{"Ancho22", "X", "Arepa", "1", "2.500", 22, "X" + sp(7) + "A    1    2.500\n"},
        CasoFila{"Ancho1", "X", "Arepa", "1", "2.500", 1, "X" + sp(7) + "A    1    2.500\n"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// An invoice page with the given body; the Caja and Forma de Pago marks make
// it a sales invoice.
Bytes renderizar(const std::string& cuerpo, int ancho = 42, FuenteFalsa* fuente = nullptr) {
    // Serves callers that don't care about images. When a source is passed in, the conditional
    // yields that same object and not a copy, so the caller can read the recorded requests
    // afterwards.
    FuenteFalsa propia;
    return factura_a_escpos(cuerpo, ancho, URL_COLA, "3", {}, fuente ? *fuente : propia);
}

// The pieces go into the markup unescaped, which lets a case put tags inside the name, as the unit
// price one does.
std::string fila_articulo(const std::string& ref, const std::string& nombre,
                          const std::string& cant, const std::string& total) {
    return "<tr class=\"receipt-item-row\"><td>" + ref + "</td><td>" + nombre + "</td><td>" +
           cant + "</td><td>" + total + "</td></tr>\n";
}

// Each case looks for a fragment of the receipt and not the whole of it, so the bodies can stay
// minimal.
TEST(Factura, CasosDelCuerpo) {
    struct Caso {
        const char* nombre;
        std::string cuerpo;
        int ancho;
        Bytes buscado;
        // False turns the case round: the fragment must be missing from the receipt.
        bool presente = true;
    };
    // The renderer inserts "de Facturacion" and a comma after the date, and the result is then
    // split into 42 and 28 characters, in the middle of the year.
    const std::string resolucion70 =
        "Resolucion No. 187640 de 2024-01-15 Rango 100 Al 20000";  // 70 characters once rebuilt
    // Several cases fix details that are easy to lose. Pieces of a split heading keep their edge
    // spaces, as in " FE1234" at width 10. The heading's words turn to capitals but the number
    // keeps its case, so "fe123" stays. A date counts only when spaces or hyphens lead to a time,
    // so the one followed by "T" is passed over for the next. A labelled field with no value still
    // prints its label, whereas blank observations print nothing and a blank tax number gives way
    // to the next one.
    const std::vector<Caso> casos = {
        {"NombreDe38Continua",
         fila_articulo("H1", "Hamburguesa doble con queso y tocineta", "1", "25.000"), 42,
         enc("H1" + sp(6) + "Hamburguesa doble co    1   25.000\n" + sp(8) + "n queso y tocineta\n")},
        // Columns count composed characters: 22 of them wrap after 20, as
        // the composed name does, not after 18 code points.
        {"NombreDescompuestoCuentaCompuesto",
         fila_articulo("C1", "Cafe\xCC\x81 de Narin\xCC\x83o tostado", "1", "25.000"), 42,
         enc("C1" + sp(6) + "Caf\xC3\xA9 de Nari\xC3\xB1o tosta    1   25.000\n" + sp(8) + "do\n")},
        {"NombreConComillasYGuion",
         fila_articulo("V1", "Vino \xE2\x80\x9CReserva\xE2\x80\x9D \xE2\x80\x94 tinto", "1", "90.000"), 42,
         "V1" + sp(6) + "Vino \"Reserva\" - tin    1   90.000\n" + sp(8) + "to\n"},
        {"Resolucion70", resolucion70, 42,
         unir({CMD_CENTER, enc("Resolucion de Facturacion No. 187640 de 20\n"), CMD_CENTER,
               enc("24-01-15, Rango 100 Al 20000\n")})},
        {"TipoEnMinusculas", "<p>factura pos # fe123</p>", 42,
         unir({CMD_CENTER, CMD_BOLD_ON, enc("FACTURA POS # fe123\n"), CMD_BOLD_OFF})},
        {"TipoEnTrozosSinRecortar", "<p>Factura Electronica de Venta #FE1234</p>", 10,
         unir({CMD_BOLD_ON, enc("FACTURA EL\nECTRONICA \nDE VENTA #\n FE1234\n"), CMD_BOLD_OFF})},
        {"FechaSeguidaDeHora", "Vence 2024-04-01<br>Emitida 2024-03-15T10:00:00 2024-03-15 - 10:00:01",
         42, unir({CMD_CENTER, enc("2024-03-15  10:00:01\n")})},
        {"CampoVacioConEtiqueta", "Cliente: <br>Vendedor:Ana<br>", 42,
         enc("Cliente: \nVendedor: Ana\n")},
        {"DireccionSinAcento", "Direccion: Cra 7 # 8-9<br>", 42, enc("Direccion: Cra 7 # 8-9\n")},
        {"PrecioUnidad",
         fila_articulo("P1", "Pizza<br><small>Precio UND: 15.000</small>", "2", "30.000"), 42,
         enc("P1" + sp(6) + "Pizza" + sp(15) + "    2   30.000\n  Precio UND: 15.000\n")},
        {"NitVacioSeSalta", "<div id=\"company_nit\"> </div><div id=\"company_nit\">NIT 1</div>", 42,
         unir({CMD_INIT, CMD_TABLA_CP850, CMD_CENTER, CMD_CENTER, enc("NIT 1\n"), CMD_LEFT})},
        {"ObservacionesConEtiqueta", "Observaciones:<br><pre class=\"o\">Sin bolsa</pre>", 42,
         enc("Obs: Sin bolsa\n" + SEP(42))},
        {"ObservacionesVacias", "<div id=\"observaciones\"><pre> </pre></div>", 42, enc("Obs:"),
         false},
    };
    for (const auto& c : casos) {
        const Bytes r = renderizar(c.cuerpo, c.ancho);
        EXPECT_EQ(contiene(r, c.buscado), c.presente) << c.nombre << "\n" << legible(r);
    }
}

TEST(Factura, FilasDeTotales) {
    // Labels come with no colon, one or two, and one amount lacks its currency sign; the printed
    // rows must drop the colons and show exactly one "$ ". The total's label is printed in
    // capitals whatever its case in the page.
    const std::string tabla =
        "<table><tbody>\n"
        "<tr class=\"receipt-row-line\"><td colspan=\"4\"></td></tr>\n"
        "<tr class=\"receipt-row-totales\"><td colspan=\"2\">IVA 19%:</td><td colspan=\"2\">$ 1.596"
        "</td></tr>\n"
        "<tr class=\"receipt-row-totales\"><td>Descuento</td><td>500</td></tr>\n"
        "<tr class=\"receipt-row-total\"><td colspan=\"2\">Total</td><td colspan=\"2\">$ 9.996</td>"
        "</tr>\n"
        "<tr class=\"receipt-row-totales\"><td colspan=\"2\">Cambio::</td><td colspan=\"2\">$ 4"
        "</td></tr>\n"
        "</tbody></table>";
    const Bytes r = renderizar(tabla);
    const Bytes esperado = unir({
        SEP(42),  // closes the (empty) article table
        enc("IVA 19%" + sp(28) + "$ 1.596\n"),
        enc("Descuento" + sp(28) + "$ 500\n"),
        CMD_BOLD_ON, CMD_SIZE_ALTO, enc("TOTAL" + sp(30) + "$ 9.996\n"), CMD_SIZE_NORMAL,
        CMD_BOLD_OFF,
        enc("Cambio" + sp(33) + "$ 4\n"),
        SEP(42),
    });
    EXPECT_TRUE(contiene(r, esperado)) << legible(r);
    // Only TOTAL is enlarged.
    EXPECT_EQ(r.find(CMD_SIZE_ALTO), r.find(enc("TOTAL")) - CMD_SIZE_ALTO.size());
}

// Checks which attribute values lead to a QR request, and that the answer is printed centred just
// before the footer.
TEST(Factura, CodigoQr) {
    struct Caso {
        const char* nombre;
        std::string atributo;
        std::string pedido;  // address asked for, or empty for none
    };
    const std::vector<Caso> casos = {
        {"Comillas", "data-qr-url=\"https://dian.gov.co/qr?id=FE1\"", "https://dian.gov.co/qr?id=FE1"},
        {"ComillasEscapadas", "data-qr-url=\\\"http://x.local/qr.png\\\"", "http://x.local/qr.png"},
        {"EspaciosRecortados", "DATA-QR-URL=\" http://x.local/q.png \"", "http://x.local/q.png"},
        {"Ftp", "data-qr-url=\"ftp://x.local/qr.png\"", ""},
        {"Vacia", "data-qr-url=\"\"></div>\n<div id=\"x\"", ""},
        {"HttpEnMayusculas", "data-qr-url=\"HTTP://X.LOCAL/QR.PNG\"", ""},
    };
    for (const auto& c : casos) {
        const std::string html = "<div id=\"qr\" " + c.atributo + "></div>";
        FuenteFalsa fuente;
        fuente.qr = QR;
        // Width 46 differs from the helper's default of 42, so a width that wasn't passed through
        // to the source would show up.
        const Bytes r = renderizar(html, 46, &fuente);
        if (c.pedido.empty()) {
            EXPECT_TRUE(fuente.qrs.empty()) << c.nombre;
            EXPECT_FALSE(contiene(r, QR)) << c.nombre;
        } else {
            ASSERT_EQ(fuente.qrs.size(), 1u) << c.nombre;
            EXPECT_EQ(fuente.qrs[0], (std::pair<std::string, int>{c.pedido, 46})) << c.nombre;
            EXPECT_TRUE(contiene(r, unir({CMD_CENTER, QR, CMD_CENTER, pie()}))) << c.nombre;
        }
    }
}

// An image that can't be obtained must leave the same receipt as a page that never named one, with
// no stray centring command or blank line.
TEST(Factura, QrQueFallaNoDejaHueco) {
    const std::string html = leer_fixture("paginas/factura_electronica.html");
    std::string sin_qr = html;
    const std::string marca = " data-qr-url=\"https://tienda.local/qr/FE1234.png\"";
    // If the fixture no longer held this attribute, find would give npos and erase would throw, so
    // the test can't quietly end up comparing two identical pages.
    sin_qr.erase(sin_qr.find(marca), marca.size());
    FuenteFalsa falla;  // answers no bytes
    FuenteFalsa otra;
    EXPECT_EQ(legible(factura_a_escpos(html, 42, URL_COLA, "3", {}, falla)),
              legible(factura_a_escpos(sin_qr, 42, URL_COLA, "3", {}, otra)));
    // Shows that the QR was really asked for, so the equal receipts come from the empty answer and
    // not from a skipped request.
    EXPECT_EQ(falla.qrs.size(), 1u);
    EXPECT_TRUE(otra.qrs.empty());
}

TEST(Factura, LogoSoloConMarcaYSinLineaExtra) {
    const std::string con_marca = "<div id=\"customer\"><img src=\"l.png\"></div>";
    struct Caso {
        const char* nombre;
        std::string html, url, empresa;
        std::size_t peticiones;
    };
    // A logo is requested when the img tag directly follows the customer div and both the address
    // and the company are present. A single space between the two tags is enough to prevent it.
    const Caso casos[] = {
        {"ConTodo", con_marca, URL_COLA, "3", 1},
        {"SinMarca", "<div id=\"customer\"> <img src=\"l.png\"></div>", URL_COLA, "3", 0},
        {"SinUrl", con_marca, "", "3", 0},
        {"SinEmpresa", con_marca, URL_COLA, "", 0},
    };
    for (const auto& c : casos) {
        FuenteFalsa fuente;
        fuente.logo = Bytes(200, 'x');  // not an image: converts to nothing
        const Bytes r = factura_a_escpos(c.html, 42, c.url, c.empresa, "d41d8cd9", fuente);
        EXPECT_EQ(fuente.logos.size(), c.peticiones) << c.nombre;
        // The first 11 bytes are the four opening commands, 2 + 3 + 3 + 3. The left alignment
        // coming straight after the centring proves that a logo that fails to convert leaves
        // nothing behind, not even a line feed.
        EXPECT_EQ(legible(r.substr(0, 11)), legible(unir({CMD_INIT, CMD_TABLA_CP850, CMD_CENTER, CMD_LEFT})))
            << c.nombre;
    }
}

// Narrow paper: the name column never drops below one character, so every
// width the settings allow prints the whole invoice.
TEST(Factura, AnchosEstrechosImprimenElNombreCompleto) {
    const std::string html =
        fila_articulo("CAF", "Café", "2", "7.000") + fila_articulo("", "", "1", "100");
    // Width 23 is the last one where the name column gets its single character by plain
    // subtraction; for the smaller ones the minimum applies, so all five must give the same rows.
    for (int ancho : {1, 10, 21, 22, 23}) {
        const Bytes r = renderizar(html, ancho);
        // "Café" runs down the paper one letter per line, and the article without a name still
        // prints its quantity and amount.
        EXPECT_TRUE(contiene(r, enc("CAF" + sp(5) + "C    2    7.000\n" + sp(8) + "a\n" + sp(8) + "f\n" +
                                    sp(8) + "é\n" + sp(13) + "1" + sp(6) + "100\n")))
            << ancho << "\n" << legible(r);
        // The heading is cut to its column and not continued below, unlike an article's name.
        EXPECT_TRUE(contiene(r, enc("Ref" + sp(5) + "A Cant    Total\n"))) << ancho;
    }
    const std::vector<std::string> paginas = {leer_fixture("paginas/factura_electronica.html"),
                                              leer_fixture("paginas/factura_pos_crlf.html")};
    for (const auto& pagina : paginas) {
        for (int ancho = 1; ancho <= 255; ++ancho) {
            FuenteFalsa fuente;
            fuente.qr = QR;
            const Bytes r = factura_a_escpos(pagina, ancho, URL_COLA, "3", {}, fuente);
            // The footer ends the receipt, so finding it there shows that rendering reached the
            // end. The size check comes first because the subtraction is unsigned and would wrap
            // on a shorter result.
            ASSERT_TRUE(r.size() > pie().size() &&
                        r.compare(r.size() - pie().size(), Bytes::npos, pie()) == 0)
                << ancho;
        }
    }
}

// The date search must find exactly what the plain pattern finds, Unicode
// digits and broken UTF-8 included.
TEST(Factura, FechaIgualQueElPatronLiteral) {
    static const Patron literal(R"((\d{4}-\d{2}-\d{2})[\s\-]+(\d{2}:\d{2}:\d{2}))");
    // Fragments that join into dates, near misses and damaged text, including a lone lead byte and
    // a lone continuation byte. None of them holds markup or a field label, so a date line is the
    // only thing they may add to an empty page's receipt.
    const std::vector<std::string> piezas = {
        "2", "0", "9", "-", ":", " ", "\t", "\n", "x", "\u0663", "\uFF11", "\u00e9", "\xC3",
        "\x80", "2024-03-15", "14:32:08", "\u0662\u0660\u0662\u0664", " - ", "-01-02", "\u0661\u0662:00:00",
        "1999-12-31 23:59:59", "024-03-15", "\uFF12\uFF10\uFF12\uFF14-01-0"};
    // A fixed seed repeats the same texts on every run, so a failure can be reproduced. The
    // generator relies on unsigned wraparound and takes its result from the upper bits, as the low
    // ones of such a generator repeat after short cycles.
    unsigned semilla = 12345;
    const auto azar = [&semilla](unsigned n) {
        semilla = semilla * 1103515245u + 12345u;
        return (semilla >> 16) % n;
    };
    FuenteFalsa fuente;
    const Bytes vacia = factura_a_escpos("", 42, "", "", {}, fuente);
    // These run before the random texts and cover the four digits of the year: what stands before
    // "024" decides whether there is a match, and that may be an accented letter, a non-ASCII
    // digit or a broken byte.
    const std::vector<std::string> fijos = {
        "\u00e9" "024-03-15 14:32:08", "\u0663" "024-03-15 14:32:08", "\xC3" "024-03-15 14:32:08",
        "x2024-03-15 - 14:32:08", "\uFF12\uFF10\uFF12\uFF14-01-02\t01:02:03"};
    int encontradas = 0;
    for (std::size_t caso = 0; caso < 1500 + fijos.size(); ++caso) {
        std::string texto;
        if (caso < fijos.size()) {
            texto = fijos[caso];
        } else {
            const unsigned n = 1 + azar(24);
            for (unsigned i = 0; i < n; ++i) {
                texto += piezas[azar(static_cast<unsigned>(piezas.size()))];
            }
        }
        const Bytes r = factura_a_escpos(texto, 42, "", "", {}, fuente);
        // The expected receipt is the empty page's, with one line added if the plain pattern finds
        // a date; comparing whole receipts also catches a date printed where none should be.
        Bytes esperado = vacia;
        if (auto m = literal.buscar(texto)) {
            ++encontradas;
            const Bytes linea = unir({CMD_CENTER, enc(m->grupo(1) + "  " + m->grupo(2) + "\n")});
            // The date line stands right after the first rule.
            const auto tras_regla = vacia.find(SEP(42)) + SEP(42).size();
            esperado.insert(tras_regla, linea);
        }
        ASSERT_EQ(legible(r), legible(esperado)) << legible(texto);
    }
    // Keeps the comparison meaningful: if the random texts seldom formed a date, nearly all rounds
    // would just compare empty receipts.
    EXPECT_GT(encontradas, 150);
}

// The fixed skeleton of a receipt: rules, column heading and footer appear even without data,
// while the signature lines seen on the fixture pages don't. At width 32 the name column is 10
// wide, so "Articulo" is followed by two spaces of padding and one separator.
TEST(Factura, PaginaVacia) {
    FuenteFalsa fuente;
    EXPECT_EQ(legible(factura_a_escpos("", 32, "", "", {}, fuente)),
              legible(unir({CMD_INIT, CMD_TABLA_CP850, CMD_CENTER, CMD_LEFT, SEP(32), CMD_LEFT, SEP(32), SEP(32),
                            CMD_BOLD_ON, enc("Ref" + sp(5) + "Articulo" + sp(3) + "Cant" + sp(4) + "Total\n"), CMD_BOLD_OFF,
                            SEP(32), SEP(32), SEP(32), CMD_CENTER, pie()})));
}

}  // namespace
}  // namespace koltra
