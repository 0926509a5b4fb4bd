#pragma once

#include "render/diagnostico.hpp"
#include "render/escpos.hpp"

namespace koltra {

// Image file bytes (PNG, JPEG) to CMD_CENTER + GS v 0 raster command, 384
// dots wide for a line width up to 32 characters (58 mm paper), else 576.
// Empty on any failure, after a "  Logo convert error: ..." line on
// `diagnostico`.
Bytes logo_a_escpos(const Bytes& imagen_bytes, int ancho_chars, const SalidaDiagnostico& diagnostico);

// The raster width in dots that logo_a_escpos uses for `ancho_chars`.
// A 58 mm head has 384 dots: 32 characters of 12 dots.
inline int ancho_en_puntos(int ancho_chars) { return ancho_chars <= 32 ? 384 : 576; }

}  // namespace koltra
