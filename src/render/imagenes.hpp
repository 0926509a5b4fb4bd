#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "render/diagnostico.hpp"
#include "render/escpos.hpp"

namespace koltra {

// Where the pre-invoice and invoice renderers get their images from. The
// real one is the process-wide logo cache and the HTTP getter; tests give
// their own so renderers need no network. Each source says where its
// diagnostic lines go, those of converting the logo it gave included.
class FuenteImagenes {
public:
    explicit FuenteImagenes(SalidaDiagnostico diagnosticos) : diagnosticos_(diagnosticos) {}
    virtual ~FuenteImagenes() = default;
    // The company logo file's bytes, or none when no logo could be had.
    virtual std::optional<Bytes> descargar_logo(const std::string& servidor_url,
                                                const std::string& empresa,
                                                std::string_view logo_hash) = 0;
    // Raster command bytes of the QR image at `url_qr`, or empty.
    virtual Bytes qr_a_escpos(const std::string& url_qr, int ancho_chars) = 0;

    const SalidaDiagnostico& diagnosticos() const { return diagnosticos_; }

private:
    SalidaDiagnostico diagnosticos_;
};

// The usual time-out of each logo or QR download.
constexpr std::chrono::milliseconds TIEMPO_LIMITE_IMAGENES{5000};

// The network-backed source: the process-wide logo cache and HTTP downloads,
// each bounded by `tiempo_limite`, its diagnostic lines to `diagnosticos`.
class ImagenesDeRed final : public FuenteImagenes {
public:
    ImagenesDeRed(std::chrono::milliseconds tiempo_limite, SalidaDiagnostico diagnosticos)
        : FuenteImagenes(diagnosticos), tiempo_limite_(tiempo_limite) {}
    std::optional<Bytes> descargar_logo(const std::string& servidor_url, const std::string& empresa,
                                        std::string_view logo_hash) override;
    Bytes qr_a_escpos(const std::string& url_qr, int ancho_chars) override;

private:
    std::chrono::milliseconds tiempo_limite_;
};

// The logo at the top of a pre-invoice or invoice: asked for only when the
// page shows the customer image and both the queue URL and company are
// known. None when no logo file could be had; otherwise its raster bytes,
// which are empty when the file could not be converted (said on the
// source's diagnostics).
std::optional<Bytes> logo_del_recibo(std::string_view html, int ancho,
                                     const std::string& servidor_url, const std::string& empresa,
                                     std::string_view logo_hash, FuenteImagenes& imagenes);

}  // namespace koltra
