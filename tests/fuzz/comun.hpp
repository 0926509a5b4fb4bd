#pragma once

// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace koltra::fuzz {

// A broken property is a finding: report it and abort so libFuzzer keeps the input.
inline void exigir(bool condicion, const char* que) {
    if (!condicion) {
        std::fprintf(stderr, "propiedad rota: %s\n", que);
        std::abort();
    }
}

inline std::string_view como_texto(const std::uint8_t* datos, std::size_t tamano) {
    return {reinterpret_cast<const char*>(datos), tamano};
}

// The first byte chooses a line width from 1 to 255; the rest is the page.
struct AnchoYPagina {
    int ancho = 42;
    std::string_view pagina;
};

inline AnchoYPagina ancho_y_pagina(const std::uint8_t* datos, std::size_t tamano) {
    AnchoYPagina r;
    if (tamano == 0) return r;
    r.ancho = datos[0] == 0 ? 1 : datos[0];
    r.pagina = como_texto(datos + 1, tamano - 1);
    return r;
}

}  // namespace koltra::fuzz
