/*
 * Checks the text helpers on UTF-8 input, where a character may take several bytes and some bytes
 * may be invalid. Trimming runs as a parameterised suite with one named case per kind of white
 * space or broken sequence. Counting, padding, splitting and the repair of invalid bytes are
 * checked directly, the last one together with the scan that finds the first bad byte.
 */
#include "texto/texto.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/legible.hpp"

namespace koltra {
namespace {

struct CasoRecorte {
    const char* nombre;
    std::string texto;
    std::string ambos;
    std::string final;
};

// Makes a failing case show its name instead of a dump of its bytes.
void PrintTo(const CasoRecorte& c, std::ostream* os) { *os << c.nombre; }

class Recorte : public testing::TestWithParam<CasoRecorte> {};

TEST_P(Recorte, UnicodeWhiteSpace) {
    EXPECT_EQ(recortar(GetParam().texto), GetParam().ambos);
    EXPECT_EQ(recortar_final(GetParam().texto), GetParam().final);
}

// The broken cases fix where trimming stops. In "x C2 A0 A0" the last byte is a stray
// continuation, so the hard space before it is no longer at the end and everything stays. In "x E2
// C2 A0" the hard space goes and the cut-off E2 remains.
INSTANTIATE_TEST_SUITE_P(
    Textos, Recorte,
    testing::Values(
        CasoRecorte{"Ascii", " \t\n\v\f\r a b \r\n", "a b", " \t\n\v\f\r a b"},
        CasoRecorte{"CrlfDeLaPagina", "Mesa 4\r", "Mesa 4", "Mesa 4"},
        CasoRecorte{"EspacioDuro", "\xC2\xA0x\xC2\xA0", "x", "\xC2\xA0x"},
        CasoRecorte{"Ideografico", "\xE3\x80\x80x\xE3\x80\x80", "x", "\xE3\x80\x80x"},
        CasoRecorte{"EmYFinDeLinea", "\xE2\x80\x83\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", "x", "\xE2\x80\x83\xC2\x85x"},
        CasoRecorte{"EspacioEstrecho", "\xE2\x80\xAFx\xE2\x81\x9F", "x", "\xE2\x80\xAFx"},
        CasoRecorte{"AnchoCeroNoEsEspacio", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF",
                    "\xE2\x80\x8Bx\xEF\xBB\xBF"},
        CasoRecorte{"InteriorIntacto", "a \xC2\xA0\n b", "a \xC2\xA0\n b", "a \xC2\xA0\n b"},
        CasoRecorte{"SoloEspacios", " \xC2\xA0\r\n", "", ""},
        CasoRecorte{"ByteInvalidoSeQueda", " \xFF ", "\xFF", " \xFF"},
        CasoRecorte{"ContinuacionSueltaTrasEspacioDuro", "x\xC2\xA0\xA0", "x\xC2\xA0\xA0", "x\xC2\xA0\xA0"},
        CasoRecorte{"InicioCortadoAntesDeEspacioDuro", "x\xE2\xC2\xA0", "x\xE2", "x\xE2"},
        CasoRecorte{"EspacioOghamDeTresBytes", "x\xE1\x9A\x80", "x", "x"},
        CasoRecorte{"Vacio", "", "", ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(Texto, CountsCharactersNotBytes) {
    EXPECT_EQ(largo("Peña"), 4u);
    // Four bytes count as one character. The literal is split because "\x94b" would be read as a
    // single hex escape.
    EXPECT_EQ(largo("a\xF0\x9F\x8D\x94" "b"), 3u);
    EXPECT_EQ(largo("a\xFF" "b"), 3u);
    EXPECT_EQ(cortar("Peña", 3), "Peñ");
    EXPECT_EQ(resto("Peña", 3), "a");
    EXPECT_EQ(rellenar_derecha("ñ", 3), "ñ  ");
    EXPECT_EQ(rellenar_izquierda("ñ", 3), "  ñ");
    // Text already wider than the field is returned whole, not cut.
    EXPECT_EQ(rellenar_izquierda("ñandú", 3), "ñandú");
}

TEST(Texto, SplitKeepsEmptyPieces) {
    using Textos = std::vector<std::string>;
    // The search resumes after each separator, so the space shared by both dashes is used once and
    // "- b" holds no further match.
    EXPECT_EQ(dividir("a - - b", " - "), (Textos{"a", "- b"}));
    EXPECT_EQ(dividir("a--b-", "-"), (Textos{"a", "", "b", ""}));
    EXPECT_EQ(dividir("", "\n"), (Textos{""}));
}

// Every bad byte becomes one U+FFFD wherever it falls against the eight-byte
// steps of the ASCII scan; valid text around it is kept byte for byte, and
// the first bad byte is where the scan for one stops.
TEST(Utf8Valido, EachBadByteBecomesOneReplacement) {
    const std::string R = "\xEF\xBF\xBD";
    // Prefixes of 7, 8 and 9 put the bad byte last in the first step, first in the second, and one
    // past that.
    const std::string a7(7, 'a'), a8(8, 'a'), a9(9, 'a');
    const struct {
        std::string entrada, esperado;
    } casos[] = {
        {"", ""},
        {a8 + a8 + "xyz", a8 + a8 + "xyz"},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8D\x94", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8D\x94"},
        {"\xFF", R},
        {a7 + "\xFF" + a8, a7 + R + a8},
        {a8 + "\xFF" + a7, a8 + R + a7},
        {a9 + "\xFF\xFE", a9 + R + R},
        {a7 + "\xC3\xA9" + a8, a7 + "\xC3\xA9" + a8},  // a character across the step
        {a7 + "\xE2\x82", a7 + R + R},                  // cut short at the end
        {"\xC0\xAF" + a8, R + R + a8},                    // overlong
        {"\xED\xA0\x80", R + R + R},                      // surrogate
        {a8 + "\xC3" + a8, a8 + R + a8},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(prueba::legible(utf8_valido(c.entrada)), prueba::legible(c.esperado)) << prueba::legible(c.entrada);
        // The text before the first replacement is kept as it was.
        EXPECT_EQ(primer_byte_invalido(c.entrada), c.esperado.find(R)) << prueba::legible(c.entrada);
    }
}

}  // namespace
}  // namespace koltra
