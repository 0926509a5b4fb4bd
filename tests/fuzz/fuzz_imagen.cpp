// Image decoding and the raster encoder on arbitrary file bytes; the first
// byte chooses the line width (and so the 384 or 576 dot target).
#include <cstddef>
#include <cstdint>
#include <exception>

#include "comun.hpp"
#include "platform/imagen.hpp"
#include "render/raster.hpp"

// The line width drawn from the first byte only matters to the raster half; the header reader and
// decoder see just the remaining bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    const auto [ancho, archivo] = fuzz::ancho_y_pagina(datos, tamano);
    (void)leer_cabecera_imagen(archivo);
    // Passing this check does not promise a full decode, so an exception is an accepted outcome; a
    // decode that returns must hold exactly four bytes per pixel.
    if (es_imagen_decodificable(archivo)) {
        try {
            const ImagenRgba img = decodificar_rgba(archivo);
            fuzz::exigir(img.pixeles.size() ==
                             static_cast<std::size_t>(img.ancho) * static_cast<std::size_t>(img.alto) * 4,
                         "pixeles de tamano indebido");
        } catch (const std::exception&) {
        }
    }
    // Conversion errors would flood libFuzzer's output.
    const Bytes raster = logo_a_escpos(Bytes(archivo), ancho, sin_diagnosticos());
    if (!raster.empty()) {
        fuzz::exigir(raster.rfind(CMD_CENTER, 0) == 0, "raster sin centrar");
        // The explicit length 4 makes the comparison include the NUL mode byte.
        fuzz::exigir(raster.size() >= 11 && raster.compare(3, 4, "\x1dv0\x00", 4) == 0,
                     "raster sin GS v 0");
        // Sizes are stored low byte first; the unsigned casts stop bytes above 127 from turning
        // negative.
        const std::size_t xl = static_cast<unsigned char>(raster[7]) +
                               256u * static_cast<unsigned char>(raster[8]);
        const std::size_t yl = static_cast<unsigned char>(raster[9]) +
                               256u * static_cast<unsigned char>(raster[10]);
        // Bytes per row: 48 * 8 = 384 dots, 72 * 8 = 576.
        fuzz::exigir(xl == 48 || xl == 72, "ancho de raster inesperado");
        // 11 bytes of prefix, the dots, and one closing byte: 48 bytes by 10 rows gives 492.
        fuzz::exigir(raster.size() == 11 + xl * yl + 1, "raster de largo indebido");
    }
    return 0;
}
