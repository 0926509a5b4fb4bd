/*
 * Pins the ESC/POS byte stream that prefactura_a_escpos builds from a pre-invoice HTML page, from
 * one complete restaurant page down to single table rows and odd fields. Expected streams are put
 * together by hand from the CMD_ constants, SEP, enc and pie, then compared whole, cut out between
 * two rules, or searched for inside the result. FuenteFalsa takes the place of the image source:
 * it hands out the logo bytes a test puts in it and records the requests, so the tests need no
 * network.
 */
#include "render/prefactura.hpp"

#include <gtest/gtest.h>

#include "support/fuente_falsa.hpp"
#include "render/raster.hpp"

namespace koltra {
namespace {

using prueba::contiene;
using prueba::FuenteFalsa;
using prueba::legible;
using prueba::leer_fixture;
using prueba::sp;
using prueba::unir;

const std::string URL_COLA = "http://tienda.local/tirillas/api_cola_impresion.php";

TEST(Prefactura, PaginaDeMesaByteAByte) {
    const std::string html = leer_fixture("paginas/prefactura_mesa.html");
    const Bytes png = leer_fixture("paginas/logo_tienda.png");
    FuenteFalsa fuente;
    fuente.logo = png;
    // Converted by the same function the raster tests cover, at the receipt's own width, so this
    // test checks where the logo lands and not its pixels.
    const Bytes logo = logo_a_escpos(png, 42, fuente.diagnosticos());
    // With an empty conversion both sides would lack the logo and the comparison below could still
    // pass.
    ASSERT_FALSE(logo.empty());
    const Bytes sep = SEP(42);

    // The amounts agree with each other: 64.000 + 3.000 + 27.000 + 32.500 + 0 = 126.500, and
    // 126.500 - 20.000 + 12.650 = 119.150. In fields that span lines, only the first line gets the
    // two-space margin; "Mesa 7" and "Pago con tarjeta" start at the paper's edge. The raster
    // block already ends in a line feed, so the LF after it is an extra blank line.
    const Bytes esperado = unir({
        CMD_INIT, CMD_TABLA_CP850, CMD_CENTER,
        logo, LF,
        CMD_CENTER, CMD_BOLD_ON, CMD_SIZE_ALTO, enc("Restaurante El Fogón\n"), CMD_SIZE_NORMAL,
        CMD_BOLD_OFF,
        CMD_CENTER, enc("NIT 900.123.456-7\n"),
        CMD_CENTER, enc("Calle 10 # 4-25, Popayán\n"),
        CMD_CENTER, enc("Tel. 321 555 0101\n"),
        CMD_CENTER, enc("15/03/2024 20:41\n"),
        CMD_LEFT, sep,
        CMD_BOLD_ON, CMD_SIZE_ALTO, enc("  Pedido Nro.# 1542\n"), CMD_SIZE_NORMAL, CMD_BOLD_OFF,
        enc("  Cliente: María José Peña\nMesa 7 - Terraza\n"),
        enc("  Atendió: Andrés Muñoz\n"),
        sep, sep,
        CMD_LEFT, CMD_BOLD_ON, enc("  Articulo" + sp(20) + " Cant Precio\n"), CMD_BOLD_OFF, sep,
        CMD_BOLD_ON, enc("  Bandeja paisa" + sp(16) + " 2 $ 64.000\n"), CMD_BOLD_OFF,
        enc("    Huevo adicional" + sp(14) + "  $ 3.000\n"),
        enc("    Salsa de ají 🌶" + sp(22) + "  \n"),
        CMD_BOLD_ON, enc("  Limonada de coco" + sp(13) + " 3 $ 27.000\n"), CMD_BOLD_OFF,
        enc(sp(33) + "Sin hielo\n"),
        CMD_BOLD_ON, enc("  Ajiaco santafereño con crema  1 $ 32.500\n"), CMD_BOLD_OFF,
        // The border-bottom row stood before the last article in the page.
        CMD_BOLD_ON, enc("  Servicio a la mesa" + sp(16) + " 1 $ 0\n"), CMD_BOLD_OFF,
        sep,
        enc("  Subtotal" + sp(23) + "$ 126.500\n"),
        enc("  Abonos" + sp(26) + "$ 20.000\n"),
        enc("  Propina" + sp(25) + "$ 12.650\n"),
        CMD_BOLD_ON, enc("  Total" + sp(26) + "$ 119.150\n"), CMD_BOLD_OFF,
        sep,
        LF, CMD_LEFT, CMD_BOLD_ON, enc("  Observaciones\n"), CMD_BOLD_OFF,
        CMD_LEFT, enc("  Cuenta dividida en dos.\nPago con tarjeta\n"), LF,
        CMD_CENTER, CMD_BOLD_ON, enc("¡Gracias por su visita!\n"), CMD_BOLD_OFF,
        CMD_CENTER, enc("Fecha Impresion: 15/03/2024 20:45:12\n"),
        CMD_CENTER, pie(),
    });
    const Bytes obtenido = prefactura_a_escpos(html, 42, URL_COLA, "3", "abc123", fuente);
    // The legible form comes first to give a readable diff; the raw comparison after it is the one
    // that settles the bytes.
    EXPECT_EQ(legible(obtenido), legible(esperado));
    EXPECT_EQ(obtenido, esperado);

    // One request for the whole page, with queue URL, company and hash passed on unchanged. ASSERT
    // guards the indexing that follows.
    ASSERT_EQ(fuente.logos.size(), 1u);
    EXPECT_EQ(fuente.logos[0].servidor_url, URL_COLA);
    EXPECT_EQ(fuente.logos[0].empresa, "3");
    EXPECT_EQ(fuente.logos[0].logo_hash, "abc123");
    // A pre-invoice asks the source for no QR code.
    EXPECT_TRUE(fuente.qrs.empty());
}

struct CasoFila {
    const char* nombre;
    std::string nom, cant, precio;
    int ancho;
    std::string esperado;  // before encoding
    // googletest finds this friend by argument lookup and prints the case name; without it, a
    // failing parameter would be shown as a dump of its raw bytes.
    friend void PrintTo(const CasoFila& c, std::ostream* os) { *os << c.nombre; }
};

class FilaTabla : public testing::TestWithParam<CasoFila> {};

TEST_P(FilaTabla, Formato) {
    const auto& c = GetParam();
    // The case holds plain UTF-8, so it goes through enc here to match the encoded row that
    // fila_tabla returns.
    EXPECT_EQ(legible(fila_tabla(c.nom, c.cant, c.precio, c.ancho)), legible(enc(c.esperado)));
}

// The layout is a two-space margin, the name padded or cut, then a space, the quantity, a space
// and the price. The name gets ancho - 5 - cant - precio characters: "Pizza", "2", "$ 30.000" at
// 42 leaves 42 - 5 - 1 - 8 = 28 and one more for the margin's sum, that is 2 + 29 + 1 + 1 + 1 + 8
// = 42. At 13 the room is exactly 0 and the name vanishes; at 12 with a long price it is negative,
// and the row runs past the width instead of cutting the price.
INSTANTIATE_TEST_SUITE_P(
    Casos, FilaTabla,
    testing::Values(
        CasoFila{"Encabezado42", "Articulo", "Cant", "Precio", 42,
                 "  Articulo" + sp(20) + " Cant Precio\n"},
        CasoFila{"Pizza", "Pizza", "2", "$ 30.000", 42, "  Pizza" + sp(24) + " 2 $ 30.000\n"},
        CasoFila{"SubItem", "  Borde de queso", "", "$ 5.000", 42,
                 "    Borde de queso" + sp(15) + "  $ 5.000\n"},
        CasoFila{"CeldaUnica", "", "", "Sin hielo", 42, sp(33) + "Sin hielo\n"},
        CasoFila{"RecortaCantidadYPrecioNoSangria", "  Café \t", " 1\u00a0", "\t$ 4.500 ", 20,
                 "    Café" + sp(2) + " 1 $ 4.500\n"},
        // Characters, not bytes: "ñ", "ú" and "í" are one each.
        CasoFila{"CortaPorCaracteres", "Ñandú asado con ají", "1", "$ 9.000", 24,
                 "  Ñandú asado  1 $ 9.000\n"},
        CasoFila{"SinSitioNoHayNombre", "Pizza", "10", "$ 1.000.000", 12,
                 "   10 $ 1.000.000\n"},
        CasoFila{"SitioCero", "Pizza", "1", "$ 30.000", 13, "   1 $ 30.000\n"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A pre-invoice page around the given table and totals.
std::string pagina(const std::string& cuerpo) {
    return "<div id=\"company_name\">Café Central</div>\n" + cuerpo;
}

Bytes renderizar(const std::string& html, int ancho = 42) {
    FuenteFalsa fuente;
    // The source holds no logo here, so the result is text and commands only.
    return prefactura_a_escpos(html, ancho, URL_COLA, "3", {}, fuente);
}

TEST(Prefactura, TotalesSoloTotalEnNegritaYSinPropinaNoHayLinea) {
    // The label is matched in capitals but printed as "Total", and "$30.000" gains the space after
    // the sign. Padding fills the 42 columns: 2 + 5 + 27 + 8.
    const Bytes r = renderizar(pagina(
        "<table><tr><td>Subtotal</td><td>$ 30.000</td></tr>\n"
        "<tr><td>TOTAL</td><td>$30.000</td></tr></table>"));
    const Bytes subtotal = enc("  Subtotal" + sp(24) + "$ 30.000\n");
    const Bytes total = enc("  Total" + sp(27) + "$ 30.000\n");
    EXPECT_TRUE(contiene(r, unir({SEP(42), subtotal, CMD_BOLD_ON, total, CMD_BOLD_OFF})))
        << legible(r);
    // Rows the page lacks must leave no label behind, not even one with a zero amount.
    EXPECT_FALSE(contiene(r, "Propina"));
    EXPECT_FALSE(contiene(r, "Abonos"));
}

TEST(Prefactura, FilasDeArticulo) {
    struct Caso {
        const char* nombre;
        std::string filas;
        Bytes esperado;  // what stands between the heading rule and the closing rule
    };
    // Names and prices in small tags pair up by position: the blank first name drops out together
    // with "$ 1", so "Borde de queso" keeps "$ 5.000". Border-bottom rows print after the articles
    // wherever they stand, and need three cells. The decomposed accents must be joined before
    // padding, since counting each combining mark as a column would give 21 spaces instead of 23.
    const std::vector<Caso> casos = {
        {"DosCeldasNada", "<tr class='receipt-item-row'><td>Nota</td><td>x</td></tr>", ""},
        {"CeldaUnicaVaciaNada", "<tr class='receipt-item-row'><td> <b></b> </td></tr>", ""},
        {"SubitemSinNombreSeSalta",
         "<tr class='receipt-item-row'><td>Pizza<br><small> </small><small>Borde de queso</small>"
         "</td><td>2</td><td>$ 30.000<br><small>$ 1</small><small>$ 5.000</small></td></tr>",
         unir({CMD_BOLD_ON, enc("  Pizza" + sp(24) + " 2 $ 30.000\n"), CMD_BOLD_OFF,
               enc("    Borde de queso" + sp(15) + "  $ 5.000\n")})},
        {"SubitemSinPrecio",
         "<tr class='receipt-item-row'><td>Pizza<br><small>Sin cebolla</small></td><td>1</td>"
         "<td>$ 30.000</td></tr>",
         unir({CMD_BOLD_ON, enc("  Pizza" + sp(24) + " 1 $ 30.000\n"), CMD_BOLD_OFF,
               enc("    Sin cebolla" + sp(25) + "  \n")})},
        {"BordeDespuesDeArticulos",
         "<tr style='border-bottom:1px'><td>Domicilio</td><td>1</td><td>$ 4.000</td></tr>\n"
         "<tr class='receipt-item-row'><td>Té frío</td><td>1</td><td>$ 3.500</td></tr>\n"
         "<tr style='border-bottom:1px'><td>Solo dos</td><td>1</td></tr>",
         unir({CMD_BOLD_ON, enc("  Té frío" + sp(23) + " 1 $ 3.500\n"), CMD_BOLD_OFF,
               CMD_BOLD_ON, enc("  Domicilio" + sp(21) + " 1 $ 4.000\n"), CMD_BOLD_OFF})},
        {"NombreDescompuestoRellenaComoCompuesto",
         "<tr class='receipt-item-row'><td>Te\xCC\x81 fri\xCC\x81o</td><td>1</td><td>$ 3.500</td></tr>",
         unir({CMD_BOLD_ON, enc("  T\xC3\xA9 fr\xC3\xADo" + sp(23) + " 1 $ 3.500\n"), CMD_BOLD_OFF})},
        {"SaltoDeLineaCrLfEnCelda",
         "<tr class='receipt-item-row'>\r\n<td>\r\n  Pizza\r\n</td>\r\n<td> 2 </td>\r\n"
         "<td>\r\n$ 30.000\r\n</td>\r\n</tr>",
         unir({CMD_BOLD_ON, enc("  Pizza" + sp(24) + " 2 $ 30.000\n"), CMD_BOLD_OFF})},
    };
    // The heading is the first place where bold-off is followed directly by a rule; after the
    // company name an alignment command comes between them.
    const Bytes antes = unir({CMD_BOLD_OFF, SEP(42)});
    for (const auto& c : casos) {
        const Bytes r = renderizar(pagina("<table>" + c.filas + "</table>"));
        const auto desde = r.find(antes) + antes.size();
        // The search starts right after the heading rule, so a table that prints nothing gives
        // hasta == desde and an empty section.
        const auto hasta = r.find(SEP(42), desde);
        ASSERT_NE(hasta, Bytes::npos) << c.nombre;
        EXPECT_EQ(legible(r.substr(desde, hasta - desde)), legible(c.esperado)) << c.nombre;
    }
}

TEST(Prefactura, LogoSoloConMarcaUrlYEmpresa) {
    const std::string con_marca = pagina("<div id=\"customer\"><img src=\"l.png\"></div>");
    // A single line break between the div and the img is enough to stop the page from asking for a
    // logo.
    const std::string sin_marca = pagina("<div id=\"customer\">\n<img src=\"l.png\"></div>");
    struct Caso {
        const char* nombre;
        // A reference, so the page strings above must outlive the table.
        const std::string& html;
        std::string url, empresa;
        std::size_t peticiones;
    };
    const Caso casos[] = {
        {"ConTodo", con_marca, URL_COLA, "3", 1},
        {"SinMarca", sin_marca, URL_COLA, "3", 0},
        {"SinUrl", con_marca, "", "3", 0},
        {"SinEmpresa", con_marca, URL_COLA, "", 0},
    };
    for (const auto& c : casos) {
        FuenteFalsa fuente;
        fuente.logo = leer_fixture("paginas/logo_tienda.png");
        // The returned bytes don't matter here; the requests recorded by the source do.
        prefactura_a_escpos(c.html, 42, c.url, c.empresa, "d41d8cd9", fuente);
        EXPECT_EQ(fuente.logos.size(), c.peticiones) << c.nombre;
    }
}

TEST(Prefactura, LogoQueNoSeConvierteDejaLineaVacia) {
    const std::string html = pagina("<div id=\"customer\"><img src=\"l.png\"></div>");
    const Bytes nombre = unir({CMD_CENTER, CMD_BOLD_ON, CMD_SIZE_ALTO});

    FuenteFalsa no_imagen;
    // Bytes that arrive but are no image: the conversion gives nothing, yet the line feed after
    // the logo is still written.
    no_imagen.logo = Bytes(200, 'x');
    const Bytes r = prefactura_a_escpos(html, 42, URL_COLA, "3", {}, no_imagen);
    const Bytes con_linea = unir({CMD_INIT, CMD_TABLA_CP850, CMD_CENTER, LF, nombre});
    EXPECT_EQ(legible(r.substr(0, con_linea.size())), legible(con_linea));

    FuenteFalsa sin_logo;
    const Bytes s = prefactura_a_escpos(html, 42, URL_COLA, "3", {}, sin_logo);
    const Bytes sin_linea = unir({CMD_INIT, CMD_TABLA_CP850, CMD_CENTER, nombre});
    EXPECT_EQ(legible(s.substr(0, sin_linea.size())), legible(sin_linea));
    // The logo was asked for and came back empty, which is why no blank line precedes the name,
    // unlike the case above.
    EXPECT_EQ(sin_logo.logos.size(), 1u);
}

TEST(Prefactura, CierreYCampos) {
    struct Caso {
        const char* nombre;
        std::string cuerpo;
        Bytes buscado;
        bool presente;
    };
    // With presente false the bytes must be absent: blank notes, policy and header fields leave no
    // heading or empty line. Employee and company name are the exceptions, written even when
    // blank.
    const std::vector<Caso> casos = {
        {"FechaImpresionConAcento", "Fecha Impresión:\n 01/02/2024   10:20:30",
         unir({CMD_CENTER, enc("Fecha Impresion: 01/02/2024 10:20:30\n")}), true},
        {"FechaImpresionSinAcentoMayusculas", "FECHA IMPRESION 01/02/2024 10:20:30",
         enc("Fecha Impresion: 01/02/2024 10:20:30\n"), true},
        {"ObservacionesVacias", "Observaciones<br><pre> <br> </pre>", enc("Observaciones"),
         false},
        {"PoliticaVacia", "<div id=\"sale_return_policy\"><strong><h3> </h3>",
         unir({CMD_CENTER, CMD_BOLD_ON, enc("\n")}), false},
        {"EmpleadoVacioSeEscribe", "<div id=\"employee\"></div>", enc("  \n" + SEP(42)), true},
        {"NombreDeEmpresaVacio", "<div id=\"company_name\" class=\"x\"> </div>",
         unir({CMD_SIZE_ALTO, enc("\n"), CMD_SIZE_NORMAL}), true},
        {"PedidoNroRequiereNumero", "Pedido Nro.# A12", enc("Pedido Nro.#"), false},
        {"CampoDeCabeceraVacioNoSeEscribe", "<div id=\"regimen\"><br></div>",
         unir({CMD_CENTER, enc("\n")}), false},
    };
    for (const auto& c : casos) {
        FuenteFalsa fuente;
        // Bodies go in without pagina, so the company name case supplies the only such div.
        const Bytes r = prefactura_a_escpos(c.cuerpo, 42, "", "", {}, fuente);
        EXPECT_EQ(contiene(r, c.buscado), c.presente) << c.nombre << "\n" << legible(r);
    }
}

TEST(Prefactura, PaginaVaciaYAnchosExtremosNoFallan) {
    const std::string html = leer_fixture("paginas/prefactura_mesa.html");
    FuenteFalsa fuente;
    // Even an empty page prints the full skeleton: rules, article heading and footer.
    EXPECT_EQ(prefactura_a_escpos("", 42, "", "", {}, fuente),
              unir({CMD_INIT, CMD_TABLA_CP850, CMD_CENTER, CMD_LEFT, SEP(42), SEP(42), SEP(42), CMD_LEFT,
                    CMD_BOLD_ON, enc("  Articulo" + sp(20) + " Cant Precio\n"), CMD_BOLD_OFF,
                    SEP(42), SEP(42), SEP(42), CMD_CENTER, pie()}));
    for (int ancho = 1; ancho <= 255; ++ancho) {
        const Bytes r = prefactura_a_escpos(html, ancho, "", "", {}, fuente);
        // Checks that the output ends in the footer at each width. The size test runs first
        // because the subtraction would wrap around on a shorter result.
        ASSERT_TRUE(r.size() > pie().size() && r.compare(r.size() - pie().size(), Bytes::npos,
                                                        pie()) == 0)
            << ancho;
    }
}

}  // namespace
}  // namespace koltra
