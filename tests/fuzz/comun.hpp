#pragma once

// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "render/diagnostico.hpp"
#include "render/escpos.hpp"
#include "render/imagenes.hpp"

namespace koltra::fuzz {

// A broken property is a finding: report it and abort so libFuzzer keeps the input.
inline void exigir(bool condicion, const char* que) {
    if (!condicion) {
        std::fprintf(stderr, "propiedad rota: %s\n", que);
        std::abort();
    }
}

inline std::string_view como_texto(const std::uint8_t* datos, std::size_t tamano) {
    return {reinterpret_cast<const char*>(datos), tamano};
}

// The first byte chooses a line width from 1 to 255; the rest is the page.
struct AnchoYPagina {
    int ancho = 42;
    std::string_view pagina;
};

inline AnchoYPagina ancho_y_pagina(const std::uint8_t* datos, std::size_t tamano) {
    AnchoYPagina r;
    if (tamano == 0) return r;
    r.ancho = datos[0] == 0 ? 1 : datos[0];
    r.pagina = como_texto(datos + 1, tamano - 1);
    return r;
}

inline std::string leer_fixture(const char* nombre) {
    std::ifstream f(std::string(KOLTRA_FIXTURES) + "/" + nombre, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Images without a network: the shop logo from the fixtures (or none, as
// the page's last byte says) and a fixed raster for any QR address.
// Its diagnostic lines would flood libFuzzer's output: they are dropped.
class FuenteFija : public FuenteImagenes {
public:
    FuenteFija() : FuenteImagenes(sin_diagnosticos()) {}
    bool con_logo = true;
    std::optional<Bytes> descargar_logo(const std::string&, const std::string&,
                                        std::string_view) override {
        static const std::string logo = leer_fixture("paginas/logo_tienda.png");
        if (!con_logo) return std::nullopt;
        return logo;
    }
    Bytes qr_a_escpos(const std::string& url_qr, int) override {
        exigir(url_qr.rfind("http", 0) == 0, "QR pedido para una direccion sin http");
        return Bytes("\x1dv0\x00\x01\x00\x01\x00\xff", 9);
    }
};

// Every receipt starts with ESC @ and ends with the footer and the cut.
inline void exigir_recibo_completo(const Bytes& bytes) {
    static const Bytes fin = pie();
    exigir(bytes.size() >= fin.size() && bytes.compare(bytes.size() - fin.size(), fin.size(), fin) == 0,
           "el recibo no termina con el pie");
}

// The renderers that take the logo and the QR (factura, prefactura): an
// arbitrary page at a line width of 1 to 255, images from FuenteFija.
// `render(pagina, ancho, url, empresa, logo_hash, imagenes)` is one of them.
template <class Render>
int probar_recibo_con_imagenes(Render render, const std::uint8_t* datos, std::size_t tamano) {
    const auto [ancho, pagina] = ancho_y_pagina(datos, tamano);
    FuenteFija imagenes;
    // Decoding and scaling the logo is slow and the same every time (fuzz_imagen
    // covers it): only now and then.
    imagenes.con_logo = tamano % 64 == 0;
    const Bytes bytes = render(pagina, ancho, "http://127.0.0.1/tirillas/api_cola_impresion.php", "7",
                               tamano % 3 == 0 ? "" : "0123456789abcdef0123456789abcdef", imagenes);
    exigir(bytes.find(CMD_INIT) != Bytes::npos, "sin ESC @");
    exigir_recibo_completo(bytes);
    return 0;
}

}  // namespace koltra::fuzz
