#include "platform/unicode.hpp"

#include <utf8proc.h>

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
    utf8proc_uint8_t* salida = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(texto.data()),
                     static_cast<utf8proc_ssize_t>(texto.size()), &salida,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, Liberar> guardia(salida);
    if (n < 0) throw Error(utf8proc_errmsg(n));
    return std::string(reinterpret_cast<const char*>(salida), static_cast<std::size_t>(n));
}

}  // namespace koltra
