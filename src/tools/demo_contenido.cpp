#include "tools/demo_contenido.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "platform/error.hpp"

namespace koltra::demo {

namespace {

std::string reemplazar_todo(std::string texto, const std::string& marca, const std::string& valor) {
    for (std::size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + valor.size())) {
        texto.replace(p, marca.size(), valor);
    }
    return texto;
}

std::string con_fecha(std::string pagina, const std::string& fecha, const std::string& hora) {
    // Pre-invoices write the date as DD/MM/YYYY.
    const std::string dmy = fecha.size() == 10 ? fecha.substr(8, 2) + "/" + fecha.substr(5, 2) + "/" +
                                                     fecha.substr(0, 4)
                                               : fecha;
    pagina = reemplazar_todo(std::move(pagina), "{FECHA}", fecha);
    pagina = reemplazar_todo(std::move(pagina), "{FECHA_DMY}", dmy);
    return reemplazar_todo(std::move(pagina), "{HORA}", hora);
}

struct LiberarQr {
    void operator()(QRcode* q) const noexcept { QRcode_free(q); }
};
using Qr = std::unique_ptr<QRcode, LiberarQr>;

// Byte mode, error correction M, the smallest version that holds the text.
Qr codificar_qr(const std::string& texto) {
    Qr qr(QRcode_encodeData(static_cast<int>(texto.size()),
                            reinterpret_cast<const unsigned char*>(texto.data()), 0, QR_ECLEVEL_M));
    if (!qr) throw Error("no se puede codificar el QR: " + std::string(std::strerror(errno)));
    return qr;
}

std::string png_de(const QImage& img) {
    QByteArray datos;
    QBuffer b(&datos);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return std::string(datos.constData(), static_cast<std::size_t>(datos.size()));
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
    return reemplazar_todo(std::move(p), "{QR}", url_qr);
}

std::string logo_png() {
    // A mountain and a steaming cup over the shop's name, black on a
    // transparent background as logo files usually come.
    QImage img(480, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath monte;
    monte.moveTo(20, 120);
    monte.lineTo(90, 20);
    monte.lineTo(125, 70);
    monte.lineTo(150, 40);
    monte.lineTo(220, 120);
    monte.closeSubpath();
    p.drawPath(monte);
    p.setBrush(Qt::white);
    QPainterPath nieve;
    nieve.moveTo(72, 46);
    nieve.lineTo(90, 20);
    nieve.lineTo(108, 46);
    nieve.lineTo(90, 38);
    nieve.closeSubpath();
    p.drawPath(nieve);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(70, 130, 90, 52), 14, 14);
    p.setPen(QPen(Qt::black, 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(150, 140, 30, 28));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(44);
    p.setFont(f);
    p.drawText(QRectF(220, 40, 260, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Café La"));
    p.drawText(QRectF(220, 100, 260, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Montaña"));
    p.end();
    return png_de(img);
}

std::string qr_png(const std::string& texto) {
    const Qr qr = codificar_qr(texto);
    // 8 pixels per module and the standard quiet zone of 4 modules.
    constexpr int M = 8, BORDE = 4;
    const int n = qr->width;
    const int lado = (n + 2 * BORDE) * M;
    QImage img(lado, lado, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if ((qr->data[y * n + x] & 1) == 0) continue;
            for (int dy = 0; dy < M; ++dy) {
                uchar* fila = img.scanLine((y + BORDE) * M + dy);
                for (int dx = 0; dx < M; ++dx) fila[(x + BORDE) * M + dx] = 0;
            }
        }
    }
    return png_de(img);
}

}  // namespace koltra::demo
