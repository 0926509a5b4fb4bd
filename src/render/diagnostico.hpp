#pragma once

#include <functional>
#include <string_view>

namespace koltra {

// Where image diagnostic lines ("  Logo URL: ...", "  QR error: ...") go:
// standard output by default. Each call receives one whole line without its
// line feed; calls never overlap, so a line from one worker is never mixed
// with another's.
using SalidaDiagnostico = std::function<void(std::string_view linea)>;

// Writes one diagnostic line to the current sink.
void diagnostico(std::string_view linea);

// Replaces the sink (an empty function restores standard output) and
// returns the previous one. Tools that write bytes to standard output send
// diagnostics to standard error this way; tests capture them.
SalidaDiagnostico fijar_salida_diagnostico(SalidaDiagnostico salida);

// The sink for standard error.
SalidaDiagnostico salida_diagnostico_stderr();

}  // namespace koltra
