// Printed QR codes still scan: real codes go through the raster encoder,
// come back out of the GS v 0 bits and are read by a real decoder.
#include <qrencode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/raster.hpp"
#include "support/imagenes_prueba.hpp"
#include "support/lector_qr.hpp"

namespace koltra {
namespace {

struct LiberarQr {
    void operator()(QRcode* q) const noexcept { QRcode_free(q); }
};

// A PNG of `texto` as QR version `version` (error correction M), `modulo`
// pixels a module, `borde` white modules around it.
std::string png_qr(const std::string& texto, int version, int modulo, int borde) {
    const std::unique_ptr<QRcode, LiberarQr> qr(QRcode_encodeData(
        static_cast<int>(texto.size()), reinterpret_cast<const unsigned char*>(texto.data()), version,
        QR_ECLEVEL_M));
    if (!qr || qr->version != version) return {};
    const int lado = (qr->width + 2 * borde) * modulo;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(lado) * lado * 4, 255);
    for (int y = 0; y < lado; ++y) {
        for (int x = 0; x < lado; ++x) {
            const int my = y / modulo - borde, mx = x / modulo - borde;
            if (my < 0 || mx < 0 || my >= qr->width || mx >= qr->width) continue;
            if ((qr->data[my * qr->width + mx] & 1) == 0) continue;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * lado + x) * 4];
            p[0] = p[1] = p[2] = 0;
        }
    }
    return prueba::png_rgba(lado, lado, rgba);
}

// The printed dots of a CMD_CENTER + GS v 0 block, with white paper around
// them as the printer leaves it. Empty when the block is malformed.
prueba::Gris papel_de_raster(const Bytes& r, int margen) {
    if (r.size() < 11 || r.compare(0, 7, std::string(CMD_CENTER) + std::string("\x1d\x76\x30\x00", 4)) != 0) return {};
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(r[i]); };
    const int bytes_fila = u(7) + 256 * u(8);
    const int filas = u(9) + 256 * u(10);
    if (r.size() != 11 + static_cast<std::size_t>(bytes_fila) * filas + 1 || r.back() != '\n') return {};
    prueba::Gris g;
    g.ancho = bytes_fila * 8 + 2 * margen;
    g.alto = filas + 2 * margen;
    g.pixeles.assign(static_cast<std::size_t>(g.ancho) * g.alto, 255);
    for (int y = 0; y < filas; ++y) {
        for (int b = 0; b < bytes_fila; ++b) {
            const unsigned byte = u(11 + static_cast<std::size_t>(y) * bytes_fila + b);
            for (int bit = 0; bit < 8; ++bit) {
                if (byte & (0x80u >> bit)) {
                    g.pixeles[static_cast<std::size_t>(y + margen) * g.ancho + margen + b * 8 + bit] = 0;
                }
            }
        }
    }
    return g;
}

TEST(QrIdaVuelta, CadaCodigoImpresoSeLeeIgual) {
    const std::string cufe(96, 'a');
    const struct {
        int version;
        std::string texto;
    } codigos[] = {
        {2, "https://k.co/q/FE1234"},
        {7, "https://catalogo-vpfe.dian.gov.co/document/searchqr?documentkey=" + std::string(40, '7')},
        {12, "NumFac: FE1234\nFecFac: 2024-03-15\nNitFac: 901234567\nValFac: 77563.00\nValIva: 14737.00\n"
             "ValTolFac: 92300.00\nCUFE: " + cufe + "\nhttps://catalogo-vpfe.dian.gov.co/document/searchqr"},
    };
    for (const auto& c : codigos) {
        for (const int modulo : {1, 4, 10}) {
            for (const int borde : {0, 4}) {
                const std::string png = png_qr(c.texto, c.version, modulo, borde);
                ASSERT_FALSE(png.empty()) << "version " << c.version;
                for (const int ancho : {20, 23, 62}) {
                    SCOPED_TRACE("version " + std::to_string(c.version) + ", modulo " + std::to_string(modulo) +
                                 ", borde " + std::to_string(borde) + ", ancho " + std::to_string(ancho));
                    const Bytes r = logo_a_escpos(png, ancho, salida_diagnostico_stdout());
                    const prueba::Gris papel = papel_de_raster(r, 32);
                    ASSERT_GT(papel.ancho, 0) << "bloque GS v 0 mal formado";
                    EXPECT_EQ(papel.ancho - 64, ancho <= 32 ? 384 : 576);
                    // Trimmed to its dark modules and scaled to the full width: square.
                    EXPECT_NEAR(papel.alto - 64, papel.ancho - 64, 1);
                    EXPECT_EQ(prueba::leer_qr(papel), std::vector<std::string>{c.texto});
                }
            }
        }
    }
}

}  // namespace
}  // namespace koltra
