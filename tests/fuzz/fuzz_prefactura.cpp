// Prefactura renderer: an arbitrary page at a line width of 1 to 255, with the
// logo and QR from a fixed source (no network).
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "render/prefactura.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    return koltra::fuzz::probar_recibo_con_imagenes(
        [](auto&&... args) { return koltra::prefactura_a_escpos(args...); }, datos, tamano);
}
