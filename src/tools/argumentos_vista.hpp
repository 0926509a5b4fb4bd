#pragma once

#include <charconv>
#include <string>

#include "preview/vista.hpp"

namespace koltra::herramienta {

// "--dots N": a whole number within the preview's limits.
inline bool leer_puntos(const std::string& texto, int& puntos) {
    int n = 0;
    const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (error != std::errc{} || fin != texto.data() + texto.size()) return false;
    if (n < PUNTOS_MINIMO || n > PUNTOS_MAXIMO) return false;
    puntos = n;
    return true;
}

}  // namespace koltra::herramienta
