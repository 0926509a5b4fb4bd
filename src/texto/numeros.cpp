/*
 * Reads whole numbers from text: both readers trim white space, take an optional sign, let one
 * shared helper consume digits, and accept only if nothing is left over.
 */
#include "texto/numeros.hpp"

#include <limits>

#include "texto/texto.hpp"

namespace koltra {

namespace {

constexpr long long MAXIMO = std::numeric_limits<long long>::max();

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// The number the digits at `i` spell, saturating, with `i` moved past them;
// none when there are no digits there.
std::optional<long long> digitos(std::string_view t, std::size_t& i) {
    const std::size_t inicio = i;
    long long valor = 0;
    for (; i < t.size() && es_digito(t[i]); ++i) {
        const int d = t[i] - '0';
        // The test runs before multiplying, so nothing overflows: at 922337203685477580 a 7 still
        // fits exactly, while an 8 gives the maximum, which further digits keep.
        valor = valor > (MAXIMO - d) / 10 ? MAXIMO : valor * 10 + d;
    }
    if (i == inicio) return std::nullopt;
    return valor;
}

}  // namespace

std::optional<long long> leer_entero(std::string_view texto, bool con_signo) {
    const std::string_view t = recortar_vista(texto);
    std::size_t i = 0;
    bool negativo = false;
    if (con_signo && i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    const auto valor = digitos(t, i);
    if (!valor || i != t.size()) return std::nullopt;
    // Negating cannot overflow, because the value never exceeds the maximum; the lowest result is
    // therefore minus that maximum.
    return negativo ? -*valor : *valor;
}

std::optional<long long> leer_entero_truncado(std::string_view texto) {
    const std::string_view t = recortar_vista(texto);
    std::size_t i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    const auto entero = digitos(t, i);
    const long long valor = entero.value_or(0);
    bool alguno = entero.has_value();
    if (i < t.size() && t[i] == '.') {
        ++i;
        // The digits are read first so `i` moves even when a whole part exists; "5." gives 5, "."
        // gives none.
        alguno = digitos(t, i).has_value() || alguno;
    }
    if (!alguno || i != t.size()) return std::nullopt;
    return negativo ? -valor : valor;
}

}  // namespace koltra
