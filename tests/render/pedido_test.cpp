/*
 * Checks html_a_escpos byte for byte: small HTML pages and two page fixtures go in, and the result
 * is compared with a ticket that the Ticket builder assembles in print order. The calls on Ticket
 * only append, so their order is the order of the printed parts: heading, service fields, column
 * titles, dishes, comment, and fin to close. The table in casos feeds one parameterized test,
 * while the plain tests cover the default width, whole pages and a page that exhausts the date
 * search.
 */
#include "render/pedido.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "texto/texto.hpp"
#include "support/legible.hpp"

namespace koltra {
namespace {

using prueba::legible;
using prueba::leer_fixture;

// Expected kitchen ticket, built from the command names. Texts are given as
// the CP850 bytes the printer must receive, written by hand.
class Ticket {
public:
    // The width only sets the length of the rules. Texts are appended as given, with no wrapping
    // or padding.
    explicit Ticket(int ancho = 42) : ancho_(ancho) {
        b_ += CMD_INIT;
        b_ += CMD_TABLA_CP850;
    }

    // 0xF8 is the degree sign in CP850.
    Ticket& numero(std::string_view n) {
        b_ += CMD_CENTER;
        b_ += CMD_BOLD_ON;
        b_ += CMD_SIZE_ALTO;
        b_ += "PEDIDO N\xF8 ";
        b_ += n;
        b_ += "\n";
        b_ += CMD_SIZE_NORMAL;
        b_ += CMD_BOLD_OFF;
        return *this;
    }
    Ticket& fecha(std::string_view dia, std::string_view hora) {
        b_ += CMD_CENTER;
        b_ += CMD_BOLD_ON;
        b_ += CMD_SIZE_NORMAL;
        b_ += "FECHA: ";
        b_ += dia;
        b_ += "  HORA: ";
        b_ += hora;
        b_ += "\n";
        b_ += CMD_BOLD_OFF;
        return *this;
    }
    // Left justification and the first rule, always present.
    Ticket& izquierda() {
        b_ += CMD_LEFT;
        b_ += linea('-');
        return *this;
    }
    // The caller writes the label too, as in "MESA: 4", because a field with an empty value still
    // prints its label.
    Ticket& campo(std::string_view texto) {
        b_ += CMD_BOLD_ON;
        b_ += CMD_SIZE_ALTO;
        b_ += texto;
        b_ += "\n";
        b_ += CMD_SIZE_NORMAL;
        b_ += CMD_BOLD_OFF;
        return *this;
    }
    Ticket& columnas() {
        b_ += linea('-');
        b_ += CMD_BOLD_ON;
        b_ += CMD_SIZE_NORMAL;
        b_ += "CANT  DESCRIPCION\n";
        b_ += CMD_BOLD_OFF;
        b_ += linea('-');
        return *this;
    }
    // ESC 3 sets the line spacing to 24 units for the dish line, and ESC 2 restores the default
    // before any options follow.
    Ticket& item(std::string_view cantidad, std::string_view nombre) {
        b_ += "\x1b\x33\x18";
        b_ += CMD_BOLD_ON;
        b_ += CMD_SIZE_ALTO;
        b_ += cantidad;
        b_ += "  ";
        b_ += nombre;
        b_ += "\n";
        b_ += CMD_SIZE_NORMAL;
        b_ += CMD_BOLD_OFF;
        b_ += "\x1b\x32";
        return *this;
    }
    Ticket& opcion(std::string_view texto) {
        b_ += "   - ";
        b_ += texto;
        b_ += "\n";
        return *this;
    }
    // Closes a dish after its options. It is a separate call because a dish with no text prints
    // this rule and nothing else.
    Ticket& puntos() {
        b_ += linea('.');
        return *this;
    }
    // Brings its own rule above the text. The one below comes from fin.
    Ticket& comentario(std::string_view texto) {
        b_ += linea('-');
        b_ += CMD_BOLD_ON;
        b_ += CMD_SIZE_ALTO;
        b_ += texto;
        b_ += "\n";
        b_ += CMD_SIZE_NORMAL;
        b_ += CMD_BOLD_OFF;
        return *this;
    }
    // Returns the bytes by value, so the result outlives the temporary Ticket that a chain of
    // calls usually starts from.
    Bytes fin() {
        b_ += linea('-');
        b_ += CMD_CENTER;
        b_ += CMD_SIZE_NORMAL;
        b_ += "Impreso por | ";
        b_ += KOLTRA_SITIO_WEB;
        b_ += "\n\n\n";
        // The explicit length keeps the final zero byte, which would otherwise end the C string
        // after three bytes.
        b_ += std::string("\x1d\x56\x41\x00", 4);
        return b_;
    }

private:
    std::string linea(char c) const { return std::string(static_cast<std::size_t>(ancho_), c) + "\n"; }
    int ancho_;
    Bytes b_;
};


// nombre becomes part of the test name, so it must be unique and hold only letters and digits.
struct CasoTicket {
    std::string nombre;
    std::string html;
    int ancho;
    Bytes esperado;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the contents of the
// struct.
void PrintTo(const CasoTicket& c, std::ostream* os) { *os << c.nombre; }

// celda is inserted as raw HTML, so a case can put tags and entities in it. In this kind of row
// the first <br> ends the dish name, and later text is split into options at " - ".
std::string plato(std::string_view cantidad, std::string_view celda) {
    return "<tr class=\"receipt-item-row\">\n  <td><strong>" + std::string(cantidad) +
           "</strong></td>\n  <td class=\"desc\">" + std::string(celda) + "</td>\n</tr>\n";
}

// The other kind of dish row. Here a list in parentheses after the name gives options split at
// plain hyphens, and text after </strong> gives further options split only at <br>.
std::string borde(std::string_view cantidad, std::string_view celda) {
    return "<tr class=\"border-bottom\"><td><strong>" + std::string(cantidad) +
           "</strong></td><td style=\"padding:2px\">" + std::string(celda) + "</td></tr>\n";
}

// Some literals are cut after a hex escape, as in "\x81" "e", because the escape would otherwise
// take the following letter as another hex digit.
std::vector<CasoTicket> casos() {
    std::vector<CasoTicket> c;
    // The smallest ticket body, with no heading or fields. The deduced return type is Ticket, not
    // Ticket&, so each call hands back a copy and not a reference to a dead temporary.
    auto filas = [] { return Ticket().izquierda().columnas(); };

    // Even an empty page prints the rules, the column titles and the footer.
    c.push_back({"PaginaVacia", "", 42, filas().fin()});
    c.push_back({"SinMarcasConocidas", "<html><body><p>Hola</p></body></html>", 42, filas().fin()});
    c.push_back({"Ancho32", plato("1", "Sopa"), 32, Ticket(32).izquierda().columnas().item("1", "Sopa").puntos().fin()});

    c.push_back({"NumeroDePedido", "<h3>PEDIDO N\xC2\xB0 1042</h3>", 42,
                 Ticket().numero("1042").izquierda().columnas().fin()});
    // The first "PEDIDO N" has no number after it, so the search goes on to the second. It accepts
    // "ro." and a line break before 33, and stops before 44.
    c.push_back({"NumeroTrasOtraOcurrenciaYSalto", "<b>PEDIDO N</b><br>\nPEDIDO Nro.\n 33 y 44", 42,
                 Ticket().numero("33").izquierda().columnas().fin()});
    // A tag between the label and the number leaves the ticket without its heading.
    c.push_back({"NumeroTrasEtiquetaNoCuenta", "PEDIDO N\xC2\xB0 <b>7</b>", 42, filas().fin()});

    c.push_back({"FechaYHora", "<p>FECHA: 2026-01-05 &nbsp; HORA: 09:08:07 (local)</p>", 42,
                 Ticket().fecha("2026-01-05", "09:08:07").izquierda().columnas().fin()});
    // Date and time must share a line; otherwise neither is printed.
    c.push_back({"FechaYHoraEnLineasDistintas", "<p>FECHA: 2026-01-05</p>\n<p>HORA: 09:08:07</p>", 42,
                 filas().fin()});

    // The page gives MESA, MESERO, ZONA, but the ticket prints MESERO, ZONA, MESA. Inner tags and
    // the trailing &nbsp; go away, and the empty ZONA keeps its label and space.
    c.push_back({"CamposDeServicioEnSuOrden",
                 "<strong>MESA:</strong> 4 &nbsp;<br>\n<strong>MESERO:</strong>\n   Ana <b>Ru\xC3\xADz</b><br>\n"
                 "<strong>ZONA:</strong><br>",
                 42,
                 Ticket().izquierda().campo("MESERO: Ana Ru\xA1z").campo("ZONA: ").campo("MESA: 4").columnas().fin()});
    // No <br> follows the value on its own line, so the whole field is left out, label included.
    c.push_back({"CampoSinSaltoNoSale", "<strong>MESA:</strong> 4</p>\n<br>", 42, filas().fin()});

    c.push_back({"PlatoConOpciones", plato("2", "Hamburguesa<br>Sin cebolla - Extra queso"), 42,
                 filas().item("2", "Hamburguesa").opcion("Sin cebolla").opcion("Extra queso").puntos().fin()});
    // The " - " in the first line belongs to the name; only the lines after it are split. The
    // empty line between the two breaks gives no option.
    c.push_back({"PlatoPrimeraLineaNoSeParte", plato("1", "Pollo - BBQ<br/><br/> Sin sal "), 42,
                 filas().item("1", "Pollo - BBQ").opcion("Sin sal").puntos().fin()});
    // A piece holding only a no-break space counts as empty. "- Hogao" keeps its hyphen because
    // the separator needs a space on both sides.
    c.push_back({"PlatoPiezasVaciasFuera", plato("1", "Arepa<br>Queso - \xC2\xA0 - Ma\xC3\xADz<br>- Hogao"), 42,
                 filas().item("1", "Arepa").opcion("Queso").opcion("Ma\xA1z").opcion("- Hogao").puntos().fin()});
    c.push_back({"PlatoVacioSoloPuntos", plato("3", " <br> &nbsp; <span></span>"), 42, filas().puntos().fin()});
    // One "?" stands for one character, not one byte: the four-byte emoji gives one, and the two
    // three-byte characters give two.
    c.push_back({"TextoFueraDeCp850", plato("1", "Jugo \xF0\x9F\x8D\x8A<br>\xE5\xB0\x91\xE5\x86\xB0"), 42,
                 filas().item("1", "Jugo ?").opcion("??").puntos().fin()});

    // Decomposed accents print as their letters; typographic punctuation
    // prints as its look-alike and splits nothing ("–" is not " - ").
    c.push_back({"PlatoDescompuesto", plato("1", "Cre\xCC\x80me bru\xCC\x82le\xCC\x81" "e<br>Sin azu\xCC\x81" "car"), 42,
                 filas().item("1", "Cr\x8Ame br\x96l\x82" "e").opcion("Sin az\xA3" "car").puntos().fin()});
    c.push_back({"PlatoConPuntuacionTipografica",
                 plato("2", "\xE2\x80\x9C" "Especial\xE2\x80\x9D de la casa<br>Salsa \xE2\x80\x93 aparte<br>\xE2\x80\xA2 Sin hielo\xE2\x80\xA6"), 42,
                 filas().item("2", "\"Especial\" de la casa").opcion("Salsa - aparte").opcion("\xFA Sin hielo.").puntos().fin()});
    c.push_back({"BordeDescompuesto", borde("1", "<strong>Paleta (limo\xCC\x81n-pin\xCC\x83" "a)</strong>"), 42,
                 filas().item("1", "Paleta").opcion("lim\xA2n").opcion("pi\xA4" "a").puntos().fin()});

    // 0xF1 followed by a plain letter is not valid UTF-8. It costs one "?", and the letter after
    // it survives.
    c.push_back({"ByteInvalidoNoBorraElPlato", plato("2", "Jalape\xF1o<br>Sin pi\xF1" "a - Extra"), 42,
                 filas().item("2", "Jalape?o").opcion("Sin pi?a").opcion("Extra").puntos().fin()});
    // The hyphen before the closing parenthesis leaves an empty piece, which is dropped.
    c.push_back({"BordeConSaboresYExtra", borde("1", "<strong>Helado (fresa-mora-)</strong> Para llevar"), 42,
                 filas().item("1", "Helado").opcion("fresa").opcion("mora").opcion("Para llevar").puntos().fin()});
    c.push_back({"BordeSinStrong", borde("4", "Galleta de <i>avena</i>"), 42,
                 filas().item("4", "Galleta de avena").puntos().fin()});
    c.push_back({"BordeSinStrongConSabores", borde("2", "Paleta (lim\xC3\xB3n)"), 42,
                 filas().item("2", "Paleta").opcion("lim\xA2n").puntos().fin()});
    // Unlike a receipt-item-row with no text, this row still prints its quantity line with an
    // empty name.
    c.push_back({"BordeNombreVacio", borde("1", "<strong></strong>"), 42, filas().item("1", "").puntos().fin()});
    // A line break before the parenthesis is accepted and does not reach the name.
    c.push_back({"BordeSaltoAntesDelParentesis", borde("1", "<strong>Helado\n  (fresa - - )</strong>"), 42,
                 filas().item("1", "Helado").opcion("fresa").puntos().fin()});
    // A line break inside the parentheses stops them from being read as a list, so the name keeps
    // them whole, newline included.
    c.push_back({"BordeSaltoDentroDelParentesis", borde("1", "<strong>Helado (fresa\nmora)</strong>"), 42,
                 filas().item("1", "Helado (fresa\nmora)").puntos().fin()});
    c.push_back({"BordeExtraNoSeParte",
                 borde("1", "<strong>Jugo</strong><br>Sin az\xC3\xBA" "car - con hielo<br>\n<br>Pitillo"), 42,
                 filas().item("1", "Jugo").opcion("Sin az\xA3" "car - con hielo").opcion("Pitillo").puntos().fin()});
    // With text ahead of <strong>, the whole cell becomes the name and nothing is taken as an
    // option.
    c.push_back({"BordeTextoAntesDelStrong", borde("1", "x <strong>Jugo</strong> grande"), 42,
                 filas().item("1", "x Jugo grande").puntos().fin()});

    // The quantity is recognized only inside <strong>; without it the row prints nothing, not even
    // dots.
    c.push_back({"CantidadSinStrongNoEsFila",
                 "<tr class=\"receipt-item-row\"><td>2</td><td>Sopa</td></tr>", 42, filas().fin()});
    c.push_back({"OtraFilaNoEscribe", "<tr class=\"total-row\"><td><strong>3</strong></td><td>Total</td></tr>", 42,
                 filas().fin()});
    // Both kinds of row must come out interleaved as on the page, so handling one kind after the
    // other would fail here.
    c.push_back({"FilasEnOrdenDeLaPagina",
                 "<table>" + plato("1", "Sopa") + borde("2", "<strong>Helado (mora)</strong>") +
                     "<tr><th>x</th></tr>" + plato("3", "Jugo<br>Sin hielo") + "</table>",
                 42,
                 filas().item("1", "Sopa").puntos().item("2", "Helado").opcion("mora").puntos()
                     .item("3", "Jugo").opcion("Sin hielo").puntos().fin()});

    // A <br> inside the comment becomes a line break on the ticket, not a separate option.
    c.push_back({"Comentario", "<pre>\n  <h2>Sin sal<br>por favor</h2>\n</pre>", 42,
                 filas().comentario("Sin sal\npor favor").fin()});
    c.push_back({"ComentarioMayusculas", "<PRE><H2>Para llevar</H2></PRE>", 42,
                 filas().comentario("Para llevar").fin()});
    c.push_back({"ComentarioVacioNoEscribe", "<pre>\n<h2> &nbsp; <br></h2></pre>", 42, filas().fin()});
    c.push_back({"H2SinPreNoEsComentario", "<h2>Nota</h2><pre>x</pre>", 42, filas().fin()});

    // Carriage returns, paired or alone, must not reach the printer or stop a pattern from
    // matching, as in "7\r<br>".
    c.push_back({"PaginaCrLf",
                 "PEDIDO N\xC2\xB0 9\r\nFECHA: 2026-02-03 HORA: 12:00:00\r\n<strong>MESA:</strong> 7\r<br>\r\n"
                 "<tr class=\"receipt-item-row\">\r\n<td><strong>1</strong></td>\r\n<td>Sopa\r\n<br>\r\nGrande\r\n</td>\r\n</tr>\r\n",
                 42,
                 Ticket().numero("9").fecha("2026-02-03", "12:00:00").izquierda().campo("MESA: 7").columnas()
                     .item("1", "Sopa").opcion("Grande").puntos().fin()});
    return c;
}

// The instantiated cases run as Casos/Pedido, so the plain TEST(Pedido, ...) tests below form a
// separate suite.
class Pedido : public testing::TestWithParam<CasoTicket> {};

TEST_P(Pedido, BytesExactos) {
    const auto& c = GetParam();
    EXPECT_EQ(legible(html_a_escpos(c.html, c.ancho)), legible(c.esperado));
}

INSTANTIATE_TEST_SUITE_P(Casos, Pedido, testing::ValuesIn(casos()),
                         [](const auto& info) { return info.param.nombre; });

TEST(Pedido, AnchoPorDefectoEs42) {
    EXPECT_EQ(html_a_escpos(""), html_a_escpos("", 42));
}

TEST(Pedido, PaginaDeMesa) {
    const Bytes esperado = Ticket()
                               .numero("1842")
                               .fecha("2026-12-20", "13:45:09")
                               .izquierda()
                               .campo("MESERO: Mar\xA1" "a Jos\x82 Pe\xA4" "a")
                               .campo("ZONA: Terraza (fumadores)")
                               .campo("MESA: 12")
                               .columnas()
                               .item("2", "Hamburguesa cl\xA0sica").opcion("Sin cebolla").opcion("Extra queso").puntos()
                               .item("1", "Limonada de coco").opcion("Poco hielo").puntos()
                               .item("3", "Arepa de choclo").opcion("T\x82rmino medio").opcion("Salsa de ajo").puntos()
                               .item("1", "Cr\x8Ame br\x96l\x82" "e").puntos()
                               .comentario("Cliente al\x82rgico al man\xA1")
                               .fin();
    EXPECT_EQ(legible(html_a_escpos(leer_fixture("paginas/pedido_mesa.html"), 42)), legible(esperado));
}

TEST(Pedido, PaginaDeHeladeriaConCrLf) {
    // The wider ticket changes the rules only. There is no campo for ZONA, while MESERO appears
    // with its label alone.
    const Bytes esperado = Ticket(48)
                               .numero("507")
                               .fecha("2026-12-20", "19:02:33")
                               .izquierda()
                               .campo("MESERO: ")
                               .campo("MESA: Barra 3")
                               .columnas()
                               .item("1", "Helado").opcion("fresa").opcion("mora").opcion("Para llevar").puntos()
                               .item("2", "Malteada de vainilla").puntos()
                               .item("1", "Copa tropical")
                               .opcion("mango").opcion("maracuy\xA0").opcion("pi\xA4" "a")
                               .opcion("Sin crema").opcion("Con salsa de arequipe - aparte").puntos()
                               .item("4", "Galleta de avena").puntos()
                               .fin();
    EXPECT_EQ(legible(html_a_escpos(leer_fixture("paginas/pedido_heladeria.html"), 48)), legible(esperado));
}

TEST(Pedido, LimitesDelMotorNoRompenElTicket) {
    // A line of dates and "HORA:" with no time after them, then the real
    // date: the date pattern's first attempt backtracks over every pair on
    // that line until it runs into the match limit, a count, so the search
    // fails the same way on any machine, in about half a millisecond (the
    // time budget, which could only end it sooner, is twenty times that). The
    // real date is then not found; the rest of the ticket is as without it.
    const std::string pagina = leer_fixture("paginas/pedido_mesa.html");
    std::string trampa = "<p>FECHA:";
    for (int i = 0; i < 4000; ++i) trampa += " 2026-12-20 HORA:";
    trampa += "</p>\n";
    std::string hostil = pagina;
    const std::size_t cuerpo = hostil.find("<body>\n");
    ASSERT_NE(cuerpo, std::string::npos);
    // The 7 is the length of "<body>\n", so the trap lands ahead of the real date and the search
    // meets it first.
    hostil.insert(cuerpo + 7, trampa);

    // The expected ticket is the normal rendering with the date block cut out, so any other
    // difference caused by the trap shows up.
    Bytes esperado = html_a_escpos(pagina, 42);
    Bytes solo_fecha;
    solo_fecha += CMD_CENTER;
    solo_fecha += CMD_BOLD_ON;
    solo_fecha += CMD_SIZE_NORMAL;
    solo_fecha += "FECHA: 2026-12-20  HORA: 13:45:09\n";
    solo_fecha += CMD_BOLD_OFF;
    const std::size_t en = esperado.find(solo_fecha);
    // erase would throw if the block had not been found, so the test stops here first.
    ASSERT_NE(en, std::string::npos);
    esperado.erase(en, solo_fecha.size());

    // Declared outside the macro because ASSERT_NO_THROW runs its statement in an inner block, and
    // the result is needed afterwards.
    Bytes r;
    ASSERT_NO_THROW(r = html_a_escpos(hostil, 42));
    EXPECT_EQ(legible(r), legible(esperado));
}

}  // namespace
}  // namespace koltra
