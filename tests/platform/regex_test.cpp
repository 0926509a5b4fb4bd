/*
 * Exercises the regular-expression wrapper through its public calls: a pattern is compiled with
 * optional flags and limits, then run over text to search, match at the start, collect, iterate,
 * split or substitute. A table of search cases covers what dot, dollar, whitespace, digits and
 * case folding mean on UTF-8 text, and separate tests cover groups, offsets, empty matches and
 * failures. The expected values fix edge behaviour that callers can see, such as what comes back
 * when nothing matches or a limit is hit.
 */
#include "platform/regex.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace koltra {
namespace {

using Textos = std::vector<std::string>;

// One row of the search table. The expected text is compared only when a match is found, so rows
// that must not match leave it empty.
struct CasoBusqueda {
    const char* nombre;
    const char* patron;
    std::uint32_t banderas;
    std::string texto;
    bool encuentra;
    std::string coincidencia;  // whole match when found
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of the struct's bytes.
void PrintTo(const CasoBusqueda& c, std::ostream* os) { *os << c.nombre; }

class Busqueda : public testing::TestWithParam<CasoBusqueda> {};

TEST_P(Busqueda, LeftmostMatch) {
    const auto& c = GetParam();
    const Patron p(c.patron, c.banderas);
    const auto m = p.buscar(c.texto);
    ASSERT_EQ(m.has_value(), c.encuentra);
    if (m) {
        EXPECT_EQ(m->grupo(0), c.coincidencia);
    }
    // The yes/no call must agree with the full search on every row.
    EXPECT_EQ(p.encuentra(c.texto), c.encuentra);
}

// Dollar matches at the very end or before one final newline: "abc\n" matches, "abc\n\n" does not.
// Literals such as "\xA0" "b" are split because b is a hex digit and would otherwise be read as
// part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Patrones, Busqueda,
    testing::Values(
        CasoBusqueda{"PuntoNoCruzaSalto", "a.b", SIN_BANDERAS, "a\nb", false, ""},
        CasoBusqueda{"PuntoCruzaRetorno", "a.b", SIN_BANDERAS, "a\rb", true, "a\rb"},
        CasoBusqueda{"PuntoTodoCruzaSalto", "a.b", PUNTO_TODO, "a\nb", true, "a\nb"},
        CasoBusqueda{"DolarAntesDeSaltoFinal", "abc$", SIN_BANDERAS, "abc\n", true, "abc"},
        CasoBusqueda{"DolarAlFinal", "abc$", SIN_BANDERAS, "xabc", true, "abc"},
        CasoBusqueda{"DolarNoAntesDeDosSaltos", "abc$", SIN_BANDERAS, "abc\n\n", false, ""},
        CasoBusqueda{"DolarNoAntesDeSaltoInterior", "abc$", SIN_BANDERAS, "abc\nx", false, ""},
        CasoBusqueda{"NoCodicioso", "<.*?>", SIN_BANDERAS, "x<a><b>", true, "<a>"},
        CasoBusqueda{"Codicioso", "<.*>", SIN_BANDERAS, "x<a><b>", true, "<a><b>"},
        CasoBusqueda{"EspacioUnicodeNbsp", "a\\sb", SIN_BANDERAS, "a\xC2\xA0" "b", true,
                     "a\xC2\xA0" "b"},
        CasoBusqueda{"EspacioUnicodeIdeografico", "a\\s+b", SIN_BANDERAS, "a\xE3\x80\x80\n b",
                     true, "a\xE3\x80\x80\n b"},
        CasoBusqueda{"DigitoDecimal", "\\d+", SIN_BANDERAS, "N\xC2\xB0 42", true, "42"},
        CasoBusqueda{"CasoUnicode", "a\xC3\xB1o", IGNORAR_CASO, "A\xC3\x91O", true, "A\xC3\x91O"},
        CasoBusqueda{"CasoUnicodeAcento", "cr\xC3\xA8me", IGNORAR_CASO, "CR\xC3\x88ME", true,
                     "CR\xC3\x88ME"},
        CasoBusqueda{"CasoSensibleSinBandera", "Caja:", SIN_BANDERAS, "CAJA:", false, ""},
        CasoBusqueda{"SubjectInvalidoNoFalla", "b+", SIN_BANDERAS, "a\xFF" "bb", true, "bb"},
        CasoBusqueda{"TextoVacio", "x", SIN_BANDERAS, "", false, ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A named group takes a number like a plain one, so the digits are group 2. Group 1 keeps the
// space after "tr", since [^>]* takes everything up to the bracket.
TEST(Patron, NamedGroupCountsAsGroupOne) {
    const Patron p(R"(<tr(?P<attrs>[^>]*)>(\d+))");
    EXPECT_EQ(p.grupos(), 2u);
    const auto m = p.buscar(R"(<tr class="fila">7)");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->grupo(1), R"( class="fila")");
    EXPECT_EQ((*m)[2], "7");
}

TEST(Patron, GroupThatDidNotTakePartIsEmpty) {
    const Patron p("(a)|(b)");
    const auto m = p.buscar("b");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->grupo(1), "");
    // The text alone cannot tell a group that was skipped from one that matched nothing; this flag
    // does.
    EXPECT_FALSE(m->participa[1]);
    EXPECT_TRUE(m->participa[2]);
}

// The match is tied to the start but not to the end, so " resto" may be left over. The leading \s*
// takes the newline and both spaces, which is why the match starts at 0.
TEST(Patron, AnchoredMatchMustStartAtFirstCharacter) {
    const Patron p(R"(\s*<strong>(.*?)</strong>)", PUNTO_TODO);
    EXPECT_FALSE(p.coincidir("x <strong>a</strong>"));
    const auto m = p.coincidir("\n  <strong>a\nb</strong> resto");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->grupo(1), "a\nb");
    EXPECT_EQ(m->inicio, 0u);
}

TEST(Patron, SearchFromOffset) {
    const Patron p(R"(\d+)");
    // Offset 2 is the space, so the match starts at 3, counted from the start of the text and not
    // from the offset. An offset beyond the end, 5 in a text of 2, gives no match.
    const auto m = p.buscar("12 34", 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->grupo(0), "34");
    EXPECT_EQ(m->inicio, 3u);
    EXPECT_FALSE(p.buscar("12", 5));
}

// With a group in the pattern the list holds group 1, otherwise the whole match. In "1x 22x 3" the
// final 3 has no x after it, so only the second pattern returns it.
TEST(Patron, FindAllGivesGroupOneOrWholeMatch) {
    EXPECT_EQ(Patron(R"((\d+)x)").buscar_todos("1x 22x 3"), (Textos{"1", "22"}));
    EXPECT_EQ(Patron(R"(\d+)").buscar_todos("1x 22x 3"), (Textos{"1", "22", "3"}));
    EXPECT_EQ(Patron(R"(\d+)").buscar_todos("none"), Textos{});
    // Empty matches: one at each place no longer match starts.
    EXPECT_EQ(Patron("a*").buscar_todos("baa"), (Textos{"", "aa", ""}));
    // Non-overlapping, left to right.
    EXPECT_EQ(Patron("aba").buscar_todos("ababa aba"), (Textos{"aba", "aba"}));
}

TEST(Patron, IterateKeepsGroupsAndOffsets) {
    const Patron p(R"((\w+)=(\d*))");
    const auto todas = p.iterar("a=1 bb= c=33");
    ASSERT_EQ(todas.size(), 3u);
    EXPECT_EQ(todas[1].grupo(1), "bb");
    EXPECT_EQ(todas[1].grupo(2), "");
    EXPECT_EQ(todas[2].grupo(2), "33");
    EXPECT_EQ(todas[2].inicio, 8u);
    // The end is exclusive: "c=33" fills bytes 8 to 11.
    EXPECT_EQ(todas[2].fin, 12u);
}

TEST(Patron, EmptyMatchesAdvanceByWholeCharacters) {
    // Never lands inside a multi-byte character.
    EXPECT_EQ(Patron("x*").sustituir("\xC3\xB1" "a", "-"), "-\xC3\xB1-a-");
}

// The separator is dropped together with the spaces it matched, and later separators stay in the
// second piece. Without a separator the result is one piece holding the whole text.
TEST(Patron, SplitAtFirstOccurrenceOnly) {
    const Patron p(R"(,\s*)");
    EXPECT_EQ(p.partir("a, b, c"), (Textos{"a", "b, c"}));
    EXPECT_EQ(p.partir("abc"), (Textos{"abc"}));
    EXPECT_EQ(p.partir(",x"), (Textos{"", "x"}));
    EXPECT_EQ(p.antes_de("a, b"), "a");
    EXPECT_EQ(p.antes_de("ab"), "ab");
}

TEST(Patron, SubstituteEveryMatchLiterally) {
    EXPECT_EQ(Patron(" {2,}").sustituir("a  b   c d", " "), "a b c d");
    EXPECT_EQ(Patron("(b)").sustituir("abc", "$1"), "a$1c");
    // Empty matches at 0 and 1, x at 2, then empty ones at 3 and at the end. The double dash is
    // the replaced x followed by the empty match before d.
    EXPECT_EQ(Patron("x*").sustituir("abxd", "-"), "-a-b--d-");
    EXPECT_EQ(Patron("<.*?>").sustituir("<b>a</b>\n<i\n>", ""), "a\n<i\n>");
    EXPECT_EQ(Patron("z").sustituir("abc", "-"), "abc");
}

TEST(Patron, InvalidPatternThrowsProjectError) {
    EXPECT_THROW(Patron("(abc"), Error);
}

TEST(Patron, LimitHitCountsAsNoMatch) {
    // A non-greedy scan over a long text needs many steps; the true answer is a match.
    const std::string texto = "x" + std::string(20000, 'a') + "y";
    const Patron p("x.*?y");
    ASSERT_TRUE(p.encuentra(texto));
    // Fifty steps cannot cover 20000 characters. Each call then gives its ordinary no-match
    // result: an empty list, the text unchanged, or a single piece.
    const Patron corto("x.*?y", SIN_BANDERAS, LimitesPatron{.coincidencia = 50, .profundidad = 50});
    EXPECT_FALSE(corto.encuentra(texto));
    EXPECT_FALSE(corto.coincidir(texto));
    EXPECT_TRUE(corto.buscar_todos(texto).empty());
    EXPECT_TRUE(corto.iterar(texto).empty());
    EXPECT_EQ(corto.sustituir(texto, "-"), texto);
    EXPECT_EQ(corto.partir(texto), Textos{texto});
    // The limits belong to the pattern: the same one without them, used on
    // the same thread in between, still matches.
    EXPECT_TRUE(p.encuentra(texto));
    EXPECT_TRUE(p.coincidir(texto));
    EXPECT_FALSE(corto.encuentra(texto));
}

TEST(Patron, MovedPatternStillMatches) {
    Patron a("b+");
    Patron b(std::move(a));
    EXPECT_TRUE(b.encuentra("abb"));
}

}  // namespace
}  // namespace koltra

namespace koltra {
namespace {

TEST(Patron, EmptyViewWithoutStorageStillMatchesEmpty) {
    const std::string_view nada;  // data() is null
    EXPECT_TRUE(Patron("^$").encuentra(nada));
    // The expected list has one empty string, not zero elements: x* matches once, at position 0.
    EXPECT_EQ(Patron("x*").buscar_todos(nada), (std::vector<std::string>{""}));
    EXPECT_EQ(Patron("x").sustituir(nada, "-"), "");
}

}  // namespace
}  // namespace koltra
