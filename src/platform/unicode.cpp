#include "platform/unicode.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/error.hpp"

namespace koltra {

namespace {

struct Liberar {
    void operator()(utf8proc_uint8_t* p) const noexcept { std::free(p); }
};

}  // namespace

bool estable_en_nfc(char32_t cp) {
    // Nothing below the combining diacritics (U+0300) is changed by NFC or
    // composes with what comes before it; Latin-1 lives here.
    if (cp < 0x300) return true;
    // Hangul jamo and syllables compose by rule, not through the tables.
    if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0xAC00 && cp <= 0xD7A3)) return false;
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
    const bool descompone = p->decomp_seqindex != UINT16_MAX && p->decomp_type == 0;
    return p->combining_class == 0 && !descompone && p->comb_index == UINT16_MAX;
}

std::string a_nfc(std::string_view texto) {
    const auto* datos = reinterpret_cast<const utf8proc_uint8_t*>(texto.data());
    const auto largo = static_cast<utf8proc_ssize_t>(texto.size());
    const auto opciones = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    // Receipt text arrives in short stretches: those are composed on the
    // stack, without the library's allocations.
    std::array<utf8proc_int32_t, 64> cp;
    const auto capacidad = static_cast<utf8proc_ssize_t>(cp.size());
    utf8proc_ssize_t n = utf8proc_decompose(datos, largo, cp.data(), capacidad, opciones);
    if (n < 0) throw Error(utf8proc_errmsg(n));
    if (n <= capacidad) {
        n = utf8proc_normalize_utf32(cp.data(), n, opciones);
        if (n < 0) throw Error(utf8proc_errmsg(n));
        std::string r;
        r.reserve(texto.size());
        utf8proc_uint8_t b[4];
        for (utf8proc_ssize_t i = 0; i < n; ++i) {
            const auto bytes = static_cast<std::size_t>(utf8proc_encode_char(cp[i], b));
            r.append(reinterpret_cast<const char*>(b), bytes);
        }
        return r;
    }
    utf8proc_uint8_t* salida = nullptr;
    n = utf8proc_map(datos, largo, &salida, opciones);
    const std::unique_ptr<utf8proc_uint8_t, Liberar> guardia(salida);
    if (n < 0) throw Error(utf8proc_errmsg(n));
    return std::string(reinterpret_cast<const char*>(salida), static_cast<std::size_t>(n));
}

}  // namespace koltra
