/*
 * Checks the low-level pieces a receipt is built from: rules of a given width, printer command
 * constants, the footer, UTF-8 to CP850 encoding, HTML fragment cleaning and the conversion of
 * paper millimetres to characters per line. Encoding and cleaning are table driven, so a new case
 * is one more row. Where encoded bytes are compared, both sides go through legible, so that a
 * mismatch shows command names and hex codes instead of raw bytes.
 */
#include "render/escpos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "texto/texto.hpp"
#include "support/legible.hpp"

namespace koltra {
namespace {

using prueba::legible;

// The width excludes the line feed, so SEP(32) is 33 bytes long and SEP(0) still ends its line.
TEST(Escpos, SepTieneAnchoMasSalto) {
    EXPECT_EQ(SEP(32), std::string(32, '-') + "\n");
    EXPECT_EQ(SEP(32).size(), 33u);
    EXPECT_EQ(SEP(42), std::string(42, '-') + "\n");
    EXPECT_EQ(DOTS(3), "...\n");
    EXPECT_EQ(DOTS(56), std::string(56, '.') + "\n");
    EXPECT_EQ(SEP(0), "\n");
}

// Constants holding a zero byte need an explicit length on the expected side: built from a plain
// literal, CMD_LEFT's expected string would stop after two bytes.
TEST(Escpos, CommandBytes) {
    EXPECT_EQ(CMD_INIT, "\x1b\x40");
    EXPECT_EQ(CMD_TABLA_CP850, "\x1b\x74\x02");
    EXPECT_EQ(CMD_CENTER, std::string("\x1b\x61\x01", 3));
    EXPECT_EQ(CMD_LEFT, std::string("\x1b\x61\x00", 3));
    EXPECT_EQ(CMD_BOLD_ON, std::string("\x1b\x45\x01", 3));
    EXPECT_EQ(CMD_BOLD_OFF, std::string("\x1b\x45\x00", 3));
    EXPECT_EQ(CMD_SIZE_NORMAL, std::string("\x1d\x21\x00", 3));
    EXPECT_EQ(CMD_SIZE_ALTO, std::string("\x1d\x21\x10", 3));
    EXPECT_EQ(CMD_CUT, std::string("\x1d\x56\x41\x00", 4));
    EXPECT_EQ(CMD_CAJON, std::string("\x1b\x70\x00\x19\xfa", 5));
    EXPECT_EQ(CMD_INTERLINEADO_24, std::string("\x1b\x33\x18", 3));
    EXPECT_EQ(CMD_INTERLINEADO_NORMAL, std::string("\x1b\x32", 2));
}

TEST(Escpos, PieEsTextoPlanoTresSaltosYCorte) {
    const std::string esperado =
        std::string("Impreso por | ") + KOLTRA_SITIO_WEB + "\n\n\n" + std::string("\x1d\x56\x41\x00", 4);
    EXPECT_EQ(legible(pie()), legible(esperado));
    EXPECT_EQ(SITIO_WEB, KOLTRA_SITIO_WEB);
}

// The name becomes the suffix of the generated test, so it must be unique within the table and use
// only letters and digits.
struct CasoEnc {
    const char* nombre;
    std::string texto;
    std::string bytes;
};

void PrintTo(const CasoEnc& c, std::ostream* os) { *os << c.nombre; }

class Enc : public testing::TestWithParam<CasoEnc> {};

TEST_P(Enc, Cp850) {
    EXPECT_EQ(legible(enc(GetParam().texto)), legible(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Textos, Enc,
    testing::Values(
        CasoEnc{"Vacio", "", ""},
        CasoEnc{"AsciiYSaltos", "CANT  DESCRIPCION\n\tx\r", "CANT  DESCRIPCION\n\tx\r"},
        CasoEnc{"SignoDeGrado", "PEDIDO N\xC2\xB0 7", "PEDIDO N\xF8 7"},
        CasoEnc{"AcentosEspanol", "\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA \xC3\xB1\xC3\x91 \xC3\xBC \xC2\xBF\xC2\xA1",
                "\xA0\x82\xA1\xA2\xA3 \xA4\xA5 \x81 \xA8\xAD"},
        CasoEnc{"MayusculasAcentuadas", "\xC3\x81\xC3\x89\xC3\x8D\xC3\x93\xC3\x9A", "\xB5\x90\xD6\xE0\xE9"},
        CasoEnc{"EspacioDuro", "a\xC2\xA0" "b", "a\xFF" "b"},
        CasoEnc{"FueraDeLatin1", "\xE2\x95\x90\xC4\xB1\xC6\x92\xE2\x96\xA0", "\xCD\xD5\x9F\xFE"},
        CasoEnc{"EuroNoExiste", "5 \xE2\x82\xAC", "5 ?"},
        CasoEnc{"Latin1SinLugar", "\xC2\xBE\xC2\xAA\xC3\xBE|\xC5\x93", "\xF3\xA6\xE7|?"},
        CasoEnc{"EmojiEsUnSoloSigno", "a\xF0\x9F\x8D\x94" "b", "a?b"},
        CasoEnc{"CaracterChino", "\xE4\xB8\xAD", "?"},
        // Decomposed text is composed first: one character, one byte.
        CasoEnc{"AcentoCombinado", "e\xCC\x81", "\x82"},
        CasoEnc{"MayusculasCombinadas", "A\xCC\x81I\xCC\x81O\xCC\x81U\xCC\x81N\xCC\x83",
                "\xB5\xD6\xE0\xE9\xA5"},
        CasoEnc{"DieresisCombinadaEnMitad", "ping\xC3\xBCino ping" "u\xCC\x88ino", "ping\x81ino ping\x81ino"},
        CasoEnc{"CombinadoSinPrecompuesto", "q\xCC\x81", "q?"},
        CasoEnc{"DosMarcasUnaSeCompone", "e\xCC\x81\xCC\x81", "\x82?"},
        CasoEnc{"MarcaTrasByteInvalido", "\xFF\xCC\x81" "e\xCC\x81", "??\x82"},
        CasoEnc{"AngstromSingular", "\xE2\x84\xAB", "\x8F"},
        // Typographic punctuation, one for one.
        CasoEnc{"ComillasSimples", "\xE2\x80\x98" "a\xE2\x80\x99\xE2\x80\x9A\xE2\x80\xB2", "'a'''"},
        CasoEnc{"ComillasDobles", "\xE2\x80\x9C" "a\xE2\x80\x9D\xE2\x80\x9E\xE2\x80\xB3", "\"a\"\"\""},
        CasoEnc{"Guiones", "\xE2\x80\x90\xE2\x80\x91\xE2\x80\x92\xE2\x80\x93\xE2\x80\x94\xE2\x88\x92", "------"},
        CasoEnc{"Vineta", "\xE2\x80\xA2 Caf\xC3\xA9", "\xFA Caf\x82"},
        CasoEnc{"PuntosSuspensivos", "Etc\xE2\x80\xA6", "Etc."},
        CasoEnc{"OtraPuntuacionSigueSiendoInterrogacion", "\xE2\x80\xB9\xE2\x80\x95\xE2\x80\xB0", "???"},
        CasoEnc{"ByteInvalido", "a\xFF" "b", "a?b"},
        CasoEnc{"SecuenciaCortada", "a\xE2\x82", "a??"},
        CasoEnc{"ContinuacionSuelta", "\x80\xBF", "??"},
        CasoEnc{"FormaLarga", "\xC0\x80", "??"},
        CasoEnc{"Sustituto", "\xED\xA0\x80", "???"},
        CasoEnc{"FueraDeRango", "\xF4\x90\x80\x80", "????"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The buffer starts with a command to show that anadir_enc adds after existing content and leaves
// it in place.
TEST(Escpos, AnadirEncAppendsTheSameBytes) {
    Bytes b(CMD_BOLD_ON);
    anadir_enc(b, "Pi\xC3\xB1" "a \xF0\x9F\x8D\x8D\n");
    EXPECT_EQ(legible(b), legible(std::string(CMD_BOLD_ON) + "Pi\xA4" "a ?\n"));
}

struct CasoLimpiar {
    const char* nombre;
    std::string html;
    std::string texto;
};

void PrintTo(const CasoLimpiar& c, std::ostream* os) { *os << c.nombre; }

class Limpiar : public testing::TestWithParam<CasoLimpiar> {};

TEST_P(Limpiar, PlainText) { EXPECT_EQ(limpiar(GetParam().html), GetParam().texto); }

// Line break tags become line feeds and &nbsp; becomes a plain space before runs of plain spaces
// collapse: "b &nbsp; c" holds three spaces and ends as "b c". Other tags are dropped up to the
// first closing bracket on the same line, so "<<b>>" leaves ">" and a span tag broken across lines
// stays. Literal U+00A0 characters inside the text don't collapse, though trimming removes them at
// the ends.
INSTANTIATE_TEST_SUITE_P(
    Fragmentos, Limpiar,
    testing::Values(
        CasoLimpiar{"SaltoEspacioDuroYEspacios", "a<br/>b &nbsp; c", "a\nb c"},
        CasoLimpiar{"SaltosEnMayusculasYConEspacio", "a<BR >b<br>c<Br\n/>d", "a\nb\nc\nd"},
        CasoLimpiar{"EntidadesSinDecodificar", "&amp; &lt;b&gt; &quot;", "&amp; &lt;b&gt; &quot;"},
        CasoLimpiar{"EtiquetasFuera", "<b>Hola</b>   <i>mundo</i>", "Hola mundo"},
        CasoLimpiar{"EtiquetaQueCruzaLineaQueda", "a<span\nclass=\"x\">b</span>", "a<span\nclass=\"x\">b"},
        CasoLimpiar{"NoCodicioso", "<<b>>", ">"},
        CasoLimpiar{"TabuladoresYSaltosIntactos", "a\t\tb  \n  c", "a\t\tb \n c"},
        CasoLimpiar{"RecorteUnicode", "\xC2\xA0 \t<br>x\xE3\x80\x80\r\n", "x"},
        CasoLimpiar{"SoloEspaciosDuros", "&nbsp;&nbsp;x&nbsp;&nbsp;y&nbsp;", "x y"},
        CasoLimpiar{"EspacioDuroLiteralNoSeColapsa", "a\xC2\xA0\xC2\xA0" "b", "a\xC2\xA0\xC2\xA0" "b"},
        CasoLimpiar{"SoloSalto", "<br>", ""},
        CasoLimpiar{"Vacio", "", ""},
        CasoLimpiar{"SinMarcas", "Crema de tomate", "Crema de tomate"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Both sides of each limit are covered: up to 58 gives 32, 59 to 80 gives 46, and 81 upwards gives
// 56. An absent width counts as 46, unlike zero or a negative one, which falls in the lowest band.
// The largest long long would expose a narrowing to int before the comparison.
TEST(MmACaracteres, LineWidthOfEachRoll) {
    const struct {
        std::optional<long long> mm;
        int caracteres;
    } casos[] = {{std::nullopt, 46}, {0, 32}, {-5, 32}, {50, 32}, {58, 32}, {59, 46},
                 {72, 46}, {80, 46}, {81, 56}, {112, 56}, {std::numeric_limits<long long>::max(), 56}};
    for (const auto& c : casos) {
        EXPECT_EQ(mm_a_caracteres(c.mm), c.caracteres) << (c.mm ? std::to_string(*c.mm) : "none");
    }
}

}  // namespace
}  // namespace koltra
