#pragma once

#include <string_view>

#include "render/escpos.hpp"

namespace koltra {

// Kitchen order ticket. Never fails on content; always ends with the footer.
Bytes html_a_escpos(std::string_view html, int ancho = ANCHO_POR_DEFECTO);

// How a page may be read by the item-row pattern. A page of valid UTF-8 whose
// characters beyond ASCII are all letters, punctuation or symbols that `\s`
// and `\d` never match gives the same rows read byte by byte (faster).
enum class LecturaPagina { BYTES, UNICODE, INVALIDA };
LecturaPagina lectura_de_pagina(std::string_view html);

}  // namespace koltra
