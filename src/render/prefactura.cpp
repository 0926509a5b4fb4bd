/*
 * Turns the HTML page of a bill into ESC/POS bytes by picking known fragments out with regular
 * expressions instead of parsing the document. The entry point writes the sections in a fixed
 * order into one buffer: logo, company header, order and customer, article rows, totals and
 * closing notes. A fragment that is not found leaves its part out, so an unfamiliar page gives a
 * shorter ticket rather than an error. Printer modes such as bold, size and alignment carry over
 * from one section to the next, so each section must switch off or set again what it depends on.
 */
#include "render/prefactura.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "platform/regex.hpp"
#include "render/columnas.hpp"
#include "texto/texto.hpp"

namespace koltra {

namespace {

// Left margin of every table row, total and customer line.
constexpr std::string_view PAD = "  ";
constexpr long long MARGEN = 2;


void escribir_linea(Bytes& r, std::string_view texto) {
    anadir_enc(r, texto);
    r += '\n';
}

// Signed, so that taking lengths away from the width can go below zero and be clamped, instead of
// wrapping round to a huge number.
long long largo_ll(std::string_view t) { return static_cast<long long>(largo(t)); }

// Text before the first "<br", as the cells of an article row hold the
// article's own line first and its sub-items after the break.
std::string_view antes_de_br(std::string_view celda) {
    const auto p = celda.find("<br");
    return p == std::string_view::npos ? celda : celda.substr(0, p);
}

// find-all without copies: group 1, or the whole match for a pattern
// without groups. The views point into `texto`.
std::vector<std::string_view> todas(const Patron& patron, std::string_view texto) {
    std::vector<std::string_view> r;
    // Callers give patterns with one group when they want only the inside of an element, and
    // patterns without groups when they want the whole row to search again.
    const std::size_t g = patron.grupos() >= 1 ? 1 : 0;
    patron.visitar(texto, [&](const CoincidenciaVista& m) { r.push_back(m.grupo(g)); });
    return r;
}

const Patron& patron_celdas() {
    static const Patron p(R"(<td[^>]*>(.*?)</td>)", PUNTO_TODO);
    return p;
}

void cabecera(Bytes& r, std::string_view html) {
    static const Patron nombre(R"(<div id="company_name"[^>]*>(.*?)</div>)", PUNTO_TODO);
    // Printed in this order, whatever their order in the page. A field that is missing or blank
    // after cleaning leaves no line.
    static const std::array<Patron, 5> campos = {
        Patron(R"(<div id="company_nit"[^>]*>(.*?)</div>)", PUNTO_TODO),
        Patron(R"(<div id="company_address"[^>]*>(.*?)</div>)", PUNTO_TODO),
        Patron(R"(<div id="company_phone"[^>]*>(.*?)</div>)", PUNTO_TODO),
        Patron(R"(<div id="regimen"[^>]*>(.*?)</div>)", PUNTO_TODO),
        Patron(R"(<div id="sale_time"[^>]*>(.*?)</div>)", PUNTO_TODO),
    };
    if (auto m = nombre.buscar(html)) {
        r += CMD_CENTER;
        r += CMD_BOLD_ON;
        r += CMD_SIZE_ALTO;
        escribir_linea(r, limpiar(m->grupo(1)));
        // Size and bold are reset here because they would otherwise carry into the fields printed
        // below the name.
        r += CMD_SIZE_NORMAL;
        r += CMD_BOLD_OFF;
    }
    for (const auto& campo : campos) {
        if (auto m = campo.buscar(html)) {
            const std::string texto = limpiar(m->grupo(1));
            if (!texto.empty()) {
                r += CMD_CENTER;
                escribir_linea(r, texto);
            }
        }
    }
}

void clientes(Bytes& r, std::string_view html) {
    static const Patron pedido(R"(Pedido Nro\.#\s*(\d+))");
    static const Patron cliente(R"(<div id="customer">(.*?)</div>)", PUNTO_TODO);
    static const Patron empleado(R"(<div id="employee">(.*?)</div>)", PUNTO_TODO);
    if (auto m = pedido.buscar(html)) {
        r += CMD_BOLD_ON;
        r += CMD_SIZE_ALTO;
        escribir_linea(r, std::string(PAD) + "Pedido Nro.# " + m->grupo(1));
        r += CMD_SIZE_NORMAL;
        r += CMD_BOLD_OFF;
    }
    // A customer block holding only the logo image cleans to nothing.
    for (const auto bloque : todas(cliente, html)) {
        const std::string texto = limpiar(bloque);
        if (!texto.empty()) escribir_linea(r, std::string(PAD) + texto);
    }
    if (auto m = empleado.buscar(html)) escribir_linea(r, std::string(PAD) + limpiar(m->grupo(1)));
}

void articulos(Bytes& r, std::string_view html, int ancho) {
    static const Patron fila_articulo(R"(<tr class='receipt-item-row'.*?</tr>)", PUNTO_TODO);
    static const Patron pequeno(R"(<small>(.*?)</small>)", PUNTO_TODO);
    for (const auto tr : todas(fila_articulo, html)) {
        const auto celdas = todas(patron_celdas(), tr);
        // Three or more cells make an article row: name, quantity and price. A single cell is
        // printed as text at the price end of the row, and a row with two cells prints nothing.
        if (celdas.size() >= 3) {
            r += CMD_BOLD_ON;
            r += fila_tabla(limpiar(antes_de_br(celdas[0])), limpiar(antes_de_br(celdas[1])),
                            limpiar(antes_de_br(celdas[2])), ancho);
            r += CMD_BOLD_OFF;
            // Sub-items (options, extras) pair with their prices by position.
            const auto nombres = todas(pequeno, celdas[0]);
            const auto precios = todas(pequeno, celdas[2]);
            for (std::size_t i = 0; i < nombres.size(); ++i) {
                const std::string nombre = limpiar(nombres[i]);
                // Skipping a blank name still advances the index, so later names keep their own
                // price: with names A, blank, B and prices 1, 2, 3, B gets 3.
                if (nombre.empty()) continue;
                // When there are fewer prices than names, the remaining sub-items print with an
                // empty price.
                const std::string precio = i < precios.size() ? limpiar(precios[i]) : std::string();
                r += fila_tabla("  " + nombre, "", precio, ancho);
            }
        } else if (celdas.size() == 1) {
            const std::string texto = limpiar(celdas[0]);
            if (!texto.empty()) r += fila_tabla("", "", texto, ancho);
        }
    }
}

// Rows of the other table layout; they always follow the article rows.
void filas_borde(Bytes& r, std::string_view html, int ancho) {
    static const Patron fila_borde(R"(<tr style='border-bottom.*?</tr>)", PUNTO_TODO);
    for (const auto tr : todas(fila_borde, html)) {
        const auto celdas = todas(patron_celdas(), tr);
        // The first three cells are indexed below, so a shorter row has to be skipped. Unlike in
        // an article row, the whole cell is printed, not just the part before a break.
        if (celdas.size() < 3) continue;
        r += CMD_BOLD_ON;
        r += fila_tabla(limpiar(celdas[0]), limpiar(celdas[1]), limpiar(celdas[2]), ancho);
        r += CMD_BOLD_OFF;
    }
}

void totales(Bytes& r, std::string_view html, int ancho) {
    struct Total {
        std::string_view etiqueta;
        Patron patron;
    };
    // Each label must fill its whole cell, so the Total pattern does not match inside Subtotal
    // even with case ignored. The amount is the run of digits, commas and dots after a dollar
    // sign. The lines print in the order of this list.
    static const std::array<Total, 4> lista = {
        Total{"Subtotal", Patron(R"(<td>Subtotal</td>.*?\$\s*([\d,.]+))", PUNTO_TODO | IGNORAR_CASO)},
        Total{"Abonos", Patron(R"(<td>Abonos</td>.*?\$\s*([\d,.]+))", PUNTO_TODO | IGNORAR_CASO)},
        Total{"Propina", Patron(R"(<td>Propina</td>.*?\$\s*([\d,.]+))", PUNTO_TODO | IGNORAR_CASO)},
        Total{"Total", Patron(R"(<td>Total</td>.*?\$\s*([\d,.]+))", PUNTO_TODO | IGNORAR_CASO)},
    };
    const long long ancho_tab = static_cast<long long>(ancho) - MARGEN;
    for (const auto& total : lista) {
        auto m = total.patron.buscar(html);
        if (!m) continue;
        const std::string valor = "$ " + recortar(m->grupo(1));
        // Blanks that push the amount to the right edge. With ancho 48 there are 46 columns after
        // the margin; "Total" takes 5 and "$ 12.000" takes 8, which leaves 33. A line too long for
        // the width keeps one blank and runs past the edge.
        const long long hueco =
            std::max(1LL, ancho_tab - largo_ll(total.etiqueta) - largo_ll(valor));
        std::string linea(PAD);
        linea += total.etiqueta;
        linea.append(static_cast<std::size_t>(hueco), ' ');
        linea += valor;
        if (total.etiqueta == "Total") {
            r += CMD_BOLD_ON;
            escribir_linea(r, linea);
            r += CMD_BOLD_OFF;
        } else {
            escribir_linea(r, linea);
        }
    }
}

// Writes up to three optional blocks: remarks, return policy and print time. Each one sets its own
// alignment, since the block before it may be absent or may have left a different one.
void cierre(Bytes& r, std::string_view html) {
    static const Patron observaciones(R"(Observaciones<br><pre>(.*?)</pre>)", PUNTO_TODO);
    static const Patron politica(R"(<div id="sale_return_policy"><strong><H3>(.*?)</H3>)",
                                 PUNTO_TODO | IGNORAR_CASO);
    static const Patron impresion(
        R"(Fecha impresi[oó]n.*?(\d{2}/\d{2}/\d{4}\s+\d{2}:\d{2}:\d{2}))",
        PUNTO_TODO | IGNORAR_CASO);
    if (auto m = observaciones.buscar(html)) {
        const std::string texto = limpiar(m->grupo(1));
        if (!texto.empty()) {
            r += LF;
            r += CMD_LEFT;
            r += CMD_BOLD_ON;
            escribir_linea(r, std::string(PAD) + "Observaciones");
            r += CMD_BOLD_OFF;
            r += CMD_LEFT;
            escribir_linea(r, std::string(PAD) + texto);
            r += LF;
        }
    }
    if (auto m = politica.buscar(html)) {
        const std::string texto = limpiar(m->grupo(1));
        if (!texto.empty()) {
            r += CMD_CENTER;
            r += CMD_BOLD_ON;
            escribir_linea(r, texto);
            r += CMD_BOLD_OFF;
        }
    }
    if (auto m = impresion.buscar(html)) {
        r += CMD_CENTER;
        escribir_linea(r, "Fecha Impresion: " + limpiar(m->grupo(1)));
    }
}

}  // namespace

Bytes fila_tabla(std::string_view nom, std::string_view cant, std::string_view precio, int ancho) {
    // The name keeps a leading indent given by the caller (sub-items).
    const std::string nombre = recortar_final(nom);
    const std::string_view cantidad = recortar_vista(cant);
    const std::string_view importe = recortar_vista(precio);
    const long long ancho_tab = static_cast<long long>(ancho) - MARGEN;
    // The 2 stands for the blanks before and after the quantity. With ancho 32, quantity "2" and
    // price "15.000", 30 - (1 + 6 + 2) leaves 21 for the name, and 2 + 21 + 1 + 1 + 1 + 6 fills
    // the 32 columns.
    const auto usado = static_cast<long long>(columnas::caracteres(cantidad) +
                                              columnas::caracteres(importe) + 2);
    // With no room left the name is dropped rather than pushing the row
    // further past the edge; quantity and price always stay whole.
    const auto n = static_cast<std::size_t>(std::max(0LL, ancho_tab - usado));
    std::string linea(PAD);
    // Only an estimate: n counts characters, and an accented letter in the name takes more than
    // one byte here.
    linea.reserve(PAD.size() + n + cantidad.size() + importe.size() + 3);
    columnas::izquierda(linea, nombre, n);
    linea += ' ';
    linea += cantidad;
    linea += ' ';
    linea += importe;
    linea += '\n';
    // Encoding comes last because the widths above are counted on the text before it is encoded.
    return enc(linea);
}

Bytes prefactura_a_escpos(std::string_view pagina, int ancho, const std::string& servidor_url,
                          const std::string& empresa, std::string_view logo_hash,
                          FuenteImagenes& imagenes) {
    // Composed before any width is counted.
    std::string compuesta;
    // The view may point into compuesta, which therefore has to live until the last section is
    // written.
    const std::string_view html = componer_vista(pagina, compuesta);
    // Done before the first use of the width, so the logo, separators and rows never receive zero
    // or a negative number.
    ancho = std::max(ancho, 1);
    Bytes r;
    r.reserve(1024 + html.size() / 4);
    r += CMD_INIT;
    r += CMD_TABLA_CP850;
    r += CMD_CENTER;

    if (const auto logo = logo_del_recibo(html, ancho, servidor_url, empresa, logo_hash, imagenes)) {
        r += *logo;
        // An empty line under the logo, also when it could not be converted.
        r += LF;
    }

    cabecera(r, html);
    // The logo and header are centred, and that alignment would stay in force for the table.
    r += CMD_LEFT;
    r += SEP(ancho);
    clientes(r, html);
    r += SEP(ancho);
    r += SEP(ancho);

    r += CMD_LEFT;
    r += CMD_BOLD_ON;
    r += fila_tabla("Articulo", "Cant", "Precio", ancho);
    r += CMD_BOLD_OFF;
    r += SEP(ancho);
    articulos(r, html, ancho);
    // Both functions scan the whole page for their own kind of row, so the two kinds print as two
    // groups even if the page mixes them.
    filas_borde(r, html, ancho);
    r += SEP(ancho);

    totales(r, html, ancho);
    r += SEP(ancho);
    cierre(r, html);

    // The closing notes may have printed nothing or ended left-aligned, so centring is set again
    // for the footer.
    r += CMD_CENTER;
    r += pie();
    return r;
}

}  // namespace koltra
