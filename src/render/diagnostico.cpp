/*
 * Passes diagnostic lines to a chosen destination, one at a time. Copies of a sink point to one
 * Estado, which holds the mutex and the destination; the factory functions bind a sink to standard
 * output, standard error or nothing.
 */
#include "render/diagnostico.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace koltra {

namespace {

// One write per line: lines from different sinks on the same stream do not
// mix either.
void escribir_linea(std::FILE* f, std::string_view linea) {
    std::string s;
    s.reserve(linea.size() + 1);
    s.append(linea);
    s += '\n';
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
}

}  // namespace

struct SalidaDiagnostico::Estado {
    std::mutex mutex;
    Destino destino;
};

SalidaDiagnostico::SalidaDiagnostico(Destino destino) : estado_(std::make_shared<Estado>()) {
    estado_->destino = std::move(destino);
}

// The lock is held while the destination runs, so a destination must not write to its own sink:
// the mutex is not recursive.
void SalidaDiagnostico::operator()(std::string_view linea) const {
    std::lock_guard<std::mutex> g(estado_->mutex);
    if (estado_->destino) estado_->destino(linea);
}

SalidaDiagnostico salida_diagnostico_stdout() {
    return SalidaDiagnostico([](std::string_view linea) { escribir_linea(stdout, linea); });
}

SalidaDiagnostico salida_diagnostico_stderr() {
    return SalidaDiagnostico([](std::string_view linea) { escribir_linea(stderr, linea); });
}

SalidaDiagnostico sin_diagnosticos() { return SalidaDiagnostico({}); }

}  // namespace koltra
