#pragma once

#include "render/escpos.hpp"

namespace koltra {

// Image file bytes (PNG, JPEG) to CMD_CENTER + GS v 0 raster command, 384
// dots wide for a line width up to 32 characters (58 mm paper), else 576.
// Empty on any failure, after a "  Logo convert error: ..." line on standard
// output.
Bytes logo_a_escpos(const Bytes& imagen_bytes, int ancho_chars);

}  // namespace koltra
