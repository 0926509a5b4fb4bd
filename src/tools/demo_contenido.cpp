/*
 * Builds the demo's receipt pages as HTML text and draws the two images that go with them as PNG
 * bytes. Each page is a raw literal with marks in braces, which con_fecha fills with the date and
 * time; the invoice then gets its QR text the same way. The logo is painted in layers on one RGBA
 * buffer: shapes are yes/no tests on a point that pintar samples, and escribir sets the letters
 * last. The QR image enlarges the module matrix that libqrencode returns. The functions share no
 * state, so the pages and images can be made in any order.
 */
#include "tools/demo_contenido.hpp"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/imagen.hpp"
#include "preview/fuente.hpp"

namespace koltra::demo {

namespace {

// The search resumes after the inserted text, so a value that itself contains the mark is not
// expanded again and the loop ends. `marca` must not be empty, since find would match it at every
// position.
std::string reemplazar_todo(std::string texto, const std::string& marca, const std::string& valor) {
    for (std::size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + valor.size())) {
        texto.replace(p, marca.size(), valor);
    }
    return texto;
}

// Cuts the day-first date out by position: "2026-01-10" gives "10", "01" and "2026", joined as
// "10/01/2026". Only the length is checked, so a date that is not 10 characters long goes in
// unchanged.
std::string con_fecha(std::string pagina, const std::string& fecha, const std::string& hora) {
    // Pre-invoices write the date as DD/MM/YYYY.
    const std::string dmy = fecha.size() == 10 ? fecha.substr(8, 2) + "/" + fecha.substr(5, 2) + "/" +
                                                     fecha.substr(0, 4)
                                               : fecha;
    // The closing brace is part of the mark, so "{FECHA}" does not match inside "{FECHA_DMY}" and
    // the two can be replaced in either order.
    pagina = reemplazar_todo(std::move(pagina), "{FECHA}", fecha);
    pagina = reemplazar_todo(std::move(pagina), "{FECHA_DMY}", dmy);
    return reemplazar_todo(std::move(pagina), "{HORA}", hora);
}

struct Punto {
    double x, y;
};

// Even-odd rule.
bool dentro_de(const std::vector<Punto>& poligono, double x, double y) {
    bool dentro = false;
    // `j` trails `i` and starts at the last vertex, so the closing edge is tested without
    // repeating the first point in the list.
    for (std::size_t i = 0, j = poligono.size() - 1; i < poligono.size(); j = i++) {
        const Punto& a = poligono[i];
        const Punto& b = poligono[j];
        // Counts the edges crossed by a ray going right from the point. An edge counts only when
        // its ends lie on different sides of `y`, which takes a shared vertex once and skips
        // horizontal edges, so the division never gets a zero. In the logo's mountain at y = 70,
        // the left slope is at x = 55 and the right one at 176.25: from (60, 70) only the right
        // one is crossed, so the point is inside.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) dentro = !dentro;
    }
    return dentro;
}

// Measures the distance to the nearest point of an inner rectangle, inset by `radio` on each side;
// only near the corners do both axes count. For the cup (70, 130, 90 x 52, radius 14) the point
// (72, 132) clamps to (84, 144), and 144 + 144 = 288 exceeds 196, so the corner is cut off.
// `radio` must not exceed half the shorter side, or clamp gets its limits reversed.
bool en_rectangulo_redondeado(double x, double y, double x0, double y0, double ancho, double alto,
                              double radio) {
    if (x < x0 || y < y0 || x > x0 + ancho || y > y0 + alto) return false;
    const double cx = std::clamp(x, x0 + radio, x0 + ancho - radio);
    const double cy = std::clamp(y, y0 + radio, y0 + alto - radio);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radio * radio;
}

// Scales both axes to the unit circle; the border counts as inside. The radii must not be zero.
bool en_elipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// Black (or white) where `forma` holds, laid over what is there, with edges
// smoothed over 4 x 4 samples a pixel.
void pintar(ImagenRgba& img, const std::function<bool(double, double)>& forma, bool negro = true) {
    const double color = negro ? 0.0 : 255.0;
    for (int y = 0; y < img.alto; ++y) {
        for (int x = 0; x < img.ancho; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy) {
                // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel on each axis, so `n` runs from
                // 0 to 16.
                for (int sx = 0; sx < 4; ++sx) n += forma(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
            }
            // Besides saving work, this keeps `alfa_nueva` above zero; over a transparent pixel
            // the division below would otherwise be 0 / 0.
            if (n == 0) continue;
            std::uint8_t* p = &img.pixeles[(static_cast<std::size_t>(y) * img.ancho + x) * 4];
            const double a = n / 16.0;
            const double alfa = p[3] / 255.0;
            // "Over" blending with alpha kept apart from the colour. Black covering half a
            // transparent pixel (n = 8) gives grey 0 and alpha 128; white covering half an opaque
            // black one gives alpha 255 and grey 128.
            const double alfa_nueva = a + alfa * (1 - a);
            const double gris = (color * a + p[0] * alfa * (1 - a)) / alfa_nueva;
            // The three channels stay equal, which is why reading p[0] alone is enough above.
            // Adding 0.5 rounds instead of truncating.
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(gris + 0.5);
            p[3] = static_cast<std::uint8_t>(alfa_nueva * 255 + 0.5);
        }
    }
}

// One line of text, vertically centred in a band starting at (x, arriba).
void escribir(ImagenRgba& img, Fuente& fuente, std::u32string_view texto, int x, int arriba, int alto) {
    // Splits the spare height evenly above and below the line, then goes down by the ascent to
    // reach the baseline. With ascent 30 and descent 10 in a band of 60 starting at 40, the
    // baseline is 40 + 10 + 30 = 80.
    const int base = arriba + (alto - (fuente.ascendente() + fuente.descendente())) / 2 + fuente.ascendente();
    // Kept as a double so that fractions of an advance would add up along the line; only the
    // position of each glyph is truncated.
    double pluma = x;
    for (const char32_t cp : texto) {
        const GlifoFuente g = fuente.glifo(cp, true);
        const int gx = static_cast<int>(pluma) + g.x, gy = base + g.y;
        for (int y = 0; y < g.alto; ++y) {
            for (int xx = 0; xx < g.ancho; ++xx) {
                const int px = gx + xx, py = gy + y;
                if (!g.tinta[static_cast<std::size_t>(y) * g.ancho + xx]) continue;
                // Clips pixel by pixel: text that runs past an edge is cut there, and without this
                // test it would write outside the buffer or into the next row.
                if (px < 0 || py < 0 || px >= img.ancho || py >= img.alto) continue;
                std::uint8_t* p = &img.pixeles[(static_cast<std::size_t>(py) * img.ancho + px) * 4];
                // Ink replaces the pixel outright with opaque black, with no blending as in
                // pintar, so letters have hard edges.
                p[0] = p[1] = p[2] = 0;
                p[3] = 255;
            }
        }
        pluma += fuente.avance(cp);
    }
}

// The symbol is allocated by libqrencode and has to go back through its own free function, not
// `delete`.
struct LiberarQr {
    void operator()(QRcode* q) const noexcept { QRcode_free(q); }
};
using Qr = std::unique_ptr<QRcode, LiberarQr>;

// Byte mode, error correction M, the smallest version that holds the text.
Qr codificar_qr(const std::string& texto) {
    Qr qr(QRcode_encodeData(static_cast<int>(texto.size()),
                            reinterpret_cast<const unsigned char*>(texto.data()), 0, QR_ECLEVEL_M));
    // The library returns null and sets errno on failure, for instance when the text is too long
    // for the largest version. Throwing here lets qr_png use the pointer without a check.
    if (!qr) throw Error("no se puede codificar el QR: " + std::string(std::strerror(errno)));
    return qr;
}

}  // namespace

std::string pagina_pedido_cocina(const std::string& fecha, const std::string& hora) {
    return con_fecha(R"(<!DOCTYPE html>
<html lang="es">
<head><meta charset="utf-8"><title>Pedido 2107 - Cocina</title></head>
<body>
<div class="receipt">
  <div class="receipt-header">
    <h3>PEDIDO N° 2107</h3>
    <p>FECHA: {FECHA} &nbsp; HORA: {HORA}</p>
  </div>
  <div class="receipt-info">
    <strong>MESERO:</strong> Ramón Núñez<br>
    <strong>ZONA:</strong> Salón principal<br>
    <strong>MESA:</strong> 4<br>
  </div>
  <table class="receipt-items" width="100%">
    <thead><tr><th>CANT</th><th>DESCRIPCIÓN</th></tr></thead>
    <tbody>
      <tr class="receipt-item-row">
        <td><strong>2</strong></td>
        <td class="item-desc">Bandeja paisa<br>Sin chicharrón - Huevo frito</td>
      </tr>
      <tr class="receipt-item-row">
        <td><strong>1</strong></td>
        <td class="item-desc">Ajiaco santafereño<br>Crema y alcaparras aparte</td>
      </tr>
      <tr class="receipt-item-row">
        <td><strong>3</strong></td>
        <td class="item-desc">Jugo de lulo<br>En agua - Poco azúcar</td>
      </tr>
    </tbody>
  </table>
  <pre>
    <h2>Mesa con niños: la sopa primero</h2>
  </pre>
</div>
</body>
</html>
)",
                     fecha, hora);
}

// The same kind of order in different markup: no doctype, a centred heading, no table head, and no
// class name in common with the kitchen page.
std::string pagina_pedido_heladeria(const std::string& fecha, const std::string& hora) {
    return con_fecha(R"(<html>
<head><meta charset="utf-8"><title>Barra de postres</title></head>
<body>
<center>
<h3>PEDIDO N° 2108</h3>
<div>FECHA: {FECHA} - HORA: {HORA}</div>
</center>
<p>
<strong>MESERO:</strong> Lucía Peñaloza<br>
<strong>MESA:</strong> Barra 2<br>
</p>
<table class="items">
<tr class="border-bottom">
  <td><strong>2</strong></td>
  <td style="padding-left: 4px"><strong>Copa de helado (fresa-maracuyá-limón-)</strong><br>Con salsa de mora</td>
</tr>
<tr class="border-bottom">
  <td><strong>1</strong></td>
  <td style="padding-left: 4px"><strong>Malteada de café</strong><br>Leche deslactosada</td>
</tr>
<tr class="border-bottom">
  <td><strong>1</strong></td>
  <td style="padding-left: 4px"><strong>Crème brûlée</strong></td>
</tr>
</table>
</body>
</html>
)",
                     fecha, hora);
}

// Both dates here are day first. The amounts are plain text and must be kept adding up by hand:
// 64.000 + 3.000 + 29.500 + 21.000 = 117.500, and the 10% tip of 11.750 brings it to 129.250. The
// dishes and counts match kitchen order 2107.
std::string pagina_prefactura(const std::string& fecha, const std::string& hora) {
    return con_fecha(R"(<!DOCTYPE html>
<html lang="es">
<head><meta charset="utf-8"><title>Prefactura mesa 4</title></head>
<body>
<div id="receipt_wrapper">
  <div id="receipt_header">
    <div id="customer"><img src="/imgDominio/127/logos/1.png" alt="Logo"></div>
    <div id="company_name">Café La Montaña</div>
    <div id="company_nit">NIT 900.555.321-4</div>
    <div id="company_address">Calle 12 # 5-40, Popayán</div>
    <div id="company_phone">Tel. 602 555 0199</div>
    <div id="regimen"></div>
    <div id="sale_time">{FECHA_DMY} {HORA}</div>
  </div>
  <div id="receipt_general_info">
    <strong>Pedido Nro.# 2107</strong><br>
    <div id="customer">Cliente: Ana María Gómez<br>Mesa 4 - Salón principal</div>
    <div id="employee">Atendió: Ramón Núñez</div>
  </div>
  <table id="receipt_items">
    <tr><th>Artículo</th><th>Cant</th><th>Precio</th></tr>
    <tr class='receipt-item-row'><td>Bandeja paisa<br><small>Huevo adicional</small></td><td>2</td><td>$ 64.000<br><small>$ 3.000</small></td></tr>
    <tr class='receipt-item-row'><td>Ajiaco santafereño</td><td>1</td><td>$ 29.500</td></tr>
    <tr class='receipt-item-row'><td>Jugo de lulo</td><td>3</td><td>$ 21.000</td></tr>
    <tr class='receipt-item-row'><td colspan="3">Poco azúcar</td></tr>
  </table>
  <table id="receipt_totals">
    <tr><td>Subtotal</td><td>$ 117.500</td></tr>
    <tr><td>Propina</td><td>$ 11.750</td></tr>
    <tr><td>Total</td><td>$ 129.250</td></tr>
  </table>
  <div id="notes">Observaciones<br><pre>La propina es voluntaria.</pre></div>
  <div id="sale_return_policy"><strong><H3>¡Gracias por su visita!</H3></strong></div>
  <div id="print_time">Fecha impresión: {FECHA_DMY} {HORA}</div>
</div>
</body>
</html>
)",
                     fecha, hora);
}

// Bills the same order 2107, with the extra egg now inside the unit price: 2 x 33.500 = 67.000.
// Tax is included in the prices, so 98.740 + 18.760 gives the 117.500 total, and 120.000 in cash
// leaves 2.500 change.
std::string pagina_factura(const std::string& fecha, const std::string& hora, const std::string& url_qr) {
    std::string p = con_fecha(R"(<!DOCTYPE html>
<html lang="es">
<head><meta charset="utf-8"><title>Factura electrónica FEV0042</title></head>
<body>
<div id="receipt_wrapper">
  <div id="receipt_header">
    <div id="customer"><img src="/imgDominio/127/logos/1.png" alt="Logo"></div>
    <div id="company_name">Café La Montaña</div>
    <div id="company_nit">NIT: 900.555.321-4</div>
    <div id="company_nit">Responsable de IVA</div>
    <div id="company_address">Calle 12 # 5-40, Popayán</div>
    <div id="company_phone">Tel: 602 555 0199</div>
    <div id="regimen">Régimen común</div>
    <div id="resolution">Resolucion DIAN No. 18764000009876 de 2026-01-10 Prefijo FEV Rango 1 Al 10000</div>
    <div id="validity">Vigencia Desde: 2026-01-10 Hasta: 2027-01-10</div>
  </div>
  <div id="document"><strong>Factura Electronica de Venta # FEV0042</strong></div>
  <div id="sale_time">{FECHA} {HORA}</div>
  <div id="receipt_general_info">
    Cliente: Ana María Gómez<br>
    Documento: 1.061.555.321<br>
    Dirección: Carrera 9 # 3-15, barrio Centro<br>
    Vendedor: Ramón Núñez<br>
    Caja: Caja 1<br>
    Forma de Pago: Efectivo<br>
  </div>
  <table id="receipt_items">
    <thead><tr><th>Ref</th><th>Artículo</th><th>Cant</th><th>Total</th></tr></thead>
    <tbody>
      <tr class="receipt-item-row"><td>BAN01</td><td>Bandeja paisa con huevo adicional<br><small>Precio UND: 33.500</small></td><td>2</td><td>67.000</td></tr>
      <tr class="receipt-item-row"><td>AJI02</td><td>Ajiaco santafereño<br><small>Precio UND: 29.500</small></td><td>1</td><td>29.500</td></tr>
      <tr class="receipt-item-row"><td>JUG07</td><td>Jugo de lulo<br><small>Precio UND: 7.000</small></td><td>3</td><td>21.000</td></tr>
    </tbody>
  </table>
  <table id="receipt_totals">
    <tbody>
      <tr class="receipt-row-line"><td colspan="4"></td></tr>
      <tr class="receipt-row-totales"><td colspan="2">Subtotal:</td><td colspan="2">$ 98.740</td></tr>
      <tr class="receipt-row-totales"><td colspan="2">IVA 19%:</td><td colspan="2">$ 18.760</td></tr>
      <tr class="receipt-row-total"><td colspan="2">Total</td><td colspan="2">$ 117.500</td></tr>
      <tr class="receipt-row-totales"><td colspan="2">Efectivo:</td><td colspan="2">$ 120.000</td></tr>
      <tr class="receipt-row-totales"><td colspan="2">Cambio:</td><td colspan="2">$ 2.500</td></tr>
    </tbody>
  </table>
  <div id="observaciones"><strong>Observaciones:</strong><pre>Mesa 4, pedido 2107</pre></div>
  <div id="qr" data-qr-url="{QR}"></div>
  <div id="sale_return_policy"><h3>Cambios dentro de los 30 días con esta factura</h3></div>
  <div id="signature">Firma<br>.........................<br>C.C.</div>
</div>
</body>
</html>
)",
                              fecha, hora);
    // Replaced last, so marks such as "{HORA}" inside the URL are left alone. The text lands in a
    // double-quoted attribute as it is and must already be fit for one.
    return reemplazar_todo(std::move(p), "{QR}", url_qr);
}

std::string logo_png() {
    // A mountain and a steaming cup over the shop's name, black on a
    // transparent background as logo files usually come.
    ImagenRgba img{480, 200, std::vector<std::uint8_t>(480 * 200 * 4, 0)};
    // Pixel coordinates with y growing downwards: peaks at (90, 20) and (150, 40), a dip at (125,
    // 70) and the foot at y = 120.
    const std::vector<Punto> monte = {{20, 120}, {90, 20}, {125, 70}, {150, 40}, {220, 120}};
    // Shares the higher peak and stays within the slopes: at y = 46 the mountain spans about 71.8
    // to 108.2, the snow 72 to 108.
    const std::vector<Punto> nieve = {{72, 46}, {90, 20}, {108, 46}, {90, 38}};
    pintar(img, [&](double x, double y) { return dentro_de(monte, x, y); });
    // White has to come after the mountain, or the black shape would cover it.
    pintar(img, [&](double x, double y) { return dentro_de(nieve, x, y); }, false);
    pintar(img, [](double x, double y) { return en_rectangulo_redondeado(x, y, 70, 130, 90, 52, 14); });
    // The cup's handle: a ring 8 pixels thick.
    pintar(img, [](double x, double y) {
        // The ring reaches left to x = 146, inside the cup body that ends at 160, so the two join
        // without a gap.
        return en_elipse(x, y, 165, 154, 19, 18) && !en_elipse(x, y, 165, 154, 11, 10);
    });
    Fuente fuente(buscar_fuente());
    // The size comes before any text, because escribir takes the metrics and glyphs from the font
    // as it is then set. The two lines fill adjoining bands, 40 to 100 and 100 to 160.
    fuente.fijar_tamano(40);
    escribir(img, fuente, U"Café La", 220, 40, 60);
    escribir(img, fuente, U"Montaña", 220, 100, 60);
    return codificar_png_rgba(img);
}

std::string qr_png(const std::string& texto) {
    const Qr qr = codificar_qr(texto);
    // 8 pixels per module and the standard quiet zone of 4 modules.
    constexpr int M = 8, BORDE = 4;
    const int n = qr->width;
    // The smallest symbol, 21 modules wide, gives (21 + 8) * 8 = 232 pixels a side.
    const int lado = (n + 2 * BORDE) * M;
    // Starts all white, so the quiet zone and the light modules need no drawing.
    ImagenGris img{lado, lado, std::vector<std::uint8_t>(static_cast<std::size_t>(lado) * lado, 255)};
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Only the lowest bit of each byte tells dark from light; the others describe the
            // module's role in the symbol.
            if ((qr->data[y * n + x] & 1) == 0) continue;
            for (int dy = 0; dy < M; ++dy) {
                std::uint8_t* fila = img.fila((y + BORDE) * M + dy);
                for (int dx = 0; dx < M; ++dx) fila[(x + BORDE) * M + dx] = 0;
            }
        }
    }
    return codificar_png_bits(img);
}

}  // namespace koltra::demo
