// Kind detection on arbitrary pages.
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "render/tipo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    const std::string_view pagina = fuzz::como_texto(datos, tamano);
    // Both tests run on their own, so a page may satisfy both; the expected kind below then puts
    // factura first, prefactura second and pedido last.
    const bool factura = es_factura_venta(pagina);
    const bool prefactura = es_prefactura(pagina);
    const std::string_view tipo = tipo_de_recibo(pagina);
    fuzz::exigir(tipo == (factura ? TIPO_FACTURA : prefactura ? TIPO_PREFACTURA : TIPO_PEDIDO),
                 "tipo_de_recibo no sigue el orden de las pruebas");
    // This text anywhere in the page rules out factura, whatever else the page holds.
    if (pagina.find("PEDIDO N") != std::string_view::npos) {
        fuzz::exigir(!factura, "una pagina con PEDIDO N es factura");
    }
    return 0;
}
