#pragma once

#include <string>
#include <string_view>

#include "render/escpos.hpp"
#include "render/imagenes.hpp"

namespace koltra {

// Sales invoice. Never fails on content, at any line width from 1.
Bytes factura_a_escpos(std::string_view html, int ancho = ANCHO_POR_DEFECTO,
                       const std::string& servidor_url = {}, const std::string& empresa = {},
                       std::string_view logo_hash = {},
                       FuenteImagenes& imagenes = imagenes_de_red());

}  // namespace koltra
