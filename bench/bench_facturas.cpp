// Pre-invoice and invoice rendering on realistic pages of 20 and 100
// articles. Images come from a fixed in-memory source, so no network.
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "render/factura.hpp"
#include "render/imagenes.hpp"
#include "render/prefactura.hpp"

namespace {

using koltra::Bytes;

// Stands in for the network: both overrides ignore their arguments and return copies of the public
// fields, so a benchmark picks what the renderer receives by setting them. Without a change, logo
// is nullopt and the QR code is a small fixed raster.
class FuenteFija final : public koltra::FuenteImagenes {
public:
    FuenteFija() : FuenteImagenes(koltra::salida_diagnostico_stdout()) {}
    std::optional<Bytes> logo;
    // The header's length is given explicitly because it holds zero bytes; read as a C string it
    // would end after three. It announces 0x30 = 48 bytes per row and 2 rows, which is the 96 data
    // bytes that follow. Change one and the other must follow.
    Bytes qr = Bytes("\x1d\x76\x30\x00\x30\x00\x02\x00", 8) + Bytes(96, '\x55') + "\n";
    std::optional<Bytes> descargar_logo(const std::string&, const std::string&,
                                        std::string_view) override {
        return logo;
    }
    Bytes qr_a_escpos(const std::string&, int) override { return qr; }
};

// Both page builders index this list with i % 8, so its length and that number must change
// together. The accented names put multi-byte UTF-8 into the rows.
const char* const NOMBRES[] = {
    "Café molido de Nariño 250 g", "Pan integral tajado", "Huevos AA bandeja x30 unidades",
    "Queso campesino 500 g",       "Leche entera 1 L",    "Arepa de maíz blanco",
    "Chocolate de mesa con clavos y canela", "Azúcar morena 1 kg",
};

// Reads the file whole, unchanged. A path that can't be opened yields an empty string.
std::string leer(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Builds an invoice whose header, totals and footer are fixed; only the item rows grow with
// articulos. Zero articles give a table with an empty body.
std::string pagina_factura(int articulos) {
    std::string html =
        "<html><head><meta charset=\"utf-8\"></head><body>\n"
        "<div id=\"company_name\">Distribuidora La Montaña S.A.S.</div>\n"
        "<div id=\"company_nit\">NIT: 901.234.567-8</div>\n"
        "<div id=\"company_nit\">Responsable de IVA</div>\n"
        "<div id=\"company_address\">Carrera 5 # 12-40, Medellín</div>\n"
        "<div id=\"company_phone\">Tel: 604 444 1234</div>\n"
        "<div id=\"regimen\">Régimen ordinario</div>\n"
        "<div>Resolucion DIAN No. 18764000001234 de 2024-01-15 Prefijo FE Rango 1 Al 5000</div>\n"
        "<div>Vigencia Desde: 2024-01-15 Hasta: 2025-01-15</div>\n"
        "<div><strong>FACTURA ELECTRONICA DE VENTA # FE1234</strong></div>\n"
        "<div>2024-03-15 14:32:08</div>\n"
        "<div>Cliente: Juan Pérez Gómez<br>Documento: 1.061.234.567<br>"
        "Dirección: Calle 8 # 3-15<br>Vendedor: Lucía Fernández<br>Caja: Caja 1<br>"
        "Forma de Pago: Efectivo<br></div>\n"
        "<table id=\"receipt_items\"><tbody>\n";
    for (int i = 0; i < articulos; ++i) {
        // Each row is derived from its index. Row 5 is REF105, "Arepa de maíz blanco", quantity 1
        // + 5 % 4 = 2 and amount 17.500.
        html += "<tr class=\"receipt-item-row\"><td>REF" + std::to_string(100 + i) + "</td><td>" +
                NOMBRES[i % 8] + "<br><small>Precio UND: 12.500</small></td><td>" +
                std::to_string(1 + i % 4) + "</td><td>" + std::to_string(12 + i) +
                ".500</td></tr>\n";
    }
    // The totals are fixed text that agrees with itself (77.563 + 14.737 = 92.300, and 100.000 -
    // 92.300 = 7.700) but is not the sum of the rows, whatever their number.
    html +=
        "</tbody></table>\n<table><tbody>\n"
        "<tr class=\"receipt-row-line\"><td colspan=\"4\"></td></tr>\n"
        "<tr class=\"receipt-row-totales\"><td colspan=\"2\">Subtotal:</td><td colspan=\"2\">$ 77.563</td></tr>\n"
        "<tr class=\"receipt-row-totales\"><td colspan=\"2\">IVA 19%:</td><td colspan=\"2\">$ 14.737</td></tr>\n"
        "<tr class=\"receipt-row-total\"><td colspan=\"2\">Total</td><td colspan=\"2\">$ 92.300</td></tr>\n"
        "<tr class=\"receipt-row-totales\"><td colspan=\"2\">Efectivo:</td><td colspan=\"2\">$ 100.000</td></tr>\n"
        "<tr class=\"receipt-row-totales\"><td colspan=\"2\">Cambio:</td><td colspan=\"2\">$ 7.700</td></tr>\n"
        "</tbody></table>\n"
        "<div id=\"observaciones\"><pre>Entregar en portería</pre></div>\n"
        "<div id=\"qr\" data-qr-url=\"https://tienda.local/qr/FE1234.png\"></div>\n"
        "<div id=\"sale_return_policy\"><h3>Cambios dentro de los 30 días</h3></div>\n"
        "<div id=\"signature\">Firma<br>.........................<br>C.C.</div>\n"
        "</body></html>\n";
    return html;
}

// The pre-invoice counterpart of pagina_factura, with a logo image in its header and add-ons under
// some of the items. Here too only the rows depend on articulos.
std::string pagina_prefactura(int articulos) {
    std::string html =
        "<html><head><meta charset=\"utf-8\"></head><body>\n"
        "<div id=\"customer\"><img src=\"/logo.png\"></div>\n"
        "<div id=\"company_name\">Restaurante El Fogón</div>\n"
        "<div id=\"company_nit\">NIT 900.123.456-7</div>\n"
        "<div id=\"company_address\">Calle 10 # 4-25, Popayán</div>\n"
        "<div id=\"company_phone\">Tel. 321 555 0101</div>\n"
        "<div id=\"sale_time\">15/03/2024 20:41</div>\n"
        "<strong>Pedido Nro.# 1542</strong><br>\n"
        "<div id=\"customer\">Cliente: María José Peña<br>Mesa 7</div>\n"
        "<div id=\"employee\">Atendió: Andrés Muñoz</div>\n<table>\n";
    for (int i = 0; i < articulos; ++i) {
        html += "<tr class='receipt-item-row'><td>" + std::string(NOMBRES[i % 8]);
        // Every third item, from the first one, carries two notes: 7 rows of 20, or 34 of 100.
        if (i % 3 == 0) html += "<br><small>Huevo adicional</small><br><small>Sin sal</small>";
        html += "</td><td>" + std::to_string(1 + i % 4) + "</td><td>$ " + std::to_string(12 + i) +
                ".000";
        // The add-on's price sits in another cell than its name, so this condition must match the
        // one above or the two columns no longer pair up.
        if (i % 3 == 0) html += "<br><small>$ 3.000</small>";
        html += "</td></tr>\n";
    }
    // As in the invoice, the amounts agree among themselves (126.500 + 12.650 = 139.150) and not
    // with the rows.
    html +=
        "<tr style='border-bottom: 1px dashed'><td>Servicio a la mesa</td><td>1</td><td>$ 0</td></tr>\n"
        "</table>\n<table>\n<tr><td>Subtotal</td><td>$ 126.500</td></tr>\n"
        "<tr><td>Propina</td><td>$ 12.650</td></tr>\n<tr><td>Total</td><td>$ 139.150</td></tr>\n"
        "</table>\nObservaciones<br><pre>Cuenta dividida en dos</pre>\n"
        "<div id=\"sale_return_policy\"><strong><H3>¡Gracias por su visita!</H3></strong></div>\n"
        "<div>Fecha impresión: 15/03/2024 20:45:12</div>\n</body></html>\n";
    return html;
}

// The page and the image source are made once, outside the loop, so only the rendering is timed.
void BM_Factura(benchmark::State& state) {
    const std::string html = pagina_factura(static_cast<int>(state.range(0)));
    FuenteFija fuente;
    for (auto _ : state) {
        benchmark::DoNotOptimize(koltra::factura_a_escpos(html, 42, "http://tienda.local/cola.php",
                                                          "3", {}, fuente));
    }
    // Counts the HTML read, not the receipt produced, so the rate is input bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
// Five times the rows at the second size: a time that grows by much more than five points to a
// step that is worse than linear.
BENCHMARK(BM_Factura)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_Prefactura(benchmark::State& state) {
    const std::string html = pagina_prefactura(static_cast<int>(state.range(0)));
    // logo stays nullopt here, so this is the pre-invoice without any image conversion;
    // BM_PrefacturaConLogo is the one that adds it.
    FuenteFija fuente;
    for (auto _ : state) {
        benchmark::DoNotOptimize(koltra::prefactura_a_escpos(
            html, 42, "http://tienda.local/cola.php", "3", {}, fuente));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_Prefactura)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same pre-invoice with the logo converted on every receipt, as the
// agent does (only the downloaded file is cached).
void BM_PrefacturaConLogo(benchmark::State& state) {
    const std::string html = pagina_prefactura(static_cast<int>(state.range(0)));
    FuenteFija fuente;
    // Holds the PNG file's bytes, read once before timing, and not a converted image. The gap
    // between this benchmark and BM_Prefactura at 20 articles is therefore the cost of the logo.
    fuente.logo = leer(std::string(KOLTRA_FIXTURES) + "/paginas/logo_tienda.png");
    for (auto _ : state) {
        benchmark::DoNotOptimize(koltra::prefactura_a_escpos(
            html, 42, "http://tienda.local/cola.php", "3", {}, fuente));
    }
}
BENCHMARK(BM_PrefacturaConLogo)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
