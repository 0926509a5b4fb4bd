#pragma once

#include <string_view>

namespace koltra {

// Kind labels, as they appear in the activity log.
inline constexpr std::string_view TIPO_FACTURA = "Factura";
inline constexpr std::string_view TIPO_PREFACTURA = "Prefactura";
inline constexpr std::string_view TIPO_PEDIDO = "Pedido";

bool es_factura_venta(std::string_view html);
bool es_prefactura(std::string_view html);

// "Factura", "Prefactura" or "Pedido": the invoice test runs first.
std::string_view tipo_de_recibo(std::string_view html);

}  // namespace koltra
