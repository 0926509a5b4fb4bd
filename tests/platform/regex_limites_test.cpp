// Bounded searches: the budget callouts change no match, and a search that
// runs into a limit is simply no match.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/regex.hpp"

namespace koltra {
namespace {

struct Caso {
    const char* patron;
    std::uint32_t banderas;
    const char* texto;
    bool encuentra;
    const char* grupo1;  // group 1 of the first match, or nullptr
};

// Patterns whose shape decides where the callouts go: a literal run followed
// by a repeat, top-level alternatives, groups, classes holding metacharacters,
// escapes, anchors.
const Caso CASOS[] = {
    {"ab*c", SIN_BANDERAS, "xac", true, nullptr},
    {"ab+c", SIN_BANDERAS, "xac", false, nullptr},
    {"abc{2}", SIN_BANDERAS, "abcc", true, nullptr},
    {"a|b(c)", SIN_BANDERAS, "xbc", true, "c"},
    {"(x)|y", SIN_BANDERAS, "y", true, ""},
    {"PEDIDO N[^>]*?(\\d+)", SIN_BANDERAS, "PEDIDO N° <b>7", false, nullptr},
    {"PEDIDO N[^>]*?(\\d+)", SIN_BANDERAS, "PEDIDO N°\n 7>", true, "7"},
    {"<tr(?P<attrs>[^>]*)>x", SIN_BANDERAS, "<tr class='a'>x", true, " class='a'"},
    {"[|(]+(.)", SIN_BANDERAS, "||(z", true, "z"},
    {"[]a]+(b)", SIN_BANDERAS, "]ab", true, "b"},
    {"\\(x\\)|(y)", SIN_BANDERAS, "(x)", true, ""},
    {"^(.*?)\\s*\\((.*?)\\)\\s*$", SIN_BANDERAS, "Helado (fresa-mora)", true, "Helado"},
    {"Caja:", IGNORAR_CASO, "CAJA: 1", true, nullptr},
    {"FECHA:.*?(\\d{4}-\\d{2}-\\d{2}).*?HORA:", SIN_BANDERAS, "FECHA: 2024-01-02\nHORA:", false, nullptr},
    {"<pre>.*?<h2>(.*?)</h2>", IGNORAR_CASO | PUNTO_TODO, "<PRE>\n<h2>fin</H2>", true, "fin"},
    {"a{2,}b", SIN_BANDERAS, "aaab", true, nullptr},
    {"x.{1,}y.+z", SIN_BANDERAS, "x1y2z", true, nullptr},
};

TEST(PatronAcotado, LasMarcasDelPresupuestoNoCambianNingunaCoincidencia) {
    // Small subjects are searched as written, large ones with the budget
    // marks: a trailing run of blanks takes each case past that threshold.
    const std::string relleno = "\n" + std::string(20 * 1024, ' ');
    for (const auto& c : CASOS) {
        const Patron p(c.patron, c.banderas);
        for (const std::string& texto : {std::string(c.texto), c.texto + relleno}) {
            const auto m = p.buscar(texto);
            EXPECT_EQ(m.has_value(), c.encuentra) << c.patron << " en " << c.texto << " (" << texto.size() << " bytes)";
            if (m && c.grupo1) {
                EXPECT_EQ(m->grupo(1), c.grupo1) << c.patron << " (" << texto.size() << " bytes)";
            }
        }
    }
    EXPECT_EQ(Patron("a|b(c)").grupos(), 1u);
    EXPECT_EQ(Patron("(x)|y").buscar_todos("xyx"), (std::vector<std::string>{"x", "", "x"}));
}

TEST(PatronAcotado, UnPatronInvalidoSeInformaSobreElPatronEscrito) {
    try {
        Patron p("ab(c");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("4"), std::string::npos) << e.what();
    }
}

TEST(PatronAcotado, UnaBusquedaQueSeDesbocaNoEncuentraNadaYLaSiguienteSigueBien) {
    // Catastrophic backtracking and a long rescan from every start position.
    const Patron bomba("(a+)+b");
    EXPECT_FALSE(bomba.encuentra(std::string(5000, 'a')));
    const Patron fila("<tr class='x'.*?</tr>", PUNTO_TODO);
    std::string abiertas;
    while (abiertas.size() < 2'000'000) abiertas += "<tr class='x'>";
    EXPECT_TRUE(fila.iterar(abiertas).empty());
    EXPECT_EQ(fila.buscar_todos("<tr class='x'>a</tr>").size(), 1u);
    EXPECT_TRUE(bomba.encuentra("aab"));
}

TEST(PatronAcotado, UnaCoincidenciaHonradaQueCruzaTodaLaPaginaCabe) {
    // A lazy scan costs about a unit a character: the limit follows the page.
    const std::string pagina = "<pre>" + std::string(3'000'000, 'x') + "<h2>fin</h2>";
    const Patron p("<pre>.*?<h2>(.*?)</h2>", IGNORAR_CASO | PUNTO_TODO);
    const auto m = p.buscar(pagina);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->grupo(1), "fin");
}

TEST(PatronAcotado, CadaPatronLlevaSusLimites) {
    const std::string pagina = "<pre>" + std::string(300'000, 'x') + "<h2>fin</h2>";
    const char* const texto = "<pre>.*?<h2>(.*?)</h2>";
    const Patron estrecho(texto, PUNTO_TODO, LimitesPatron{.coincidencia = 1000, .profundidad = 1000});
    const Patron normal(texto, PUNTO_TODO);
    EXPECT_FALSE(estrecho.encuentra(pagina));
    EXPECT_TRUE(estrecho.encuentra("<pre>a<h2>b</h2>"));
    EXPECT_TRUE(normal.encuentra(pagina));
    EXPECT_FALSE(estrecho.encuentra(pagina));

    // A search that needs many attempts gives up once its time is spent:
    // long before the match at the end, even where the time is counted in
    // clock ticks and two of them are added (a search of it takes ~50 ms
    // here, ~200 ms under Wine).
    const char* const q = "<pre>(x+)<h2>";
    std::string muchas;
    while (muchas.size() < 8'000'000) muchas += "<pre>xx";
    muchas += "<pre>xx<h2>";
    const Patron sin_tiempo(q, SIN_BANDERAS, LimitesPatron{.tiempo_maximo = std::chrono::microseconds(1)});
    EXPECT_FALSE(sin_tiempo.encuentra(muchas));
    // Below it the budget is not checked at all, however small.
    EXPECT_TRUE(sin_tiempo.encuentra(muchas.substr(muchas.size() - 7000)));
}

}  // namespace
}  // namespace koltra
