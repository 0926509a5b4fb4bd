/*
 * Handles text as UTF-8 bytes but counts, cuts and pads it by code point, with one decoder behind
 * the counting, casing and scanning. A byte that does not decode counts as one character of length
 * one, so the loops keep moving and damaged input passes through unless replacement is asked for.
 * Splitting and replacing work on byte positions, and the scans for validity and composition skip
 * ASCII in blocks before decoding.
 */
#include "texto/texto.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/error.hpp"
#include "platform/unicode.hpp"

namespace koltra {

// `pos` must be inside `s`. Failure returns -1 as a char32_t and leaves `largo_cp` at 1, so
// callers can step over the bad byte. For "ñ", bytes C3 B1, the lead gives 3 and the next byte
// makes (3 << 6) | 0x31 = 0xF1.
char32_t decodificar(std::string_view s, std::size_t pos, std::size_t& largo_cp) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    largo_cp = 1;
    if (b0 < 0x80) return b0;
    std::size_t n = 0;
    char32_t cp = 0;
    char32_t minimo = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, minimo = 0x10000;
    } else {
        return static_cast<char32_t>(-1);
    }
    if (pos + n > s.size()) return static_cast<char32_t>(-1);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return static_cast<char32_t>(-1);
        cp = (cp << 6) | (b & 0x3F);
    }
    // `minimo` rejects overlong forms, such as C0 80 for zero; surrogates and values above
    // 0x10FFFF are not characters either.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return static_cast<char32_t>(-1);
    }
    largo_cp = n;
    return cp;
}

// The caller passes a valid code point, as no range is checked here. 0xE9 takes two bytes: 0xC0 |
// 3 = C3 and 0x80 | 0x29 = A9.
void anadir_utf8(std::string& d, char32_t cp) {
    if (cp < 0x80) {
        d.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        d.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        d.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        d.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t largo(std::string_view s) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < s.size(); ++total) {
        std::size_t n = 1;
        decodificar(s, i, n);
        i += n;
    }
    return total;
}

// Byte offset after `cuantos` characters, or the size when `s` has fewer. In "añb", 2 gives 3
// because "ñ" takes two bytes.
std::size_t desplazamiento(std::string_view s, std::size_t cuantos) {
    std::size_t i = 0;
    for (; i < s.size() && cuantos > 0; --cuantos) {
        std::size_t n = 1;
        decodificar(s, i, n);
        i += n;
    }
    return i;
}

std::string cortar(std::string_view s, std::size_t n) { return std::string(s.substr(0, desplazamiento(s, n))); }

std::string resto(std::string_view s, std::size_t n) { return std::string(s.substr(desplazamiento(s, n))); }

std::vector<std::string> trozos(std::string_view s, std::size_t n) {
    std::vector<std::string> piezas;
    // A zero size would never shorten `s`, and the loop below would not end.
    if (n == 0) return piezas;
    while (!s.empty()) {
        const std::size_t corte = desplazamiento(s, n);
        piezas.emplace_back(s.substr(0, corte));
        s.remove_prefix(corte);
    }
    return piezas;
}

std::string rellenar_derecha(std::string_view s, std::size_t n) {
    std::string r(s);
    const std::size_t l = largo(s);
    // A text already this long is returned whole, not cut, and the test keeps the unsigned
    // subtraction from wrapping.
    if (l < n) r.append(n - l, ' ');
    return r;
}

std::string rellenar_izquierda(std::string_view s, std::size_t n) {
    const std::size_t l = largo(s);
    std::string r;
    if (l < n) r.assign(n - l, ' ');
    r.append(s);
    return r;
}

bool es_espacio(char32_t c) {
    // The decoder's failure value lies outside these ranges, so an invalid byte stops the trim at
    // the start of a text.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

std::size_t inicio_sin_espacio(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (!es_espacio(c)) break;
            ++i;
            continue;
        }
        std::size_t n = 1;
        if (!es_espacio(decodificar(s, i, n))) break;
        i += n;
    }
    return i;
}

// Byte length of the white-space character that ends s[0, fin), or 0. Read
// backwards: a lead byte is never a continuation byte, so a valid sequence
// found at the end is the character a forward decoding would find there.
std::size_t espacio_al_final(std::string_view s, std::size_t fin) {
    // Counts back from `fin`: 1 is the last byte. Each use needs `fin` to be at least that large,
    // hence the checks against 2 and 3 below.
    const auto byte = [&](std::size_t atras) { return static_cast<unsigned char>(s[fin - atras]); };
    const unsigned char c = byte(1);
    if (c < 0x80) return es_espacio(c) ? 1 : 0;
    if ((c & 0xC0) != 0x80 || fin < 2) return 0;
    // U+0085 and U+00A0 are the two-byte spaces, and both start with C2.
    if (byte(2) == 0xC2) return (c == 0x85 || c == 0xA0) ? 2 : 0;
    if (fin < 3 || (byte(2) & 0xC0) != 0x80 || (byte(3) & 0xF0) != 0xE0) return 0;
    // E3 80 80 gives (3 << 12) | 0 | 0 = U+3000, a space three bytes long.
    const char32_t cp = (static_cast<char32_t>(byte(3) & 0x0F) << 12) |
                        (static_cast<char32_t>(byte(2) & 0x3F) << 6) | (c & 0x3F);
    return es_espacio(cp) ? 3 : 0;
}

std::size_t fin_sin_espacio(std::string_view s) {
    std::size_t fin = s.size();
    while (fin > 0) {
        const std::size_t n = espacio_al_final(s, fin);
        if (n == 0) break;
        fin -= n;
    }
    return fin;
}

}  // namespace

std::string_view recortar_vista(std::string_view s) {
    // Trimming the front first leaves an all-space text empty, so the second scan has nothing to
    // do. The result points into the caller's text and must not outlive it.
    s.remove_prefix(inicio_sin_espacio(s));
    return s.substr(0, fin_sin_espacio(s));
}

std::string recortar(std::string_view s) { return std::string(recortar_vista(s)); }

std::string recortar_final(std::string_view s) { return std::string(s.substr(0, fin_sin_espacio(s))); }

std::vector<std::string> dividir(std::string_view s, std::string_view sep) {
    std::vector<std::string> piezas;
    // An empty separator would match at `desde` forever without advancing.
    if (sep.empty()) return {std::string(s)};
    std::size_t desde = 0;
    while (true) {
        const std::size_t p = s.find(sep, desde);
        if (p == std::string_view::npos) {
            // The last piece is added even when empty: "a,,b," gives "a", "", "b" and "", and an
            // empty text gives one empty piece.
            piezas.emplace_back(s.substr(desde));
            return piezas;
        }
        piezas.emplace_back(s.substr(desde, p - desde));
        desde = p + sep.size();
    }
}

std::string reemplazar(std::string_view s, std::string_view buscado, std::string_view nuevo) {
    if (buscado.empty()) return std::string(s);
    std::string r;
    r.reserve(s.size());
    std::size_t desde = 0;
    while (true) {
        const std::size_t p = s.find(buscado, desde);
        if (p == std::string_view::npos) break;
        r.append(s.substr(desde, p - desde));
        r.append(nuevo);
        // The search resumes after the match in `s`, so inserted text is never searched again:
        // replacing "aa" by "a" in "aaaa" gives "aa".
        desde = p + buscado.size();
    }
    r.append(s.substr(desde));
    return r;
}

std::string a_mayusculas(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        char32_t c = decodificar(s, i, n);
        if (c == static_cast<char32_t>(-1)) {
            r.push_back(s[i]);
        } else {
            if (c >= 'a' && c <= 'z') {
                c -= 0x20;
            } else if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
                // Latin-1 lower case lies 0x20 above upper case: é, 0xE9, becomes 0xC9. 0xF7 is
                // the division sign, and ß, 0xDF, falls below the range and stays.
                c -= 0x20;
            } else if (c == 0xFF) {
                c = 0x178;
            } else if (c == 0x131) {  // dotless i
                c = 'I';
            } else if (c == 0x17F) {  // long s
                c = 'S';
            }
            anadir_utf8(r, c);
        }
        i += n;
    }
    return r;
}

std::string en_una_linea(std::string texto) {
    // Each line break byte becomes a space, so "\r\n" leaves two and the length is kept.
    std::replace(texto.begin(), texto.end(), '\n', ' ');
    std::replace(texto.begin(), texto.end(), '\r', ' ');
    return texto;
}

std::size_t primer_byte_invalido(std::string_view s) {
    // Pages and fetch bodies are mostly ASCII: skipped eight bytes at a time.
    constexpr std::uint64_t BITS_ALTOS = 0x8080808080808080ULL;
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint64_t bloque = 0;
        if (i + sizeof bloque <= s.size()) {
            // memcpy reads eight bytes at any alignment. A zero result under the mask means no
            // byte has its top bit set, whatever the byte order.
            std::memcpy(&bloque, s.data() + i, sizeof bloque);
            if ((bloque & BITS_ALTOS) == 0) {
                i += sizeof bloque;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 1;
        if (decodificar(s, i, n) == static_cast<char32_t>(-1)) return i;
        i += n;
    }
    return std::string_view::npos;
}

std::string utf8_valido(std::string_view s) {
    // Valid stretches are found by the fast scan and copied whole.
    std::size_t i = primer_byte_invalido(s);
    if (i == std::string_view::npos) return std::string(s);
    std::string r;
    r.reserve(s.size());
    std::size_t copiado = 0;
    while (i != std::string_view::npos) {
        std::size_t n = 1;
        decodificar(s, i, n);  // how many bytes the bad sequence spans
        // Each bad byte gets its own U+FFFD, as the decoder reports length one on failure: "a",
        // FF, "b" becomes "a", U+FFFD, "b".
        r.append(s.substr(copiado, i - copiado));
        anadir_utf8(r, 0xFFFD);
        copiado = i + n;
        const std::size_t siguiente = primer_byte_invalido(s.substr(copiado));
        // The scan's position is relative to the rest, so `copiado` is added back; npos is passed
        // on as it is because adding would wrap.
        i = siguiente == std::string_view::npos ? siguiente : copiado + siguiente;
    }
    r.append(s.substr(copiado));
    return r;
}

bool es_compuesto(std::string_view s) {
    // Pages are mostly ASCII, which is skipped eight bytes at a time.
    constexpr std::uint64_t BITS_ALTOS = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < s.size();) {
        if (i + 8 <= s.size()) {
            std::uint64_t bloque = 0;
            std::memcpy(&bloque, s.data() + i, sizeof bloque);
            if ((bloque & BITS_ALTOS) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 1;
        const char32_t c = decodificar(s, i, n);
        if (c != static_cast<char32_t>(-1) && !estable_en_nfc(c)) return false;
        i += n;
    }
    return true;
}

std::string componer(std::string_view s) {
    if (es_compuesto(s)) return std::string(s);
    // NFC never reaches across a stable character or an invalid byte, so
    // only the stretches around the others go through the library: from the
    // character before the first of them (it may be the base letter) up to
    // the next stable one.
    std::string r;
    r.reserve(s.size());
    std::size_t copiado = 0;        // s[0, copiado) is in r
    std::size_t ultimo_limite = 0;  // start of the last stable character, or past a bad byte
    const auto caracter = [&](std::size_t pos, std::size_t& n) {
        n = 1;
        const auto b = static_cast<unsigned char>(s[pos]);
        return b < 0x80 ? static_cast<char32_t>(b) : decodificar(s, pos, n);
    };
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = 1;
        const char32_t c = caracter(i, n);
        if (c == static_cast<char32_t>(-1)) {
            ultimo_limite = i + n;
            i += n;
            continue;
        }
        if (estable_en_nfc(c)) {
            ultimo_limite = i;
            i += n;
            continue;
        }
        // A stretch that composition may change: [desde, hasta).
        const std::size_t desde = std::max(ultimo_limite, copiado);
        // `desde` takes the base letter along, and its max keeps bytes already in `r` from being
        // added twice. With "xe" and U+0301, if only the accent is unstable, the stretch is [1,
        // 4): "e" plus the two accent bytes.
        std::size_t hasta = i + n;
        while (hasta < s.size()) {
            std::size_t m = 1;
            const char32_t d = caracter(hasta, m);
            if (d == static_cast<char32_t>(-1) || estable_en_nfc(d)) break;
            hasta += m;
        }
        r.append(s.substr(copiado, desde - copiado));
        const std::string_view tramo = s.substr(desde, hasta - desde);
        try {
            r += a_nfc(tramo);
        } catch (const Error&) {
            // Uncomposed text still prints, only the accents may show as "?".
            r += tramo;
        }
        copiado = hasta;
        i = hasta;
    }
    r.append(s.substr(copiado));
    return r;
}

// The result views `s` when nothing needs composing, otherwise `guardado`, which is overwritten;
// the caller must keep the one it views alive and unchanged while using it.
std::string_view componer_vista(std::string_view s, std::string& guardado) {
    if (es_compuesto(s)) return s;
    guardado = componer(s);
    return guardado;
}

}  // namespace koltra
