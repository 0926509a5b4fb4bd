/*
 * Checks Unicode composition to NFC at three levels: whole valid strings, the per-character test
 * for being stable, and the calls that accept text with invalid bytes. The stable test is tried on
 * every code point, and composing by stretches is compared with a plain reference on pseudo-random
 * strings. Together they guard the shortcut of leaving text alone when it is already composed.
 */
#include "platform/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "texto/texto.hpp"

namespace koltra {
namespace {

std::string utf8(char32_t c) {
    std::string s;
    anadir_utf8(s, c);
    return s;
}

// In the reordering row the dot below sorts before the acute and joins the a; no single character
// holds both marks, so the acute stays separate. The row with a NUL gives explicit lengths,
// because a bare literal would stop at the NUL.
TEST(Unicode, ComponeAFormaCanonica) {
    struct Caso {
        const char* nombre;
        std::string entrada, salida;
    } casos[] = {
        {"AgudoCombinado", "Cafe\xCC\x81", "Caf\xC3\xA9"},
        {"TildeMayuscula", "N\xCC\x83", "\xC3\x91"},
        {"MarcasReordenadas", "a\xCC\x81\xCC\xA3", "\xE1\xBA\xA1\xCC\x81"},  // dot below first, then acute
        {"SingularAngstrom", "\xE2\x84\xAB", "\xC3\x85"},
        {"CompatibilidadNoSeToca", "\xEF\xAC\x81 \xE2\x80\xA6", "\xEF\xAC\x81 \xE2\x80\xA6"},  // ligature fi, ellipsis
        {"HangulPorRegla", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},
        {"ConNul", std::string("a\0e\xCC\x81", 5), std::string("a\0\xC3\xA9", 4)},
    };
    for (const auto& c : casos) EXPECT_EQ(a_nfc(c.entrada), c.salida) << c.nombre;
}

// Every character called stable is left alone by NFC, alone and after the
// characters most likely to combine with what follows them.
TEST(Unicode, EstableEsDeVerdadEstable) {
    const std::string antes[] = {"e", "\xE1\x84\x80", "\xEA\xB0\x80", "\xE0\xAD\x87"};  // e, jamo, syllable, oriya e
    int estables = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (!estable_en_nfc(c)) continue;
        ++estables;
        const std::string s = utf8(c);
        ASSERT_EQ(a_nfc(s), s) << std::hex << static_cast<unsigned>(c);
        // Testing a character alone is not enough: U+0301 by itself is unchanged by NFC, but after
        // "e" it becomes part of é.
        for (const auto& a : antes) ASSERT_EQ(a_nfc(a + s), a + s) << std::hex << static_cast<unsigned>(c);
    }
    // Keeps the loop from passing emptily if the predicate refused nearly everything.
    EXPECT_GT(estables, 200'000);
    // Some of these combine with what precedes them; U+212B and U+2000 are replaced by another
    // character even when alone.
    for (char32_t c : {0x301u, 0x303u, 0x308u, 0x1161u, 0x11A8u, 0xB3Eu, 0x212Bu, 0x2000u}) {
        EXPECT_FALSE(estable_en_nfc(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : {0x2013u, 0x2014u, 0x2019u, 0x201Cu, 0x2022u, 0x2212u, 0x20ACu}) {
        EXPECT_TRUE(estable_en_nfc(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Unicode, ComponerRespetaBytesInvalidos) {
    struct Caso {
        const char* nombre;
        std::string entrada, salida;
        bool compuesto;
    } casos[] = {
        {"Ascii", "Sopa del dia\n", "Sopa del dia\n", true},
        {"Latin1YaCompuesto", "Jalape\xC3\xB1o \xC2\xBF", "Jalape\xC3\xB1o \xC2\xBF", true},
        {"PuntuacionYaCompuesta", "\xE2\x80\x9C" "a\xE2\x80\x9D \xE2\x80\x94", "\xE2\x80\x9C" "a\xE2\x80\x9D \xE2\x80\x94", true},
        {"Descompuesto", "pin\xCC\x83" "a", "pi\xC3\xB1" "a", false},
        {"InvalidoEntreTramos", "e\xCC\x81\xFF" "e\xCC\x81", "\xC3\xA9\xFF\xC3\xA9", false},
        {"MarcaTrasInvalidoQueda", "\xFF\xCC\x81", "\xFF\xCC\x81", false},
        {"SoloInvalido", "\xC3", "\xC3", true},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(componer(c.entrada), c.salida) << c.nombre;
        // False does not always mean the text would change: a mark after a bad byte stays as it
        // is, yet is reported as not composed.
        EXPECT_EQ(es_compuesto(c.entrada), c.compuesto) << c.nombre;
        // Must outlive the view, which may point into it when the text had to change.
        std::string guardado;
        const std::string_view v = componer_vista(c.entrada, guardado);
        EXPECT_EQ(v, c.salida) << c.nombre;
        // No copy when nothing changes.
        if (c.compuesto) {
            EXPECT_EQ(v.data(), c.entrada.data()) << c.nombre;
        }
        // A bad byte counts as one character before and after.
        EXPECT_LE(largo(c.salida), largo(c.entrada)) << c.nombre;
    }
}

// Composing stretch by stretch gives what composing each valid run whole gives.
TEST(Unicode, ComponerPorTramosIgualQueEntero) {
    // No piece starts with a continuation byte, so the lone \xC3 stays invalid whatever follows
    // it.
    const std::string piezas[] = {"e", "a", "n", "O", " ", "<td>", "\xCC\x81", "\xCC\x83", "\xCC\xA3", "\xCC\x88",
                                  "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xEA\xB0\x80", "\xE2\x84\xAB",
                                  "\xE0\xAD\x87", "\xE0\xAC\xBE", "\xC3\xB1", "\xE2\x80\x94", "\xCE\xB1", "\xFF", "\xC3"};
    // A fixed seed gives the same strings on every run, so a failure can be repeated.
    std::uint32_t azar = 12345;
    const auto siguiente = [&] {
        azar = azar * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat quickly, so they are shifted out before
        // the remainder is taken.
        return (azar >> 8) % std::size(piezas);
    };
    for (int k = 0; k < 3000; ++k) {
        std::string s;
        // Usually 1 to 12 pieces; every tenth string has up to 1 + 11 * 20 = 221, to get long
        // runs.
        const int n = 1 + static_cast<int>(siguiente() % 12) * (k % 10 == 0 ? 20 : 1);
        for (int j = 0; j < n; ++j) s += piezas[siguiente()];
        // Reference: every run of valid UTF-8 composed as a whole.
        std::string esperado, run;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t m = 1;
            if (decodificar(s, i, m) == static_cast<char32_t>(-1)) {
                // A bad byte closes the run: what was gathered is composed, then the byte is
                // copied as it is, so nothing combines across it.
                esperado += a_nfc(run) + s[i];
                run.clear();
            } else {
                run += s.substr(i, m);
            }
            i += m;
        }
        // The last run has no bad byte after it to flush it.
        esperado += a_nfc(run);
        ASSERT_EQ(componer(s), esperado) << s;
    }
}

}  // namespace
}  // namespace koltra
