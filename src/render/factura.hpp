#pragma once

#include <string>
#include <string_view>

#include "render/escpos.hpp"
#include "render/imagenes.hpp"

namespace koltra {

// Sales invoice, with the logo and QR from `imagenes`. Never fails on
// content, at any line width from 1.
Bytes factura_a_escpos(std::string_view html, int ancho, const std::string& servidor_url,
                       const std::string& empresa, std::string_view logo_hash,
                       FuenteImagenes& imagenes);

// One invoice table row: reference (7, cut), name (ancho - 22, at least 1,
// cut), quantity (4) and amount (8) right-aligned and never cut.
Bytes fila(std::string_view ref, std::string_view nom, std::string_view cant,
           std::string_view precio, int ancho = ANCHO_POR_DEFECTO);

}  // namespace koltra
