#pragma once

#include <string>

#include "preview/vista.hpp"
#include "texto/numeros.hpp"

namespace koltra::herramienta {

// "--dots N": a whole number within the preview's limits.
inline bool leer_puntos(const std::string& texto, int& puntos) {
    const auto n = leer_entero(texto, false);
    if (!n || *n < PUNTOS_MINIMO || *n > PUNTOS_MAXIMO) return false;
    puntos = static_cast<int>(*n);
    return true;
}

}  // namespace koltra::herramienta
