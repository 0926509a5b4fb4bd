#pragma once

#include <string>

namespace koltra::demo {

// The demo shop's pages, as its POS server would put them in the queue.
// `fecha` is "YYYY-MM-DD", `hora` "HH:MM:SS".
std::string pagina_pedido_cocina(const std::string& fecha, const std::string& hora);
std::string pagina_pedido_heladeria(const std::string& fecha, const std::string& hora);
std::string pagina_prefactura(const std::string& fecha, const std::string& hora);
std::string pagina_factura(const std::string& fecha, const std::string& hora,
                           const std::string& url_qr);

// PNG files drawn in code: the shop's logo, and the invoice's QR code of
// `texto` (a real one: a phone reads it off the printed receipt). The logo's
// name is written with the preview's font (buscar_fuente).
std::string logo_png();
std::string qr_png(const std::string& texto);

}  // namespace koltra::demo
