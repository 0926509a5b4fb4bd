#pragma once

#include <string>
#include <string_view>

#include "render/escpos.hpp"
#include "render/imagenes.hpp"

namespace koltra {

// Pre-invoice (the bill before payment), with the logo from `imagenes`.
// Never fails on content.
Bytes prefactura_a_escpos(std::string_view html, int ancho, const std::string& servidor_url,
                          const std::string& empresa, std::string_view logo_hash,
                          FuenteImagenes& imagenes);

// One table row of the pre-invoice: two-space margin, the name cut and padded
// to the room left by quantity and price, which end at the right edge.
Bytes fila_tabla(std::string_view nom, std::string_view cant, std::string_view precio,
                 int ancho = ANCHO_POR_DEFECTO);

}  // namespace koltra
