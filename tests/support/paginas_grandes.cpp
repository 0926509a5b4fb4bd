/*
 * Builds HTML pages in memory for three kinds of receipt: ordinary ones with a chosen number of
 * rows, and malformed ones grown to a chosen size. An ordinary page is a fixed start, a loop of
 * rows and a fixed end. A malformed page is a short heading followed by one fragment repeated many
 * times, paired with the text expected from that heading.
 */
#include "support/paginas_grandes.hpp"

namespace koltra::prueba {

namespace {

// Appends whole copies, so the result can run past `bytes` by up to one unit less a byte: an
// 18-byte unit asked for 100 gives six copies, 108 bytes. The unit must not be empty, or the loop
// would not end.
std::string repetir_hasta(const std::string& unidad, std::size_t bytes) {
    std::string r;
    // Room for that overrun too, so the loop does not reallocate.
    r.reserve(bytes + unidad.size());
    while (r.size() < bytes) r += unidad;
    return r;
}

}  // namespace

std::string pedido_con_filas(std::size_t n) {
    std::string r = "<h3>PEDIDO N° 1842</h3>\n<p>FECHA: 2026-12-20 &nbsp; HORA: 13:45:09</p>\n"
                    "<strong>MESERO:</strong> Ana<br>\n<table><tbody>\n";
    for (std::size_t i = 0; i < n; ++i) {
        // The quantity cycles from 1 to 9 (row 0 has 1, row 8 has 9, row 9 has 1 again), while the
        // name carries the row number itself, so a missing or repeated row can be told apart.
        r += "<tr class=\"receipt-item-row\">\n  <td><strong>" + std::to_string(i % 9 + 1) +
             "</strong></td>\n  <td class=\"item-desc\">Hamburguesa " + std::to_string(i) +
             "<br>Sin cebolla - Extra queso</td>\n</tr>\n";
    }
    r += "</tbody></table>\n<pre>\n<h2>Fin del pedido</h2>\n</pre>\n";
    return r;
}

std::string prefactura_con_filas(std::size_t n) {
    std::string r = "<div id=\"company_name\">Restaurante El Fogón</div>\n"
                    "<div id=\"company_nit\">NIT 900.123.456-7</div>\n"
                    "<strong>Pedido Nro.# 1542</strong><br>\n<table id=\"receipt_items\">\n";
    for (std::size_t i = 0; i < n; ++i) {
        // Just the number in the name changes. The totals added after the loop are constants, not
        // sums of the rows, and stay the same for any `n`, 0 included.
        r += "<tr class='receipt-item-row'><td>Limonada " + std::to_string(i) +
             "<br><small>Sin hielo</small></td><td>3</td><td>$ 27.000<br><small>$ 0</small></td></tr>\n";
    }
    r += "</table>\n<table><tr><td>Subtotal</td><td>$ 126.500</td></tr>\n"
         "<tr><td>Total</td><td>$ 119.150</td></tr></table>\n"
         "<div id=\"print_time\">Fecha impresión: 15/03/2024 20:45:12</div>\n";
    return r;
}

std::string factura_con_filas(std::size_t n) {
    std::string r = "<div id=\"company_name\">Distribuidora La Montaña</div>\n"
                    "<div id=\"document\"><strong>FACTURA POS # FE1234</strong></div>\n"
                    "Caja: Caja 1<br>\nForma de Pago: Efectivo<br>\n<table><tbody>\n";
    for (std::size_t i = 0; i < n; ++i) {
        // Here the row number is in the first cell, R0 onwards, and the description is the same in
        // every row.
        r += "<tr class=\"receipt-item-row\"><td>R" + std::to_string(i) +
             "</td><td>Café molido de Nariño<br><small>Precio UND: 18.900</small></td><td>2</td>"
             "<td>37.800</td></tr>\n";
    }
    r += "</tbody></table>\n<table><tbody>\n<tr class=\"receipt-row-line\"><td></td></tr>\n"
         "<tr class=\"receipt-row-totales\"><td>Subtotal:</td><td>$ 77.563</td></tr>\n"
         "<tr class=\"receipt-row-total\"><td colspan=\"2\">Total</td><td colspan=\"2\">$ 92.300</td></tr>\n"
         "</tbody></table>\n";
    return r;
}

std::vector<PaginaPatologica> paginas_patologicas(std::size_t bytes) {
    const std::string pedido = "<h3>PEDIDO N° 77</h3>\n";
    const std::string prefactura =
        "<div id=\"company_name\">Casa</div><td>Subtotal</td><td>$ 10</td>\n<strong>Pedido Nro.# 77</strong>\n";
    const std::string factura = "Caja: 1<br>Forma de Pago: Efectivo<br>FACTURA POS # 77\n";
    // `bytes` measures the repeated part alone; the heading comes on top. In the expected texts
    // \xf8 is the degree sign of the heading as one code page 850 byte, and the space after it
    // ends the hex escape.
    return {
        // One long line of dates and no time: every FECHA rescans the line.
        {"fecha_sin_hora", pedido + repetir_hasta("FECHA: 2024-01-01 ", bytes), "PEDIDO N\xf8 77"},
        // Rows whose second cell never closes: every row rescans the page.
        {"filas_pedido_abiertas",
         pedido + repetir_hasta("<tr class='receipt-item-row'><td><strong>1</strong></td><td>x", bytes),
         "PEDIDO N\xf8 77"},
        // Thousands of unclosed row tags.
        {"tr_sin_cerrar_pedido", pedido + repetir_hasta("<tr class='receipt-item-row'", bytes),
         "PEDIDO N\xf8 77"},
        {"tr_sin_cerrar_prefactura", prefactura + repetir_hasta("<tr class='receipt-item-row'", bytes),
         "Pedido Nro.# 77"},
        {"celdas_sin_cerrar_prefactura",
         prefactura + repetir_hasta("<tr class='receipt-item-row'><td>a<td>b<td>c<small>", bytes),
         "Pedido Nro.# 77"},
        {"tr_sin_cerrar_factura",
         factura + repetir_hasta("<tr class=\"receipt-item-row\"><td>1</td><td>x</td><td>1</td>", bytes),
         "FACTURA POS # 77"},
        // Nested [^<]* runs with no "Al": backtracking.
        {"resolucion_sin_rango",
         factura + repetir_hasta("Resolucion No. 1 de 2024-01-01 Rango 1 ", bytes), "FACTURA POS # 77"},
        {"totales_sin_total",
         factura + repetir_hasta("<tr class=\"receipt-row-line\"><td></td></tr><tr class=\"receipt-row-totales\"><td>a</td><td>$ 1", bytes),
         "FACTURA POS # 77"},
        {"fechas_sin_hora_factura", factura + repetir_hasta("2024-01-01 - - 12:3", bytes),
         "FACTURA POS # 77"},
        {"etiquetas_sin_cerrar", pedido + repetir_hasta("<strong>MESERO:</strong> <<<<", bytes),
         "PEDIDO N\xf8 77"},
    };
}

}  // namespace koltra::prueba
