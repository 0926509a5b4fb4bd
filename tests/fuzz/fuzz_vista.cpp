// The preview interpreter on arbitrary ESC/POS byte streams.
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "preview/vista.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    OpcionesVista opciones;
    opciones.puntos = tamano % 2 == 0 ? PUNTOS_80MM : PUNTOS_58MM;
    opciones.alto_maximo = 1200;  // keeps each run short; the cap itself is under test
    const Vista v = vista_previa(fuzz::como_texto(datos, tamano), opciones);
    (void)resumen_vista(v, tamano);
    return 0;
}
