#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/diagnostico.hpp"
#include "render/escpos.hpp"

namespace koltra {

// Logo file bytes for a company, from the process-wide cache or downloaded
// from the candidate addresses derived from the queue URL, each download
// bounded by `tiempo_limite`; each address tried and its outcome is a line
// on `diagnostico`. `logo_hash` empty means the job gave no digest.
std::optional<Bytes> descargar_logo(const std::string& servidor_url, const std::string& empresa,
                                    std::string_view logo_hash, std::chrono::milliseconds tiempo_limite,
                                    const SalidaDiagnostico& diagnostico);

// The six addresses tried for a company's logo, in order. Throws Error when
// the queue URL cannot be parsed.
std::vector<std::string> candidatos_logo(const std::string& servidor_url, const std::string& empresa);

// Raster command bytes of a logo file for a receipt `ancho_chars` wide
// (logo_a_escpos), kept in the logo cache by the file's digest and the
// width in dots: a company's logo is decoded and scaled once. A conversion
// that fails says why on `diagnostico`, every time.
Bytes raster_de_logo(const Bytes& imagen, int ancho_chars, const SalidaDiagnostico& diagnostico);

// Empties the logo cache (Reset).
void vaciar_cache_logos();

// Raster bytes of the QR image at `url_qr` for a receipt `ancho_chars`
// wide, downloaded within `tiempo_limite`, or empty (after a line on
// `diagnostico` when the download or conversion failed).
Bytes qr_a_escpos(const std::string& url_qr, int ancho_chars, std::chrono::milliseconds tiempo_limite,
                  const SalidaDiagnostico& diagnostico);

}  // namespace koltra
