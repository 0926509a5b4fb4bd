#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace koltra {

// Where image diagnostic lines ("  Logo URL: ...", "  QR error: ...") go.
// Whoever downloads or converts an image is given one; there is no
// process-wide sink, so two agents in one program keep their lines apart.
// Each call hands the destination one whole line without its line feed.
// Copies share the destination and one lock: calls never overlap, so a line
// from one worker is never mixed with another's.
class SalidaDiagnostico {
public:
    using Destino = std::function<void(std::string_view linea)>;

    // An empty destination drops the lines.
    explicit SalidaDiagnostico(Destino destino);
    // Copied, never moved: a moved-from sink would have nowhere to write.
    SalidaDiagnostico(const SalidaDiagnostico&) = default;
    SalidaDiagnostico& operator=(const SalidaDiagnostico&) = default;

    void operator()(std::string_view linea) const;

private:
    struct Estado;
    std::shared_ptr<Estado> estado_;
};

// Each line written whole to standard output (one write, flushed).
SalidaDiagnostico salida_diagnostico_stdout();
// The same to standard error, for tools whose standard output carries bytes.
SalidaDiagnostico salida_diagnostico_stderr();
// Drops every line.
SalidaDiagnostico sin_diagnosticos();

}  // namespace koltra
