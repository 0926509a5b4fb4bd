#include "render/diagnostico.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace koltra {

namespace {

void escribir_linea(std::FILE* f, std::string_view linea) {
    std::string s;
    s.reserve(linea.size() + 1);
    s.append(linea);
    s += '\n';
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
}

struct Estado {
    std::mutex mutex;
    SalidaDiagnostico salida;
};

// Leaked on purpose: workers may still write while the process exits.
Estado& estado() {
    static Estado* e = new Estado;
    return *e;
}

}  // namespace

void diagnostico(std::string_view linea) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.mutex);
    if (e.salida) {
        e.salida(linea);
    } else {
        escribir_linea(stdout, linea);
    }
}

SalidaDiagnostico fijar_salida_diagnostico(SalidaDiagnostico salida) {
    Estado& e = estado();
    std::lock_guard<std::mutex> g(e.mutex);
    return std::exchange(e.salida, std::move(salida));
}

SalidaDiagnostico salida_diagnostico_stderr() {
    return [](std::string_view linea) { escribir_linea(stderr, linea); };
}

}  // namespace koltra
