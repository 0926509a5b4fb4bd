#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "render/escpos.hpp"

namespace koltra {

// Where the pre-invoice and invoice renderers get their images from. The
// real one is the process-wide logo cache and the HTTP getter; tests give
// their own so renderers need no network.
class FuenteImagenes {
public:
    virtual ~FuenteImagenes() = default;
    // The company logo file's bytes, or none when no logo could be had.
    virtual std::optional<Bytes> descargar_logo(const std::string& servidor_url,
                                                const std::string& empresa,
                                                std::string_view logo_hash) = 0;
    // Raster command bytes of the QR image at `url_qr`, or empty.
    virtual Bytes qr_a_escpos(const std::string& url_qr, int ancho_chars) = 0;
};

// Each logo or QR download's time-out unless a source is given another.
constexpr std::chrono::milliseconds TIEMPO_LIMITE_IMAGENES{5000};

// The network-backed source: the process-wide logo cache and HTTP downloads,
// each bounded by `tiempo_limite`.
class ImagenesDeRed final : public FuenteImagenes {
public:
    explicit ImagenesDeRed(std::chrono::milliseconds tiempo_limite = TIEMPO_LIMITE_IMAGENES)
        : tiempo_limite_(tiempo_limite) {}
    std::optional<Bytes> descargar_logo(const std::string& servidor_url, const std::string& empresa,
                                        std::string_view logo_hash) override;
    Bytes qr_a_escpos(const std::string& url_qr, int ancho_chars) override;

private:
    std::chrono::milliseconds tiempo_limite_;
};

// The network source with the usual time-out, shared by the agent and tools.
FuenteImagenes& imagenes_de_red();

// The logo at the top of a pre-invoice or invoice: asked for only when the
// page shows the customer image and both the queue URL and company are
// known. None when no logo file could be had; otherwise its raster bytes,
// which are empty when the file could not be converted.
std::optional<Bytes> logo_del_recibo(std::string_view html, int ancho,
                                     const std::string& servidor_url, const std::string& empresa,
                                     std::string_view logo_hash, FuenteImagenes& imagenes);

}  // namespace koltra
