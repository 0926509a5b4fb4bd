/*
 * Pins down how receipt HTML is sorted into sale invoice, pre-invoice or order purely from the
 * text it contains. Each table row runs the same markup through tipo_de_recibo and
 * es_factura_venta, so the two must agree on what an invoice is. Two separate tests then call
 * es_prefactura directly and classify stored sample pages.
 */
#include "render/tipo.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/legible.hpp"

namespace koltra {
namespace {

// The expected type is a view, so the text it points at has to outlive the row.
struct CasoTipo {
    const char* nombre;
    std::string html;
    std::string_view tipo;
};

// GoogleTest picks this up by argument-dependent lookup, so a failing row is reported by its name
// rather than as a dump of bytes.
void PrintTo(const CasoTipo& c, std::ostream* os) { *os << c.nombre; }

class Tipo : public testing::TestWithParam<CasoTipo> {};

TEST_P(Tipo, Label) {
    const auto& c = GetParam();
    EXPECT_EQ(tipo_de_recibo(c.html), c.tipo);
    // A pre-invoice row therefore also proves that es_factura_venta says no.
    EXPECT_EQ(es_factura_venta(c.html), c.tipo == TIPO_FACTURA);
}

// Near misses mark the limits of each rule: "Remision \n  #0042" is an invoice, while "REMISION
// 42" lacks the # and falls back to an order. Upper-case "PEDIDO N" blocks an invoice, but
// lower-case "pedido n" does not.
INSTANTIATE_TEST_SUITE_P(
    Paginas, Tipo,
    testing::Values(
        CasoTipo{"Vacia", "", TIPO_PEDIDO},
        CasoTipo{"CajaYFormaDePagoMinusculas", "<p>Caja: 2</p><p>forma de pago: Efectivo</p>", TIPO_FACTURA},
        CasoTipo{"CajaYFormaDePagoMayusculas", "CAJA: 1 FORMA DE PAGO: TARJETA", TIPO_FACTURA},
        CasoTipo{"SoloCaja", "Caja: 1 Pago: efectivo", TIPO_PEDIDO},
        CasoTipo{"FacturaPosConPedidoN", "<h1>FACTURA POS</h1> PEDIDO N\xC2\xB0 3", TIPO_PEDIDO},
        CasoTipo{"PedidoNroNoBloquea", "Pedido Nro.# 12 Caja: 1 Forma de Pago: Efectivo", TIPO_FACTURA},
        CasoTipo{"PedidoNMinusculasNoBloquea", "pedido n 4 FACTURA POS", TIPO_FACTURA},
        CasoTipo{"DocumentoEquivalente", "documento equivalente electr\xC3\xB3nico", TIPO_FACTURA},
        CasoTipo{"FacturaElectronica", "Factura Electronica de venta", TIPO_FACTURA},
        CasoTipo{"FacturaElectronicaConTildeNo", "FACTURA ELECTR\xC3\x93NICA", TIPO_PEDIDO},
        CasoTipo{"RemisionConEspacios", "Remision \n  #0042", TIPO_FACTURA},
        CasoTipo{"RemisionSinAlmohadilla", "REMISION 42", TIPO_PEDIDO},
        CasoTipo{"PrefacturaPorNombre", "<div id=\"company_name\">Caf\xC3\xA9</div> Subtotal", TIPO_PREFACTURA},
        CasoTipo{"PrefacturaPorNit", "<div id=\"company_nit\">900</div><td>Subtotal</td>", TIPO_PREFACTURA},
        CasoTipo{"PedidoNSoloBloqueaFactura",
                 "PEDIDO N 5 <b id=\"company_name\">X</b> Subtotal Caja: Forma de Pago:", TIPO_PREFACTURA},
        CasoTipo{"SubtotalMinusculasNoEsPrefactura", "<div id=\"company_name\">X</div> subtotal", TIPO_PEDIDO},
        CasoTipo{"IdConComillasSimplesNo", "<div id='company_name'>X</div> Subtotal", TIPO_PEDIDO},
        CasoTipo{"SinEmpresaNoEsPrefactura", "Subtotal 10.000", TIPO_PEDIDO},
        CasoTipo{"FacturaGanaAPrefactura", "id=\"company_name\" Subtotal FACTURA POS", TIPO_FACTURA}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(Tipo, PrefacturaTestIgnoresPedidoN) {
    const std::string html = "PEDIDO N 5 id=\"company_nit\" Subtotal";
    EXPECT_FALSE(es_factura_venta(html));
    EXPECT_TRUE(es_prefactura(html));
}

TEST(Tipo, SampleKitchenPagesArePedido) {
    for (const char* pagina : {"paginas/pedido_mesa.html", "paginas/pedido_heladeria.html"}) {
        EXPECT_EQ(tipo_de_recibo(prueba::leer_fixture(pagina)), TIPO_PEDIDO) << pagina;
    }
}

}  // namespace
}  // namespace koltra
