#include "render/logos.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/md5.hpp"
#include "render/imagenes.hpp"
#include "render/raster.hpp"
#include "support/imagenes_prueba.hpp"
#include "support/servidor_http.hpp"

namespace koltra {
namespace {

using prueba::CapturaDiagnosticos;
using prueba::RespuestaGuion;
using prueba::ServidorHttp;

// The loopback server's address is 127.0.0.1, so the domain word is "127".
const char* const RUTAS[] = {
    "/imgDominio/127/logos/3.jpg", "/imgDominio/127/logos/3.png", "/imgDominio/127/logos/127.jpg",
    "/imgDominio/127/logos/127.png", "/img/3.jpg", "/img/3.png",
};

// A small valid PNG padded after IEND (decoders ignore what follows) to an
// exact size.
std::string png_de_largo(std::size_t largo) {
    std::string f = prueba::png_rgba(1, 1, prueba::rgba_liso(1, 1, 0, 0, 0, 255));
    EXPECT_LT(f.size(), largo);
    f.resize(largo, '\0');
    return f;
}

class Logos : public ::testing::Test {
protected:
    void SetUp() override { vaciar_cache_logos(); }
    void TearDown() override { vaciar_cache_logos(); }

    std::string cola() const { return srv.url("/tirillas/api_cola_impresion.php"); }
    std::size_t peticiones_logo() const {
        std::size_t n = 0;
        for (const char* r : RUTAS) n += srv.cuantas(r);
        return n;
    }

    // The functions under test, with the usual time-out and this test's
    // diagnostics.
    std::optional<Bytes> logo_de(const std::string& cola_url, std::string_view hash) const {
        return descargar_logo(cola_url, "3", hash, TIEMPO_LIMITE_IMAGENES, diag.salida());
    }
    Bytes qr_de(const std::string& url, int ancho_chars) const {
        return qr_a_escpos(url, ancho_chars, TIEMPO_LIMITE_IMAGENES, diag.salida());
    }

    ServidorHttp srv;
    CapturaDiagnosticos diag;
    const std::string logo = prueba::png_ruido(20, 20, 7);
    const std::string otro_logo = prueba::png_ruido(20, 20, 8);
};

TEST_F(Logos, PruebaLosSeisCandidatosEnOrden) {
    srv.responder("/img/3.png", RespuestaGuion{200, logo, "image/png"});
    const auto r = logo_de(cola(), "");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, logo);
    const auto peticiones = srv.peticiones();
    ASSERT_EQ(peticiones.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(peticiones[i].ruta, RUTAS[i]);

    std::vector<std::string> esperadas;
    for (std::size_t i = 0; i < 6; ++i) {
        esperadas.push_back("  Logo URL: " + srv.url(RUTAS[i]));
        if (i < 5) esperadas.push_back("  Logo HTTP 404");
    }
    esperadas.push_back("  Logo OK: " + std::to_string(logo.size()) + " bytes hash=" +
                        md5_hex(logo).substr(0, 8));
    EXPECT_EQ(diag.lineas(), esperadas);
}

TEST_F(Logos, ReglasDeLaCache) {
    srv.responder(RUTAS[0], RespuestaGuion{200, logo});
    const std::string digest = md5_hex(logo);
    ASSERT_EQ(logo_de(cola(), digest), logo);
    EXPECT_EQ(peticiones_logo(), 1u);

    // Same digest, or none at all: served from the cache, even if the
    // server has a new logo.
    srv.responder(RUTAS[0], RespuestaGuion{200, otro_logo});
    EXPECT_EQ(logo_de(cola(), digest), logo);
    EXPECT_EQ(logo_de(cola(), ""), logo);
    EXPECT_EQ(peticiones_logo(), 1u);

    // The digest comparison is exact: upper case is a different digest.
    std::string mayusculas = digest;
    for (auto& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(logo_de(cola(), mayusculas), otro_logo);
    EXPECT_EQ(peticiones_logo(), 2u);

    // A new digest with every candidate failing: nothing this time, but the
    // cached bytes stay for jobs without a digest.
    srv.responder(RUTAS[0], RespuestaGuion{500, std::string(500, 'x')});
    EXPECT_EQ(logo_de(cola(), "0123456789abcdef0123456789abcdef"), std::nullopt);
    EXPECT_EQ(peticiones_logo(), 8u);
    EXPECT_EQ(logo_de(cola(), ""), otro_logo);
    EXPECT_EQ(peticiones_logo(), 8u);

    // Companies are separate entries; emptying the cache forgets them all.
    EXPECT_EQ(descargar_logo(cola(), "4", "", TIEMPO_LIMITE_IMAGENES, diag.salida()), std::nullopt);
    vaciar_cache_logos();
    srv.responder(RUTAS[0], RespuestaGuion{200, logo});
    EXPECT_EQ(logo_de(cola(), ""), logo);
}

TEST_F(Logos, CuerposRechazados) {
    // Exactly 100 bytes is too short even for a real image; an error page
    // answered with 200 is not an image; a larger image is taken.
    srv.responder(RUTAS[0], RespuestaGuion{200, png_de_largo(100)});
    const std::string pagina = "<html><body>" + std::string(500, 'x') + "</body></html>";
    srv.responder(RUTAS[1], RespuestaGuion{200, pagina, "text/html"});
    srv.responder(RUTAS[2], RespuestaGuion{200, png_de_largo(101)});
    const auto r = logo_de(cola(), "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 101u);
    const auto l = diag.lineas();
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[1], "  Logo HTTP 200");
    EXPECT_EQ(l[3], "  Logo not an image: " + std::to_string(pagina.size()) + " bytes");
    EXPECT_EQ(l[5].rfind("  Logo OK: 101 bytes hash=", 0), 0u);
}

TEST_F(Logos, ErrorDeConexionPasaAlSiguiente) {
    std::string muerta;
    {
        ServidorHttp cerrado;
        muerta = cerrado.url("/tirillas/cola.php");
    }
    EXPECT_EQ(logo_de(muerta, ""), std::nullopt);
    const auto l = diag.lineas();
    ASSERT_EQ(l.size(), 12u);
    const std::string base = muerta.substr(0, muerta.find("/tirillas"));
    const std::string url1 = base + "/imgDominio/127/logos/3.jpg";
    EXPECT_EQ(l[0], "  Logo URL: " + url1);
    EXPECT_EQ(l[1].rfind("  Logo error " + url1 + ": ", 0), 0u) << l[1];
    EXPECT_GT(l[1].size(), ("  Logo error " + url1 + ": ").size());
}

TEST_F(Logos, ColaSinDireccionValida) {
    EXPECT_EQ(logo_de("no es una url", ""), std::nullopt);
    const auto l = diag.lineas();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], "  Logo error general: URL no válida: no es una url");
    EXPECT_TRUE(srv.peticiones().empty());
}

TEST(CandidatosLogo, DireccionesSegunLaCola) {
    struct Caso {
        const char* cola;
        std::size_t indice;
        const char* esperada;
    } casos[] = {
        {"http://tienda.local/tirillas/api_cola_impresion.php", 0,
         "http://tienda.local/imgDominio/tienda/logos/3.jpg"},
        {"http://tienda.local/tirillas/api_cola_impresion.php", 1,
         "http://tienda.local/imgDominio/tienda/logos/3.png"},
        {"http://tienda.local/tirillas/api_cola_impresion.php", 2,
         "http://tienda.local/imgDominio/tienda/logos/tienda.jpg"},
        {"http://tienda.local/tirillas/api_cola_impresion.php", 3,
         "http://tienda.local/imgDominio/tienda/logos/tienda.png"},
        {"http://tienda.local/tirillas/api_cola_impresion.php", 4, "http://tienda.local/img/3.jpg"},
        {"http://tienda.local/tirillas/api_cola_impresion.php", 5, "http://tienda.local/img/3.png"},
        // IPv4 host: its first number; port and capitals stay in the base only.
        {"http://192.168.1.20:8080/tirillas/api.php?a=1", 0,
         "http://192.168.1.20:8080/imgDominio/192/logos/3.jpg"},
        {"https://Tienda.Example.COM:8443/Pos/tirillas/cola.php", 3,
         "https://Tienda.Example.COM:8443/Pos/imgDominio/tienda/logos/tienda.png"},
        // The last "/tirillas" counts.
        {"http://h.local/tirillas/a/tirillas/x/cola.php", 5, "http://h.local/tirillas/a/img/3.png"},
        // ".PHP" is not ".php": the whole path stays.
        {"http://tienda.local/pos/COLA.PHP", 5, "http://tienda.local/pos/COLA.PHP/img/3.png"},
        // No ".php" at all.
        {"http://tienda.local/api/cola", 5, "http://tienda.local/api/cola/img/3.png"},
        // A host without dots is its own domain word.
        {"http://localhost:8000/tirillas/cola.php", 2,
         "http://localhost:8000/imgDominio/localhost/logos/localhost.jpg"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cola);
        const auto candidatos = candidatos_logo(c.cola, "3");
        ASSERT_EQ(candidatos.size(), 6u);
        EXPECT_EQ(candidatos[c.indice], c.esperada);
    }
}

TEST_F(Logos, Qr) {
    const std::string qr = prueba::png_ruido(25, 25, 3);
    srv.responder("/qr.png", RespuestaGuion{200, qr});
    srv.responder("/cien.png", RespuestaGuion{200, png_de_largo(100)});
    srv.responder("/corto.png", RespuestaGuion{200, png_de_largo(99)});
    srv.responder("/error.png", RespuestaGuion{500, qr});
    srv.responder("/pagina", RespuestaGuion{200, std::string(300, '<')});

    const auto ancho = [](const Bytes& r) { return r.size() > 8 ? static_cast<int>(r[7]) : -1; };
    // Half the line width, at least 20: up to 65 characters gives 384 dots.
    EXPECT_EQ(ancho(qr_de(srv.url("/qr.png"), 46)), 48);
    EXPECT_EQ(ancho(qr_de(srv.url("/qr.png"), 61)), 48);
    EXPECT_EQ(ancho(qr_de(srv.url("/qr.png"), 62)), 48);
    EXPECT_EQ(ancho(qr_de(srv.url("/qr.png"), 65)), 48);
    EXPECT_EQ(ancho(qr_de(srv.url("/qr.png"), 66)), 72);
    EXPECT_EQ(ancho(qr_de(srv.url("/qr.png"), 10)), 48);
    EXPECT_EQ(ancho(qr_de(srv.url("/qr.png"), ANCHO_POR_DEFECTO)), 48);
    EXPECT_EQ(ancho(qr_de(srv.url("/cien.png"), 42)), 48);  // exactly 100 is enough
    EXPECT_TRUE(diag.lineas().empty());

    EXPECT_EQ(qr_de(srv.url("/corto.png"), 42), "");
    EXPECT_EQ(qr_de(srv.url("/error.png"), 42), "");
    EXPECT_EQ(qr_de(srv.url("/nada.png"), 42), "");
    EXPECT_TRUE(diag.lineas().empty());

    const std::size_t antes = srv.peticiones().size();
    EXPECT_EQ(qr_de("", 42), "");
    EXPECT_EQ(srv.peticiones().size(), antes);

    EXPECT_EQ(qr_de(srv.url("/pagina"), 42), "");
    ASSERT_EQ(diag.lineas().size(), 1u);
    EXPECT_EQ(diag.lineas()[0].rfind("  Logo convert error: ", 0), 0u);

    diag.olvidar();
    std::string muerta;
    {
        ServidorHttp cerrado;
        muerta = cerrado.url("/qr.png");
    }
    EXPECT_EQ(qr_de(muerta, 42), "");
    ASSERT_EQ(diag.lineas().size(), 1u);
    EXPECT_EQ(diag.lineas()[0].rfind("  QR error: ", 0), 0u);
}

TEST_F(Logos, FuenteDeRed) {
    srv.responder(RUTAS[1], RespuestaGuion{200, logo});
    srv.responder("/qr.png", RespuestaGuion{200, logo});
    CapturaDiagnosticos propia;
    ImagenesDeRed f(TIEMPO_LIMITE_IMAGENES, propia.salida());
    EXPECT_EQ(f.descargar_logo(cola(), "3", ""), logo);
    EXPECT_EQ(f.qr_a_escpos(srv.url("/qr.png"), 46).substr(0, 9),
              std::string("\x1b\x61\x01\x1d\x76\x30\x00\x30\x00", 9));
    const std::string base = srv.url("");
    EXPECT_EQ(propia.lineas(), (std::vector<std::string>{
                                   "  Logo URL: " + base + RUTAS[0],
                                   "  Logo HTTP 404",
                                   "  Logo URL: " + base + RUTAS[1],
                                   "  Logo OK: " + std::to_string(logo.size()) + " bytes hash=" +
                                       md5_hex(logo).substr(0, 8),
                               }));
    EXPECT_TRUE(diag.lineas().empty());
}

// Two sources in one process, used at once (two agents, say): each one's
// lines reach its own sink only, whole.
TEST_F(Logos, CadaFuenteEscribeEnSuPropiaSalida) {
    srv.responder(RUTAS[0], RespuestaGuion{200, logo});
    srv.responder("/imgDominio/127/logos/4.jpg", RespuestaGuion{200, otro_logo});
    CapturaDiagnosticos de_tres, de_cuatro;
    ImagenesDeRed tres(TIEMPO_LIMITE_IMAGENES, de_tres.salida());
    ImagenesDeRed cuatro(TIEMPO_LIMITE_IMAGENES, de_cuatro.salida());
    const auto pedir = [this](FuenteImagenes& f, const char* empresa, const std::string& esperado) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(f.descargar_logo(cola(), empresa, "0"), esperado);  // a digest never cached
        }
    };
    std::thread a(pedir, std::ref(tres), "3", logo);
    std::thread b(pedir, std::ref(cuatro), "4", otro_logo);
    a.join();
    b.join();
    const std::string base = srv.url("");
    const auto propias = [&](const CapturaDiagnosticos& c, const std::string& url, const std::string& bytes) {
        const auto l = c.lineas();
        ASSERT_EQ(l.size(), 20u);
        for (std::size_t i = 0; i < l.size(); i += 2) {
            EXPECT_EQ(l[i], "  Logo URL: " + url);
            EXPECT_EQ(l[i + 1], "  Logo OK: " + std::to_string(bytes.size()) + " bytes hash=" +
                                    md5_hex(bytes).substr(0, 8));
        }
    };
    propias(de_tres, base + RUTAS[0], logo);
    propias(de_cuatro, base + "/imgDominio/127/logos/4.jpg", otro_logo);
    EXPECT_TRUE(diag.lineas().empty());
}

// Many workers asking for one company's logo at once, while Reset empties
// the cache: each gets the logo (or, only when a download failed, none) and
// nothing is torn.
TEST_F(Logos, PeticionesConcurrentes) {
    srv.responder(RUTAS[0], RespuestaGuion{200, logo});
    const std::string digest = md5_hex(logo);
    std::atomic<int> malos{0};
    std::vector<std::thread> hilos;
    // Six workers: the test server's accept queue holds six connections, so
    // none waits for a SYN retry.
    for (int t = 0; t < 6; ++t) {
        hilos.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                const std::string hash = (t + i) % 3 == 0 ? "" : (t + i) % 3 == 1 ? digest : "otro";
                const auto r = logo_de(cola(), hash);
                if (!r || *r != logo) ++malos;
                if (t == 0 && i % 2 == 1) vaciar_cache_logos();
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(malos.load(), 0);
    for (const auto& l : diag.lineas()) {
        EXPECT_TRUE(l.rfind("  Logo URL: ", 0) == 0 || l.rfind("  Logo OK: ", 0) == 0) << l;
    }
}

}  // namespace
}  // namespace koltra

namespace koltra {
namespace {

TEST_F(Logos, RasterConvertidoSeGuardaPorDigestYAncho) {
    const std::string uno = prueba::png_ruido(300, 120, 1);
    const std::string otro = prueba::png_ruido(300, 120, 2);
    // The same bytes as a direct conversion, for each width in dots and each
    // file; the key tells them apart.
    struct Caso {
        const std::string* imagen;
        int ancho_chars;
    };
    const SalidaDiagnostico& d = diag.salida();
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        for (const Caso& c : {Caso{&uno, 30}, Caso{&uno, 48}, Caso{&otro, 30}, Caso{&otro, 48}}) {
            EXPECT_TRUE(raster_de_logo(*c.imagen, c.ancho_chars, d) ==
                        logo_a_escpos(*c.imagen, c.ancho_chars, d))
                << c.ancho_chars;
        }
    }
    // 384 and 576 dots.
    EXPECT_TRUE(raster_de_logo(uno, 30, d) != raster_de_logo(uno, 48, d));
    EXPECT_TRUE(raster_de_logo(uno, 48, d) != raster_de_logo(otro, 48, d));
    EXPECT_TRUE(diag.lineas().empty());
    // A file that cannot be converted is not kept: empty, and said, each time.
    EXPECT_EQ(raster_de_logo("no es una imagen", 48, d), "");
    EXPECT_EQ(raster_de_logo("no es una imagen", 48, d), "");
    const auto l = diag.lineas();
    ASSERT_EQ(l.size(), 2u);
    for (const auto& linea : l) EXPECT_EQ(linea.rfind("  Logo convert error: ", 0), 0u) << linea;
}

TEST_F(Logos, ConversionesEnParaleloDanLoMismo) {
    // Many invoices at once with large logos: bounded conversions, one result.
    std::vector<std::string> imagenes;
    for (unsigned i = 0; i < 4; ++i) imagenes.push_back(prueba::png_ruido(900, 400, i + 1));
    std::vector<std::string> esperado;
    for (const auto& im : imagenes) esperado.push_back(logo_a_escpos(im, 48, diag.salida()));
    std::atomic<int> distintos{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 12; ++h) {
        hilos.emplace_back([&, h] {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = static_cast<std::size_t>(h + k) % imagenes.size();
                if (raster_de_logo(imagenes[i], 48, diag.salida()) != esperado[i]) ++distintos;
                if (h == 0 && k == 1) vaciar_cache_logos();
            }
        });
    }
    for (auto& t : hilos) t.join();
    EXPECT_EQ(distintos.load(), 0);
}

}  // namespace
}  // namespace koltra
