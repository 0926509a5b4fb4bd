/*
 * Builds the printable bytes of a sales invoice by searching its HTML page with regular
 * expressions. factura_a_escpos composes the page once, then calls the section functions in print
 * order, and they all append to the same buffer. A block that is missing from the page adds
 * nothing, so an odd page gives a shorter receipt instead of an error. Alignment, bold and size
 * are printer modes that stay on until changed, so each section relies on the mode left before it,
 * and the order of calls matters.
 */
#include "render/factura.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/regex.hpp"
#include "render/columnas.hpp"
#include "texto/texto.hpp"

namespace koltra {

namespace {

// These three widths plus three spaces make up FIJO: 7 + 4 + 8 + 3 = 22. Change them together, or
// rows stop matching the line width.
constexpr std::size_t COL_REF = 7;
constexpr std::size_t COL_CANT = 4;
constexpr std::size_t COL_PREC = 8;
// Reference, quantity, amount and the three separating spaces.
constexpr int FIJO = 22;

// cierre drops a signature line equal to this exact string; a dotted line of another length is
// printed.
constexpr std::string_view FIRMA_PUNTEADA = ".........................";

// The name column never shrinks below one character, so narrow paper still
// prints every article (rows then run past the edge).
std::size_t col_nom(int ancho) { return static_cast<std::size_t>(std::max(1, ancho - FIJO)); }

// Does not cut or wrap, so callers that must respect the paper width split the text first.
void escribir_linea(Bytes& r, std::string_view texto) {
    anadir_enc(r, texto);
    r += '\n';
}

// Leaves the printer centred afterwards. Whoever prints left-aligned text next has to send
// CMD_LEFT first, as factura_a_escpos does after the heading sections.
void centrado(Bytes& r, std::string_view texto) {
    r += CMD_CENTER;
    escribir_linea(r, texto);
}

// Label and "$ amount" at both ends of the line.
void linea_total(Bytes& r, std::string_view etiqueta, std::string_view importe, int ancho) {
    const std::string valor = "$ " + std::string(importe);
    // Signed arithmetic lets the gap go negative before it is raised to 1, so label and amount
    // stay apart even when the row overruns the line. At width 42, "TOTAL" (5) and "$ 12,500" (8)
    // leave 29 spaces.
    const long long hueco =
        std::max(1LL, static_cast<long long>(ancho) - static_cast<long long>(largo(etiqueta)) -
                          static_cast<long long>(largo(valor)));
    std::string linea(etiqueta);
    linea.append(static_cast<std::size_t>(hueco), ' ');
    linea += valor;
    escribir_linea(r, linea);
}

// Tax and payment rows inside a stretch of the totals table.
void filas_totales(Bytes& r, std::string_view tramo, int ancho) {
    // The "$" stays outside the captured amount because linea_total adds its own. A label cell
    // holding nested tags does not match.
    static const Patron fila_total(
        R"(<tr[^>]*receipt-row-totales[^>]*>\s*<td[^>]*>([^<]+)</td>\s*<td[^>]*>\$?\s*([\d,\.]+)</td>)",
        PUNTO_TODO | IGNORAR_CASO);
    fila_total.visitar(tramo, [&](const CoincidenciaVista& m) {
        // Trimming comes first so that the colon is the last character: "IVA: " becomes "IVA:" and
        // then "IVA".
        std::string etiqueta = limpiar(m.grupo(1));
        while (!etiqueta.empty() && etiqueta.back() == ':') etiqueta.pop_back();
        linea_total(r, etiqueta, recortar_vista(m.grupo(2)), ancho);
    });
}

void cabecera(Bytes& r, std::string_view html, int ancho) {
    static const Patron nombre(R"(<div id="company_name"[^>]*>(.*?)</div>)", PUNTO_TODO);
    static const Patron nit(R"(<div id="company_nit"[^>]*>(.*?)</div>)", PUNTO_TODO);
    static const std::array<Patron, 3> campos = {
        Patron(R"(<div id="company_address"[^>]*>(.*?)</div>)", PUNTO_TODO),
        Patron(R"(<div id="company_phone"[^>]*>(.*?)</div>)", PUNTO_TODO),
        Patron(R"(<div id="regimen"[^>]*>(.*?)</div>)", PUNTO_TODO),
    };
    static const Patron resolucion(
        R"(Resolucion[^<]*No\.\s*([\d]+)[^<]*de\s*(\d{4}-\d{2}-\d{2})[^<]*Rango\s*(\d+)\s*Al\s*(\d+))",
        PUNTO_TODO | IGNORAR_CASO);
    static const Patron vigencia(
        R"(Vigencia Desde:\s*(\d{4}-\d{2}-\d{2})\s*Hasta[:\s]*(\d{4}-\d{2}-\d{2}))", IGNORAR_CASO);

    // Size and bold are switched off again right after the name, or the rest of the receipt would
    // inherit them.
    if (auto m = nombre.buscar(html)) {
        // Still centred from the start of the receipt.
        r += CMD_BOLD_ON;
        r += CMD_SIZE_ALTO;
        escribir_linea(r, limpiar(m->grupo(1)));
        r += CMD_SIZE_NORMAL;
        r += CMD_BOLD_OFF;
    }
    // Every matching block is printed here, whereas the fields below take only their first match.
    for (const auto& m : nit.iterar(html)) {
        const std::string texto = limpiar(m[1]);
        if (!texto.empty()) centrado(r, texto);
    }
    // The order of the array is the order on paper.
    for (const auto& campo : campos) {
        if (auto m = campo.buscar(html)) {
            const std::string texto = limpiar(m->grupo(1));
            if (!texto.empty()) centrado(r, texto);
        }
    }
    if (auto m = resolucion.buscar(html)) {
        const std::string texto = "Resolucion de Facturacion No. " + m->grupo(1) + " de " +
                                  m->grupo(2) + ", Rango " + m->grupo(3) + " Al " + m->grupo(4);
        // The width counts characters, so a text of 70 at width 42 prints 42 and then 28.
        const auto n = static_cast<std::size_t>(ancho);
        centrado(r, cortar(texto, n));
        // The rest goes on one more line, as long as it is.
        if (largo(texto) > n) centrado(r, resto(texto, n));
    }
    if (auto m = vigencia.buscar(html)) {
        centrado(r, "Vigencia Desde: " + m->grupo(1) + " Hasta: " + m->grupo(2));
    }
}

void documento(Bytes& r, std::string_view html, int ancho) {
    // The [^<]* keeps the type and its number within one stretch of text, with no tag between
    // them.
    static const Patron tipo(
        R"((DOCUMENTO EQUIVALENTE POS|FACTURA ELECTRONICA DE VENTA|FACTURA POS|REMISION)[^<]*#\s*([A-Z0-9]+))",
        IGNORAR_CASO);
    // The first date followed by a time: (\d{4}-\d{2}-\d{2})[\s\-]+(\d{2}:\d{2}:\d{2}),
    // with its first digit spelled so that the engine can skip ahead to
    // where a digit may start instead of trying every position of the page.
    static const Patron fecha(
        R"(((?:[0-9]|[^\x00-\x7f](?<=\d))\d{3}-\d{2}-\d{2})[\s\-]+(\d{2}:\d{2}:\d{2}))");
    if (auto m = tipo.buscar(html)) {
        // Only the type is put in capitals; the number keeps the case it has on the page.
        const std::string texto =
            a_mayusculas(limpiar(m->grupo(1))) + " # " + recortar(m->grupo(2));
        r += CMD_CENTER;
        r += CMD_BOLD_ON;
        // Centring and bold are set once before the loop and hold for all the pieces.
        for (const auto& trozo : trozos(texto, static_cast<std::size_t>(ancho))) {
            escribir_linea(r, trozo);
        }
        r += CMD_BOLD_OFF;
    }
    if (auto m = fecha.buscar(html)) centrado(r, m->grupo(1) + "  " + m->grupo(2));
}

void datos_venta(Bytes& r, std::string_view html) {
    struct Campo {
        std::string_view etiqueta;
        Patron patron;
    };
    // The printed labels are fixed here and may differ from those searched for, as "Documento:"
    // gives "Doc: ". The array order is the print order. The accented letter in the address
    // pattern relies on the page having been composed, which makes it a single character.
    static const std::array<Campo, 6> campos = {
        Campo{"Cliente: ", Patron(R"(Cliente:\s*(.*?)<)", IGNORAR_CASO)},
        Campo{"Doc: ", Patron(R"(Documento:\s*(.*?)<)", IGNORAR_CASO)},
        Campo{"Direccion: ", Patron(R"(Direcci[oó]n:\s*(.*?)<)", IGNORAR_CASO)},
        Campo{"Vendedor: ", Patron(R"(Vendedor:\s*(.*?)<)", IGNORAR_CASO)},
        Campo{"Caja: ", Patron(R"(Caja:\s*(.*?)<)", IGNORAR_CASO)},
        Campo{"Forma de Pago: ", Patron(R"(Forma de Pago:\s*(.*?)<)", IGNORAR_CASO)},
    };
    for (const auto& campo : campos) {
        if (auto m = campo.patron.buscar(html)) {
            escribir_linea(r, std::string(campo.etiqueta) + limpiar(m->grupo(1)));
        }
    }
}

void articulos(Bytes& r, std::string_view html, int ancho) {
    // Groups are reference, description, quantity and amount. The description may hold tags, so it
    // is matched lazily up to its closing cell; a row whose quantity is not plain digits is
    // skipped.
    static const Patron fila_articulo(
        R"(<tr[^>]*receipt-item-row[^>]*>\s*<td>([^<]*)</td>\s*<td[^>]*>(.*?)</td>\s*<td[^>]*>(\d+)</td>\s*<td[^>]*>([\d,\.]+)</td>)",
        PUNTO_TODO | IGNORAR_CASO);
    static const Patron precio_unidad(R"(Precio UND:\s*([\d,\.]+))", IGNORAR_CASO);
    // Must be the same width that fila uses, since the continuation lines start at the character
    // where fila cut the name.
    const std::size_t columna = col_nom(ancho);
    // Eight spaces, the reference column plus its separator.
    const std::string sangria(COL_REF + 1, ' ');
    fila_articulo.visitar(html, [&](const CoincidenciaVista& m) {
        const std::string_view descripcion = m.grupo(2);
        // The name ends at the first break tag; the unit price is looked for in the whole
        // description below.
        const auto br = descripcion.find("<br");
        // limpiar trims, as the name must be.
        const std::string nombre =
            limpiar(br == std::string_view::npos ? descripcion : descripcion.substr(0, br));
        r += fila(m.grupo(1), nombre, m.grupo(3), m.grupo(4), ancho);
        // The rest of a long name continues under the name column.
        if (largo(nombre) > columna) {
            // At width 42 the name column is 20, so a name of 50 characters prints 20 in the row,
            // then lines of 20 and 10.
            for (const auto& trozo : trozos(resto(nombre, columna), columna)) {
                escribir_linea(r, sangria + trozo);
            }
        }
        // Declared inside the callback so that it starts afresh for each article.
        bool precio_escrito = false;
        precio_unidad.visitar(descripcion, [&](const CoincidenciaVista& p) {
            if (precio_escrito) return;  // only the first one counts
            precio_escrito = true;
            r += enc("  Precio UND: ");
            escribir_linea(r, p.grupo(1));
        });
    });
}

void totales(Bytes& r, std::string_view html, int ancho) {
    // The rows before and after the total are searched as two separate stretches, so that they
    // print on the same side of TOTAL as on the page.
    static const Patron antes(
        R"(<tr class="receipt-row-line">.*?</tr>(.*?)<tr class="receipt-row-total">)",
        PUNTO_TODO | IGNORAR_CASO);
    static const Patron total(
        R"(<tr class="receipt-row-total">.*?<td colspan="2">Total</td>\s*<td colspan="2">\$\s*([\d,\.]+)</td>)",
        PUNTO_TODO | IGNORAR_CASO);
    static const Patron despues(R"(<tr class="receipt-row-total">.*?</tr>(.*?)</tbody>)",
                                PUNTO_TODO | IGNORAR_CASO);
    if (auto m = antes.buscar(html)) filas_totales(r, m->grupo(1), ancho);
    if (auto m = total.buscar(html)) {
        r += CMD_BOLD_ON;
        r += CMD_SIZE_ALTO;
        linea_total(r, "TOTAL", recortar(m->grupo(1)), ancho);
        r += CMD_SIZE_NORMAL;
        r += CMD_BOLD_OFF;
    }
    if (auto m = despues.buscar(html)) filas_totales(r, m->grupo(1), ancho);
}

void cierre(Bytes& r, std::string_view html, int ancho, FuenteImagenes& imagenes) {
    static const Patron observaciones(R"(<div id="observaciones">.*?<pre[^>]*>(.*?)</pre>)",
                                      PUNTO_TODO | IGNORAR_CASO);
    static const Patron observaciones_sueltas(R"(Observaciones:.*?<pre[^>]*>(.*?)</pre>)",
                                              PUNTO_TODO | IGNORAR_CASO);
    // Plain attribute or one whose quotes were escaped with backslashes.
    static const Patron qr(R"(data-qr-url=["\\"]+([^"\\"]+)["\\"]+)", IGNORAR_CASO);
    static const Patron politica(R"(<div id="sale_return_policy">\s*<h3>(.*?)</h3>)",
                                 PUNTO_TODO | IGNORAR_CASO);
    static const Patron firma(R"(<div id="signature">(.*?)</div>)", PUNTO_TODO | IGNORAR_CASO);

    auto obs = observaciones.buscar(html);
    // The labelled form is tried only when the dedicated block is absent. A block that is present
    // but empty does not fall back to it.
    if (!obs) obs = observaciones_sueltas.buscar(html);
    if (obs) {
        const std::string texto = limpiar(obs->grupo(1));
        if (!texto.empty()) {
            escribir_linea(r, "Obs: " + texto);
            r += SEP(ancho);
        }
    }
    if (auto m = qr.buscar(html)) {
        const std::string url = recortar(m->grupo(1));
        // Anything not starting with "http", such as a relative path, is never requested.
        if (url.rfind("http", 0) == 0) {
            const Bytes imagen = imagenes.qr_a_escpos(url, ancho);
            // An empty result means no image, and the receipt goes on without the QR.
            if (!imagen.empty()) {
                r += CMD_CENTER;
                r += imagen;
            }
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
    if (auto m = firma.buscar(html)) {
        // limpiar has turned break tags into line feeds, so splitting on them gives the
        // signature's lines; blank ones are dropped.
        for (const auto& linea : dividir(limpiar(m->grupo(1)), "\n")) {
            const std::string texto = recortar(linea);
            if (!texto.empty() && texto != FIRMA_PUNTEADA) centrado(r, texto);
        }
    }
}

}  // namespace

Bytes fila(std::string_view ref, std::string_view nom, std::string_view cant,
           std::string_view precio, int ancho) {
    const std::size_t columna = col_nom(ancho);
    std::string linea;
    // Columns are counted in characters but reserved in bytes, so accented text may need more;
    // this only saves reallocations.
    linea.reserve(COL_REF + columna + COL_CANT + COL_PREC + 8);
    columnas::izquierda(linea, recortar_vista(ref), COL_REF);
    linea += ' ';
    columnas::izquierda(linea, recortar_vista(nom), columna);
    linea += ' ';
    columnas::derecha(linea, recortar_vista(cant), COL_CANT);
    linea += ' ';
    columnas::derecha(linea, recortar_vista(precio), COL_PREC);
    linea += '\n';
    // Padding is done on the UTF-8 text and encoding last. enc gives one byte per character, so
    // the columns stay aligned: at width 42, 7+1+20+1+4+1+8.
    return enc(linea);
}

Bytes factura_a_escpos(std::string_view pagina, int ancho, const std::string& servidor_url,
                       const std::string& empresa, std::string_view logo_hash,
                       FuenteImagenes& imagenes) {
    // Composed before any width is counted.
    std::string compuesta;
    // The view may refer to compuesta, which therefore has to live as long as html does.
    const std::string_view html = componer_vista(pagina, compuesta);
    // Later code converts the width to an unsigned size, where a negative value would become huge.
    ancho = std::max(ancho, 1);
    Bytes r;
    r.reserve(1536 + html.size() / 4);
    // Initialising resets the printer's modes, so the code table and alignment must be chosen
    // after it.
    r += CMD_INIT;
    r += CMD_TABLA_CP850;
    r += CMD_CENTER;

    // No logo adds nothing, and an empty raster appends nothing either.
    if (const auto logo = logo_del_recibo(html, ancho, servidor_url, empresa, logo_hash, imagenes)) {
        r += *logo;
    }

    cabecera(r, html, ancho);
    // Undoes the centring of the heading, which would otherwise apply to the lines below.
    r += CMD_LEFT;
    r += SEP(ancho);
    documento(r, html, ancho);
    r += CMD_LEFT;
    r += SEP(ancho);
    datos_venta(r, html);

    r += SEP(ancho);
    r += CMD_BOLD_ON;
    // The headings go through fila as well, so they line up with the article rows.
    r += fila("Ref", "Articulo", "Cant", "Total", ancho);
    r += CMD_BOLD_OFF;
    r += SEP(ancho);
    articulos(r, html, ancho);
    r += SEP(ancho);

    totales(r, html, ancho);
    r += SEP(ancho);
    cierre(r, html, ancho, imagenes);

    // cierre may leave either alignment behind, depending on which blocks it found. The footer
    // ends with the cut, so nothing may follow it.
    r += CMD_CENTER;
    r += pie();
    return r;
}

}  // namespace koltra
