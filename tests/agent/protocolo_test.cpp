/*
 * Checks how a queue record in JSON becomes a print job, how the queue server is asked and told
 * about jobs, and how a token is masked in text. The record tests start from one valid record,
 * change a field and read it back through leer_trabajo or the width helpers. The queue tests
 * script a loopback server first, then make the call, then look at the returned list or at the
 * parameters the server recorded. Much of the table data pins down the line between a value that
 * counts as absent, one that is converted and one that is refused.
 */
#include "agent/protocolo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "platform/error.hpp"
#include "render/escpos.hpp"
#include "support/servidor_http.hpp"

namespace koltra {
namespace {

using nlohmann::json;
using prueba::RespuestaGuion;
using prueba::ServidorHttp;
using Parametros = std::vector<std::pair<std::string, std::string>>;

// Holds just the four required keys, with no paper width or logo, so tests see the defaults until
// they add those. Each call returns a fresh record that can be changed freely.
json registro_base() {
    return {{"col_id", 1},
            {"col_impresora_ip", "192.168.1.50"},
            {"col_puerto", 9100},
            {"col_contenido", "<p>hola</p>"}};
}

struct CasoPuerto {
    const char* nombre;
    json valor;
    long long esperado;  // -1: the record cannot be used
};

TEST(LeerTrabajo, Puerto) {
    // Null, empty text and the number 0 count as absent and give 9100, yet the text "0" is a real
    // value and stays 0. Text is trimmed and must be a whole number, so "91.5" is refused while
    // the JSON number 9104.0 passes. A boolean is not taken as a number.
    const CasoPuerto casos[] = {
        {"nulo", nullptr, 9100},        {"texto vacio", "", 9100},
        {"numero cero", 0, 9100},       {"texto cero", "0", 0},
        {"numero", 9101, 9101},         {"texto", "9102", 9102},
        {"con espacios", " 9103 ", 9103}, {"decimal", 9104.0, 9104},
        {"letras", "abc", -1},          {"texto decimal", "91.5", -1},
        {"booleano", true, -1},         {"lista", json::array(), -1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        json r = registro_base();
        r["col_puerto"] = c.valor;
        if (c.esperado < 0) {
            // Which exception is thrown is left open; what matters is that an unusable port gives
            // no job.
            EXPECT_ANY_THROW(leer_trabajo(r, 0));
        } else {
            EXPECT_EQ(leer_trabajo(r, 0).puerto, c.esperado);
        }
    }
}

TEST(LeerTrabajo, AnchoYLogo) {
    json r = registro_base();
    // The second argument is the fixed width, and 0 means the record decides.
    EXPECT_EQ(leer_trabajo(r, 0).ancho, 46);  // no paper width: 80 mm
    EXPECT_EQ(leer_trabajo(r, 0).logo_hash, "");
    // The same record is changed step by step, so at the fixed width check it still says 58, which
    // alone would give 32.
    r["ancho_papel"] = 58;
    EXPECT_EQ(leer_trabajo(r, 0).ancho, 32);
    EXPECT_EQ(leer_trabajo(r, 40).ancho, 40);  // a fixed width wins
    r["ancho_papel"] = "58";
    EXPECT_EQ(leer_trabajo(r, 0).ancho, 32);
    r["ancho_papel"] = nullptr;
    EXPECT_EQ(leer_trabajo(r, 0).ancho, 46);
    r["logo_hash"] = "0123abcd";
    EXPECT_EQ(leer_trabajo(r, 0).logo_hash, "0123abcd");
}

struct CasoAncho {
    // Becomes part of the test's name through the lambda at the end of the suite, so it must be
    // unique and hold only letters, digits or underscores.
    const char* nombre;
    json mm;
    int caracteres;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CasoAncho;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const CasoAncho& c, std::ostream* os) { *os << c.nombre; }

class AnchoPapel : public testing::TestWithParam<CasoAncho> {};

// The record's value read and turned into a line width.
TEST_P(AnchoPapel, LineWidth) {
    EXPECT_EQ(mm_a_caracteres(leer_ancho_papel(GetParam().mm)), GetParam().caracteres);
}

// Up to 58 mm gives 32 characters, 59 to 80 gives 46, and more gives 56. Absent or unreadable
// values count as 80. Emptiness is judged before decimals are cut: 0.0 counts as 80 and gives 46,
// but 0.5 is cut to 0 and gives 32, as does the text "0". True counts as 1. Huge values must keep
// their side of the scale: the largest unsigned number, wrapped to a signed -1, would give 32
// instead of 56.
INSTANTIATE_TEST_SUITE_P(
    Anchos, AnchoPapel,
    testing::Values(
        CasoAncho{"N58", 58, 32}, CasoAncho{"N50", 50, 32}, CasoAncho{"N59", 59, 46},
        CasoAncho{"N80", 80, 46}, CasoAncho{"N72", 72, 46}, CasoAncho{"N81", 81, 56},
        CasoAncho{"N112", 112, 56}, CasoAncho{"Negativo", -5, 32},
        CasoAncho{"CeroCuentaComo80", 0, 46}, CasoAncho{"CeroDecimal", 0.0, 46},
        CasoAncho{"Nulo", nullptr, 46}, CasoAncho{"Falso", false, 46}, CasoAncho{"Verdadero", true, 32},
        CasoAncho{"DecimalTrunca", 58.9, 32}, CasoAncho{"DecimalTrunca80", 80.99, 46},
        CasoAncho{"MedioMilimetro", 0.5, 32},
        CasoAncho{"Enorme", 1e300, 56}, CasoAncho{"EnormeNegativo", -1e300, 32},
        CasoAncho{"SinSignoEnorme", std::numeric_limits<unsigned long long>::max(), 56},
        CasoAncho{"NoEsNumero", std::numeric_limits<double>::quiet_NaN(), 46},
        CasoAncho{"TextoVacio", "", 46}, CasoAncho{"TextoCero", "0", 32},
        CasoAncho{"Texto80", "80", 46}, CasoAncho{"Texto112", "112", 56},
        CasoAncho{"TextoConEspacios", " \t80\n", 46}, CasoAncho{"TextoConSigno", "+58", 32},
        CasoAncho{"TextoNegativo", "-80", 32},
        CasoAncho{"TextoDecimalTrunca", "57.5", 32}, CasoAncho{"TextoDecimal80", "80.9", 46},
        CasoAncho{"TextoDecimalSinEntero", ".5", 32},
        CasoAncho{"TextoNoNumero", "ochenta", 46}, CasoAncho{"TextoConUnidad", "58mm", 46},
        CasoAncho{"TextoSoloEspacios", "   ", 46}, CasoAncho{"TextoSoloSigno", "-", 46},
        CasoAncho{"TextoEnorme", "99999999999999999999999", 56},
        CasoAncho{"Lista", json::array({58}), 46},
        CasoAncho{"Objeto", json::object(), 46}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(LeerTrabajo, FaltaUnaClaveObligatoria) {
    for (const char* clave : {"col_id", "col_impresora_ip", "col_puerto", "col_contenido"}) {
        SCOPED_TRACE(clave);
        json r = registro_base();
        r.erase(clave);
        EXPECT_ANY_THROW(leer_trabajo(r, 0));
    }
    json r = registro_base();
    // Null is refused for the content, unlike for the port, where it means the default.
    r["col_contenido"] = nullptr;
    EXPECT_ANY_THROW(leer_trabajo(r, 0));
    EXPECT_ANY_THROW(leer_trabajo(json::array(), 0));
}

TEST(LeerTrabajo, ElIdConservaSuTipo) {
    json r = registro_base();
    r["col_id"] = "15";
    // The id keeps its JSON type so that it can go back as it came; even null is accepted, as long
    // as the key is there.
    EXPECT_TRUE(leer_trabajo(r, 0).col_id.is_string());
    r["col_id"] = nullptr;
    EXPECT_TRUE(leer_trabajo(r, 0).col_id.is_null());
    // As text, the number 15 and the string "15" look the same, so texto_de_id cannot tell two
    // jobs apart; comparing the JSON values can.
    EXPECT_EQ(texto_de_id(15), "15");
    EXPECT_EQ(texto_de_id("15"), "15");
    // Too large for 32 bits, so a narrower integer on the way would change it.
    EXPECT_EQ(texto_de_id(12345678901234LL), "12345678901234");
    EXPECT_EQ(texto_de_id(nullptr), "null");
    EXPECT_NE(json(15), json("15"));
}

class ColaTest : public ::testing::Test {
protected:
    static constexpr const char* RUTA = "/tirillas/api_cola_impresion.php";
    ServidorHttp servidor;
    std::string url() const { return servidor.url(RUTA); }
    // Sets the answer for the path with status 200; a later call replaces it, which lets one test
    // go through several bodies.
    void responder(std::string cuerpo, std::string tipo = "application/json") {
        servidor.responder(RUTA, RespuestaGuion{200, std::move(cuerpo), std::move(tipo)});
    }
};

TEST_F(ColaTest, ObtenerEnviaLosParametrosEnOrden) {
    responder("[]");
    // The token holds a space, & and =, which would split or alter the query if sent unencoded;
    // the server must read back the same text.
    EXPECT_EQ(obtener_trabajos(url(), "tok en&=", "1"), json::array());
    const auto p = servidor.peticiones().at(0);
    EXPECT_EQ(p.parametros, (Parametros{{"token", "tok en&="}, {"empresa", "1"}, {"accion", "obtener"}}));
}

TEST_F(ColaTest, ObtenerSeSumaALaConsultaDeLaUrl) {
    responder("[]");
    // The URL already has a query, so the parameters must be joined to it with & and not with a
    // second question mark.
    obtener_trabajos(url() + "?sede=norte", "t", "2");
    EXPECT_EQ(servidor.peticiones().at(0).parametros,
              (Parametros{{"sede", "norte"}, {"token", "t"}, {"empresa", "2"}, {"accion", "obtener"}}));
}

TEST_F(ColaTest, RespuestasQueNoSonUnaLista) {
    // Valid JSON that is not a list means no jobs, not a failure. The bare text "nada" is no
    // server message either, since only an object can carry one.
    for (const char* cuerpo : {R"({"ok":true})", R"("nada")", "42", "null"}) {
        responder(cuerpo);
        EXPECT_EQ(obtener_trabajos(url(), "t", "1"), json::array()) << cuerpo;
    }
    // An object with a text is the server's own message.
    responder(R"({"error":"token invalido"})");
    // Caught by hand because the message itself is checked, not just the type.
    try {
        obtener_trabajos(url(), "t", "1");
        ADD_FAILURE() << "se esperaba el mensaje del servidor";
    } catch (const MensajeServidor& e) {
        EXPECT_STREQ(e.what(), "token invalido");
    }
    responder(R"([{"col_id":1},{"col_id":"1"}])");
    const auto lista = obtener_trabajos(url(), "t", "1");
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_NE(lista[0]["col_id"], lista[1]["col_id"]);
}

TEST_F(ColaTest, UnaPaginaHtmlEsUnFallo) {
    servidor.responder(RUTA, RespuestaGuion{500, "<html><body>Error</body></html>", "text/html"});
    EXPECT_ANY_THROW(obtener_trabajos(url(), "t", "1"));
}

TEST_F(ColaTest, UnByteInvalidoNoBloqueaLaCola) {
    // A lone E9 byte (é in Latin-1) and FF are not valid UTF-8. Each is replaced by U+FFFD, the
    // bytes EF BF BD, so one bad character does not cost the whole list.
    responder("[{\"col_id\":1,\"col_contenido\":\"Caf\xe9 \xff ok\"}]", "application/json");
    const auto lista = obtener_trabajos(url(), "t", "1");
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["col_contenido"], "Caf\xEF\xBF\xBD \xEF\xBF\xBD ok");
}

TEST_F(ColaTest, UnaRespuestaDemasiadoGrandeEsUnFallo) {
    // The brackets and quotes add 4 bytes to the text, so the body is just over the limit. It is
    // valid JSON, so size is the only reason to refuse it.
    std::string enorme = "[\"" + std::string(MAX_RESPUESTA_COLA, 'a') + "\"]";
    responder(std::move(enorme));
    EXPECT_THROW(obtener_trabajos(url(), "t", "1"), Error);
}

TEST_F(ColaTest, ActualizarEnviaElIdTalComoLlego) {
    responder("{}");
    // The id is passed as JSON: the number 15 goes out as "15", and null leaves the parameter out.
    actualizar_trabajo(url(), "t", "1", 15, ESTADO_IMPRESO);
    actualizar_trabajo(url(), "t", "1", "A-7", ESTADO_ERROR);
    actualizar_trabajo(url(), "t", "1", nullptr, ESTADO_IMPRESO);
    const auto p = servidor.peticiones();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].parametros, (Parametros{{"token", "t"}, {"empresa", "1"}, {"accion", "actualizar"},
                                           {"col_id", "15"}, {"estado", "impreso"}}));
    EXPECT_EQ(p[1].parametro("col_id"), "A-7");
    EXPECT_EQ(p[1].parametro("estado"), "error");
    // No id: no col_id at all, so the server cannot mistake it for the empty id.
    EXPECT_EQ(p[2].parametros, (Parametros{{"token", "t"}, {"empresa", "1"}, {"accion", "actualizar"},
                                           {"estado", "impreso"}}));
}

TEST(OcultarToken, NoDejaRastroDelToken) {
    const std::string token = "abc123def456ghi78";
    EXPECT_EQ(ocultar_token("GET http://x/api.php?token=abc123def456ghi78&empresa=1", token),
              "GET http://x/api.php?token=***&empresa=1");
    EXPECT_EQ(ocultar_token("fallo con abc123def456ghi78 dentro", token), "fallo con *** dentro");
    // The parameter name matches in capitals too, and its value is hidden although it is in
    // encoded form.
    EXPECT_EQ(ocultar_token("url?TOKEN=a%20b", "a b"), "url?TOKEN=***");
    // Outside a token parameter the percent-encoded form is still found: a/b=c travels as
    // a%2Fb%3Dc.
    EXPECT_EQ(ocultar_token("x a%2Fb%3Dc y", "a/b=c"), "x *** y");
    EXPECT_EQ(ocultar_token("Connection refused", "1"), "Connection refused");
}

}  // namespace
}  // namespace koltra
