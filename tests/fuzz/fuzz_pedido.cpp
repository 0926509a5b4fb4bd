// Kitchen ticket renderer: an arbitrary page at a line width of 1 to 255.
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "render/pedido.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    const auto [ancho, pagina] = fuzz::ancho_y_pagina(datos, tamano);
    const Bytes bytes = html_a_escpos(pagina, ancho);
    fuzz::exigir(bytes.rfind(CMD_INIT, 0) == 0, "el ticket no empieza con ESC @");
    fuzz::exigir_recibo_completo(bytes);
    return 0;
}
