#pragma once

// Fixed-width table columns for the pre-invoice and invoice rows. Widths
// count characters; ASCII text, the usual case, needs no decoding.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "texto/texto.hpp"

namespace koltra::columnas {

inline bool es_ascii(std::string_view texto) {
    for (const char c : texto) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

inline std::size_t caracteres(std::string_view texto) {
    return es_ascii(texto) ? texto.size() : largo(texto);
}

// `texto` cut to `n` characters and padded on the right to them.
inline void izquierda(std::string& linea, std::string_view texto, std::size_t n) {
    const std::size_t corte = es_ascii(texto) ? std::min(n, texto.size()) : desplazamiento(texto, n);
    const std::string_view cortado = texto.substr(0, corte);
    linea.append(cortado);
    const std::size_t l = caracteres(cortado);
    if (l < n) linea.append(n - l, ' ');
}

// `texto` padded on the left to `n` characters, never cut.
inline void derecha(std::string& linea, std::string_view texto, std::size_t n) {
    const std::size_t l = caracteres(texto);
    if (l < n) linea.append(n - l, ' ');
    linea.append(texto);
}

}  // namespace koltra::columnas
