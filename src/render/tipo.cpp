/*
 * Sorts pages by fixed texts found in their HTML, testing for an invoice, then a pre-invoice, and
 * otherwise settling on an order.
 */
#include "render/tipo.hpp"

#include "platform/regex.hpp"

namespace koltra {

bool es_factura_venta(std::string_view html) {
    static const Patron pedido("PEDIDO N");
    static const Patron caja("Caja:", IGNORAR_CASO);
    static const Patron forma_pago("Forma de Pago:", IGNORAR_CASO);
    static const Patron documento(R"(DOCUMENTO EQUIVALENTE|FACTURA ELECTRONICA|FACTURA POS|REMISION\s*#)",
                                  IGNORAR_CASO);
    // This veto comes first: an order page that also shows "Caja:" and "Forma de Pago:" must not
    // count as an invoice.
    if (pedido.encuentra(html)) return false;
    if (caja.encuentra(html) && forma_pago.encuentra(html)) return true;
    return documento.encuentra(html);
}

bool es_prefactura(std::string_view html) {
    static const Patron empresa(R"(id="company_nit"|id="company_name")");
    static const Patron subtotal("Subtotal");
    // Both are required: company details without a subtotal stay an order.
    return empresa.encuentra(html) && subtotal.encuentra(html);
}

std::string_view tipo_de_recibo(std::string_view html) {
    if (es_factura_venta(html)) return TIPO_FACTURA;
    if (es_prefactura(html)) return TIPO_PREFACTURA;
    return TIPO_PEDIDO;
}

}  // namespace koltra
