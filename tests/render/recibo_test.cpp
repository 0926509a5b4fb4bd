/*
 * Checks that renderizar_recibo recognises the kind of page and returns the same bytes as calling
 * that kind's renderer directly. The first test does so with fake image sources, the second with
 * ImagenesDeRed fetching from a loopback server and sharing the logo cache between two receipts.
 */
#include "render/recibo.hpp"

#include <gtest/gtest.h>

#include "support/fuente_falsa.hpp"
#include "render/factura.hpp"
#include "render/logos.hpp"
#include "render/pedido.hpp"
#include "render/prefactura.hpp"
#include "render/raster.hpp"
#include "render/tipo.hpp"
#include "support/imagenes_prueba.hpp"
#include "support/servidor_http.hpp"

namespace koltra {
namespace {

using prueba::CapturaDiagnosticos;
using prueba::FuenteFalsa;
using prueba::legible;
using prueba::leer_fixture;
using prueba::RespuestaGuion;
using prueba::ServidorHttp;

const std::string URL_COLA = "http://tienda.local/tirillas/api_cola_impresion.php";

TEST(Recibo, EligeElRenderizadorDeCadaTipo) {
    struct Caso {
        const char* pagina;
        std::string_view tipo;
    };
    const Caso casos[] = {
        {"paginas/factura_electronica.html", TIPO_FACTURA},
        {"paginas/factura_pos_crlf.html", TIPO_FACTURA},
        {"paginas/prefactura_mesa.html", TIPO_PREFACTURA},
        {"paginas/pedido_mesa.html", TIPO_PEDIDO},
    };
    for (const auto& c : casos) {
        const std::string html = leer_fixture(c.pagina);
        FuenteFalsa fuente;
        fuente.logo = leer_fixture("paginas/logo_tienda.png");
        const Recibo r = renderizar_recibo(html, 46, URL_COLA, "3", "abc", fuente);
        EXPECT_EQ(r.tipo, c.tipo) << c.pagina;

        // A second source with the same logo keeps the two request logs apart, so their counts can
        // be compared below.
        FuenteFalsa otra;
        otra.logo = fuente.logo;
        Bytes esperado;
        if (c.tipo == TIPO_FACTURA) {
            esperado = factura_a_escpos(html, 46, URL_COLA, "3", "abc", otra);
        } else if (c.tipo == TIPO_PREFACTURA) {
            esperado = prefactura_a_escpos(html, 46, URL_COLA, "3", "abc", otra);
        } else {
            // Orders are rendered without an image source, so otra records nothing and the
            // dispatcher must not ask for a logo either.
            esperado = html_a_escpos(html, 46);
        }
        EXPECT_EQ(legible(r.bytes), legible(esperado)) << c.pagina;
        EXPECT_EQ(fuente.logos.size(), otra.logos.size()) << c.pagina;
    }
}

// The real image source against a loopback server: the logo is fetched from
// the address derived from the queue URL, the QR from the page's address.
TEST(Recibo, LogoYQrDesdeUnServidorReal) {
    CapturaDiagnosticos diagnosticos;
    // Cached logos outlive a single source object; one left by an earlier test would hide the
    // requests counted at the end.
    vaciar_cache_logos();
    ServidorHttp servidor;
    const Bytes logo = leer_fixture("paginas/logo_tienda.png");
    const Bytes qr = prueba::png_ruido(64, 64, 7);
    // An IPv4 host gives its first number as the domain word.
    servidor.responder("/imgDominio/127/logos/41.png", RespuestaGuion{200, logo, "image/png"});
    servidor.responder("/qr/FE1234.png", RespuestaGuion{200, qr, "image/png"});
    const std::string url_cola = servidor.url("/tirillas/api_cola_impresion.php");

    std::string factura = leer_fixture("paginas/factura_electronica.html");
    const std::string qr_pagina = "https://tienda.local/qr/FE1234.png";
    // The fixture must contain this exact address: if find fails, replace throws
    // std::out_of_range.
    factura.replace(factura.find(qr_pagina), qr_pagina.size(), servidor.url("/qr/FE1234.png"));
    const std::string prefactura = leer_fixture("paginas/prefactura_mesa.html");

    ImagenesDeRed red(TIEMPO_LIMITE_IMAGENES, diagnosticos.salida());
    // Both receipts use the same queue URL and company, so the second can take its logo from the
    // cache.
    const Recibo f = renderizar_recibo(factura, 42, url_cola, "41", {}, red);
    const Recibo p = renderizar_recibo(prefactura, 42, url_cola, "41", {}, red);

    FuenteFalsa fuente;
    fuente.logo = logo;
    // Unlike the logo, which the fake gives as a PNG, the QR is given already encoded. It is
    // converted at 21 characters, not the receipt's 42, which makes it 384 dots wide.
    fuente.qr = logo_a_escpos(qr, 21, diagnosticos.salida());
    ASSERT_FALSE(fuente.qr.empty());
    EXPECT_EQ(f.tipo, TIPO_FACTURA);
    EXPECT_EQ(legible(f.bytes), legible(factura_a_escpos(factura, 42, url_cola, "41", {}, fuente)));
    EXPECT_EQ(p.tipo, TIPO_PREFACTURA);
    EXPECT_EQ(legible(p.bytes),
              legible(prefactura_a_escpos(prefactura, 42, url_cola, "41", {}, fuente)));

    // The .jpg candidate was tried first; the second receipt used the cache.
    EXPECT_EQ(servidor.cuantas("/imgDominio/127/logos/41.jpg"), 1u);
    // The server has no scripted answer for the .jpg, so the image came from here, once for two
    // receipts.
    EXPECT_EQ(servidor.cuantas("/imgDominio/127/logos/41.png"), 1u);
    EXPECT_EQ(servidor.cuantas("/qr/FE1234.png"), 1u);
    // Leaves no logo from this server for tests that run later in the process.
    vaciar_cache_logos();
}

}  // namespace
}  // namespace koltra
