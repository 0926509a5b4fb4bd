#pragma once

#include <string_view>

#include "render/escpos.hpp"

namespace koltra {

// Kitchen order ticket. Never fails on content; always ends with the footer.
Bytes html_a_escpos(std::string_view html, int ancho = ANCHO_POR_DEFECTO);

}  // namespace koltra
