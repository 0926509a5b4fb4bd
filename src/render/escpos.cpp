#include "render/escpos.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/regex.hpp"
#include "platform/unicode.hpp"
#include "texto/texto.hpp"

#ifndef KOLTRA_SITIO_WEB
#define KOLTRA_SITIO_WEB "www.koltra.app"
#endif

namespace koltra {

const std::string_view SITIO_WEB = KOLTRA_SITIO_WEB;

namespace {

// Code points of CP850 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> CP850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Reverse lookup for the Latin-1 range, where almost all receipt text lives
// (0 where CP850 has no byte for the character).
constexpr std::array<unsigned char, 256> INVERSA_LATIN1 = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t i = 0; i < CP850.size(); ++i) {
        if (CP850[i] < 0x100) t[CP850[i]] = static_cast<unsigned char>(0x80 + i);
    }
    return t;
}();

// Punctuation pasted from word processors and web pages, one character for
// one, so no width changes.
char32_t puntuacion_cp850(char32_t cp) {
    switch (cp) {
        case 0x2018: case 0x2019: case 0x201A: case 0x2032:
            return '\'';
        case 0x201C: case 0x201D: case 0x201E: case 0x2033:
            return '"';
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212:
            return '-';
        case 0x2022:
            return 0x00B7;  // middle dot, CP850 0xFA
        case 0x2026:
            return '.';
        default:
            return cp;
    }
}

char byte_cp850(char32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    if (cp >= 0x2010 && cp <= 0x2212) cp = puntuacion_cp850(cp);
    if (cp < 0x100) {
        if (cp < 0x80) return static_cast<char>(cp);
        const unsigned char b = INVERSA_LATIN1[cp];
        return b ? static_cast<char>(b) : '?';
    }
    for (std::size_t i = 0; i < CP850.size(); ++i) {
        if (CP850[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

Bytes repetir(char c, int ancho) {
    Bytes r(ancho > 0 ? static_cast<std::size_t>(ancho) : 0, c);
    r.push_back('\n');
    return r;
}

int caracteres_de_mm(long long mm) {
    if (mm <= 58) return 32;
    if (mm <= 80) return 46;
    return 56;
}

}  // namespace

Bytes SEP(int ancho) { return repetir('-', ancho); }
Bytes DOTS(int ancho) { return repetir('.', ancho); }

Bytes pie() {
    Bytes r = "Impreso por | ";
    r.append(SITIO_WEB);
    r.append("\n\n\n");
    r.append(CMD_CUT);
    return r;
}

namespace {

// Appends the bytes of `texto`; with `vigilar`, stops and leaves `r` as it
// was at the first character that composition could change, returning false.
bool codificar(Bytes& r, std::string_view texto, bool vigilar) {
    // One byte out per character or bad byte in, so the input size bounds it.
    const std::size_t base = r.size();
    r.resize(base + texto.size());
    std::size_t o = base;
    for (std::size_t i = 0; i < texto.size();) {
        const auto b = static_cast<unsigned char>(texto[i]);
        if (b < 0x80) {
            r[o++] = static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t n = 1;
        const char32_t cp = decodificar(texto, i, n);
        if (cp == static_cast<char32_t>(-1)) {
            r[o++] = '?';
        } else if (vigilar && !estable_en_nfc(cp)) {
            r.resize(base);
            return false;
        } else {
            r[o++] = byte_cp850(cp);
        }
        i += n;
    }
    r.resize(o);
    return true;
}

}  // namespace

void anadir_enc(Bytes& r, std::string_view texto) {
    // Renderers hand in composed page text, so the tables are rarely needed.
    if (!codificar(r, texto, true)) codificar(r, componer(texto), false);
}

Bytes enc(std::string_view texto) {
    Bytes r;
    anadir_enc(r, texto);
    return r;
}

std::string limpiar(std::string_view texto) {
    static const Patron salto(R"(<br\s*/?>)", IGNORAR_CASO);
    static const Patron etiqueta("<.*?>");
    static const Patron espacios(" {2,}");
    // Most cells hold no tag, entity or double space: those steps are skipped.
    std::string t(texto);
    if (t.find('<') != std::string::npos) t = etiqueta.sustituir(salto.sustituir(t, "\n"), "");
    if (t.find("&nbsp;") != std::string::npos) t = reemplazar(t, "&nbsp;", " ");
    if (t.find("  ") != std::string::npos) t = espacios.sustituir(t, " ");
    return recortar(t);
}

int mm_a_caracteres(std::optional<long long> mm) { return mm ? caracteres_de_mm(*mm) : 46; }

}  // namespace koltra
