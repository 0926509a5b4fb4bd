#pragma once

// QR decoding for the tests that check a printed code still scans (zbar).
// Header only: just the programs that link zbar include it.

#include <zbar.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace koltra::prueba {

// 8-bit grey, rows top to bottom, 0 black, 255 white.
struct Gris {
    int ancho = 0;
    int alto = 0;
    std::vector<std::uint8_t> pixeles;
};

// The texts of every QR code found in the picture, in the order zbar gives them.
inline std::vector<std::string> leer_qr(const Gris& g) {
    struct BorrarEscaner {
        void operator()(zbar::zbar_image_scanner_t* e) const noexcept { zbar::zbar_image_scanner_destroy(e); }
    };
    struct BorrarImagen {
        void operator()(zbar::zbar_image_t* i) const noexcept { zbar::zbar_image_destroy(i); }
    };
    const std::unique_ptr<zbar::zbar_image_scanner_t, BorrarEscaner> escaner(zbar::zbar_image_scanner_create());
    zbar::zbar_image_scanner_set_config(escaner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(escaner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // zbar reads the buffer in place; ours outlives the image.
    const std::unique_ptr<zbar::zbar_image_t, BorrarImagen> imagen(zbar::zbar_image_create());
    zbar::zbar_image_set_format(imagen.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(imagen.get(), static_cast<unsigned>(g.ancho), static_cast<unsigned>(g.alto));
    zbar::zbar_image_set_data(imagen.get(), g.pixeles.data(), g.pixeles.size(), nullptr);
    std::vector<std::string> textos;
    if (zbar::zbar_scan_image(escaner.get(), imagen.get()) <= 0) return textos;
    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(imagen.get()); s; s = zbar::zbar_symbol_next(s)) {
        if (zbar::zbar_symbol_get_type(s) != zbar::ZBAR_QRCODE) continue;
        textos.emplace_back(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s));
    }
    return textos;
}

}  // namespace koltra::prueba
