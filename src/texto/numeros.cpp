#include "texto/numeros.hpp"

#include <limits>

#include "texto/texto.hpp"

namespace koltra {

namespace {

constexpr long long MAXIMO = std::numeric_limits<long long>::max();

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `i`, saturating; false when there are none.
bool digitos(std::string_view t, std::size_t& i, long long& valor) {
    const std::size_t inicio = i;
    for (; i < t.size() && es_digito(t[i]); ++i) {
        const int d = t[i] - '0';
        valor = valor > (MAXIMO - d) / 10 ? MAXIMO : valor * 10 + d;
    }
    return i > inicio;
}

}  // namespace

std::optional<long long> leer_entero(std::string_view texto, bool con_signo) {
    const std::string_view t = recortar_vista(texto);
    std::size_t i = 0;
    bool negativo = false;
    if (con_signo && i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    long long valor = 0;
    if (!digitos(t, i, valor) || i != t.size()) return std::nullopt;
    return negativo ? -valor : valor;
}

std::optional<long long> leer_entero_truncado(std::string_view texto) {
    const std::string_view t = recortar_vista(texto);
    std::size_t i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    long long valor = 0;
    bool alguno = digitos(t, i, valor);
    if (i < t.size() && t[i] == '.') {
        long long fraccion = 0;
        ++i;
        alguno = digitos(t, i, fraccion) || alguno;
    }
    if (!alguno || i != t.size()) return std::nullopt;
    return negativo ? -valor : valor;
}

}  // namespace koltra
