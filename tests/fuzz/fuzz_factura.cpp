// Factura renderer: an arbitrary page at a line width of 1 to 255, with the
// logo and QR from a fixed source (no network).
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "render/factura.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    fuzz::silenciar_diagnosticos();
    const auto [ancho, pagina] = fuzz::ancho_y_pagina(datos, tamano);
    fuzz::FuenteFija imagenes;
    // Decoding and scaling the logo is slow and the same every time (fuzz_imagen
    // covers it): only now and then.
    imagenes.con_logo = tamano % 64 == 0;
    const Bytes bytes =
        factura_a_escpos(pagina, ancho, "http://127.0.0.1/tirillas/api_cola_impresion.php", "7",
                      tamano % 3 == 0 ? "" : "0123456789abcdef0123456789abcdef", imagenes);
    fuzz::exigir(bytes.find(CMD_INIT) != Bytes::npos, "sin ESC @");
    fuzz::exigir_recibo_completo(bytes);
    return 0;
}
