#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "render/diagnostico.hpp"

namespace koltra::prueba {

// Small image files built in memory for tests.

// A PNG of any colour type and bit depth. `filas` holds the packed rows as
// the PNG format stores them (16-bit samples big-endian). `paleta` is RGB
// triples for palette images; `trns` is the raw tRNS chunk content (alpha per
// palette entry, or the 2/6-byte transparent grey/RGB value).
std::string png_crudo(int ancho, int alto, int tipo_color, int bits,
                      const std::vector<std::uint8_t>& filas, bool entrelazado = false,
                      const std::vector<std::uint8_t>& paleta = {},
                      const std::vector<std::uint8_t>& trns = {});

// 8-bit RGBA PNG.
std::string png_rgba(int ancho, int alto, const std::vector<std::uint8_t>& rgba);

// JPEG from 8-bit RGB (or grey, one byte per pixel, when `gris`).
std::string jpeg_de(int ancho, int alto, const std::vector<std::uint8_t>& pixeles, bool gris = false,
                    bool progresivo = false, int calidad = 95);

// A W x H RGBA image of one colour.
std::vector<std::uint8_t> rgba_liso(int ancho, int alto, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b, std::uint8_t a);

// Pseudo-random RGB noise PNG: compresses badly, so it is comfortably
// larger than a few hundred bytes.
std::string png_ruido(int ancho, int alto, unsigned semilla = 1);

// Collects the image diagnostic lines written to its sink. Copies share
// the lines.
class CapturaDiagnosticos {
public:
    CapturaDiagnosticos();
    // Give this to whatever downloads or converts images.
    const SalidaDiagnostico& salida() const { return salida_; }
    std::vector<std::string> lineas() const;
    void olvidar();

private:
    struct Lineas {
        std::mutex mutex;
        std::vector<std::string> lineas;
    };
    std::shared_ptr<Lineas> lineas_;
    SalidaDiagnostico salida_;
};

// Standard CRC-32 (the one PNG chunks carry).
std::uint32_t crc32_png(const std::uint8_t* datos, std::size_t largo);

// The file read whole; throws when it cannot be read.
std::string leer_archivo(const std::string& ruta);

}  // namespace koltra::prueba
