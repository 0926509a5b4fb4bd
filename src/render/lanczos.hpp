#pragma once

#include <cstdint>
#include <vector>

namespace koltra {

// 8-bit grey image, rows top to bottom.
struct ImagenGris {
    int ancho = 0;
    int alto = 0;
    std::vector<std::uint8_t> pixeles;

    std::uint8_t en(int x, int y) const {
        return pixeles[static_cast<std::size_t>(y) * static_cast<std::size_t>(ancho) +
                       static_cast<std::size_t>(x)];
    }
};

// Three-lobe Lanczos scaling, separable: the horizontal pass first into an
// 8-bit intermediate, then the vertical one, with 22-bit fixed-point
// weights. A pass whose size does not change is skipped. It follows the
// usual imaging-library algorithm so that logos come out with the same grey
// values as elsewhere. Sizes must be positive.
ImagenGris redimensionar_lanczos(const ImagenGris& origen, int ancho, int alto);

}  // namespace koltra
