#pragma once

#include "platform/imagen.hpp"

namespace koltra {

// Three-lobe Lanczos scaling, separable: the horizontal pass first into an
// 8-bit intermediate, then the vertical one, with 22-bit fixed-point
// weights. A pass whose size does not change is skipped. It follows the
// usual imaging-library algorithm so that logos come out with the same grey
// values as elsewhere. Sizes must be positive.
ImagenGris redimensionar_lanczos(const ImagenGris& origen, int ancho, int alto);

}  // namespace koltra
