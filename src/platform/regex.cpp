#include "platform/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>

#include "platform/error.hpp"

namespace koltra {

namespace {

std::atomic<std::uint32_t> g_limite_coincidencia{10'000'000};
std::atomic<std::uint32_t> g_limite_profundidad{10'000'000};

std::string texto_error(int codigo) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(codigo, buffer, sizeof buffer) < 0) {
        return "error " + std::to_string(codigo);
    }
    return reinterpret_cast<const char*>(buffer);
}

// Per-thread match context and JIT stack: patterns are shared by all the
// workers, the scratch space is not.
class ContextoHilo {
public:
    ContextoHilo()
        : contexto_(pcre2_match_context_create(nullptr)),
          pila_(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr)) {
        if (contexto_ && pila_) pcre2_jit_stack_assign(contexto_, nullptr, pila_);
    }
    ~ContextoHilo() {
        if (pila_) pcre2_jit_stack_free(pila_);
        if (contexto_) pcre2_match_context_free(contexto_);
    }
    ContextoHilo(const ContextoHilo&) = delete;
    ContextoHilo& operator=(const ContextoHilo&) = delete;

    pcre2_match_context* obtener() {
        if (!contexto_) return nullptr;
        pcre2_set_match_limit(contexto_, g_limite_coincidencia.load(std::memory_order_relaxed));
        pcre2_set_depth_limit(contexto_, g_limite_profundidad.load(std::memory_order_relaxed));
        return contexto_;
    }

private:
    pcre2_match_context* contexto_;
    pcre2_jit_stack* pila_;
};

pcre2_match_context* contexto_del_hilo() {
    thread_local ContextoHilo contexto;
    return contexto.obtener();
}

struct LiberarDatos {
    void operator()(pcre2_match_data* datos) const noexcept { pcre2_match_data_free(datos); }
};

bool es_continuacion(unsigned char c) { return (c & 0xC0) == 0x80; }

// Next start offset after an empty match at `pos`: one whole character on.
std::size_t siguiente_caracter(std::string_view texto, std::size_t pos) {
    ++pos;
    while (pos < texto.size() && es_continuacion(static_cast<unsigned char>(texto[pos]))) ++pos;
    return pos;
}

}  // namespace

struct Patron::Codigo {
    pcre2_code* codigo = nullptr;
    ~Codigo() {
        if (codigo) pcre2_code_free(codigo);
    }
};

Patron::Patron(std::string_view patron, std::uint32_t banderas) : codigo_(std::make_unique<Codigo>()) {
    std::uint32_t opciones = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (banderas & IGNORAR_CASO) opciones |= PCRE2_CASELESS;
    if (banderas & PUNTO_TODO) opciones |= PCRE2_DOTALL;

    pcre2_compile_context* compilacion = pcre2_compile_context_create(nullptr);
    if (compilacion) pcre2_set_newline(compilacion, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE desplazamiento = 0;
    codigo_->codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patron.data()), patron.size(),
                                    opciones, &error, &desplazamiento, compilacion);
    if (compilacion) pcre2_compile_context_free(compilacion);
    if (!codigo_->codigo) {
        throw Error("patrón inválido en " + std::to_string(desplazamiento) + ": " +
                    texto_error(error));
    }
    // Without JIT the interpreter gives the same answers, only slower.
    pcre2_jit_compile(codigo_->codigo, PCRE2_JIT_COMPLETE);
    std::uint32_t capturas = 0;
    pcre2_pattern_info(codigo_->codigo, PCRE2_INFO_CAPTURECOUNT, &capturas);
    grupos_ = capturas;
}

Patron::~Patron() = default;
Patron::Patron(Patron&&) noexcept = default;
Patron& Patron::operator=(Patron&&) noexcept = default;

void Patron::fijar_limites(std::uint32_t limite_coincidencia, std::uint32_t limite_profundidad) {
    g_limite_coincidencia.store(limite_coincidencia);
    g_limite_profundidad.store(limite_profundidad);
}

bool Patron::ejecutar(std::string_view texto, std::size_t desde, std::uint32_t opciones,
                      Coincidencia& salida) const {
    if (desde > texto.size()) return false;
    std::unique_ptr<pcre2_match_data, LiberarDatos> datos(
        pcre2_match_data_create_from_pattern(codigo_->codigo, nullptr));
    if (!datos) return false;
    const int resultado =
        pcre2_match(codigo_->codigo, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(),
                    desde, opciones, datos.get(), contexto_del_hilo());
    // No match, a limit hit, or any other engine error: all count as no match.
    if (resultado <= 0) return false;

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(datos.get());
    salida.grupos.assign(grupos_ + 1, std::string());
    salida.participa.assign(grupos_ + 1, false);
    for (std::size_t i = 0; i <= grupos_ && i < static_cast<std::size_t>(resultado); ++i) {
        const PCRE2_SIZE a = ovector[2 * i];
        const PCRE2_SIZE b = ovector[2 * i + 1];
        if (a == PCRE2_UNSET || b == PCRE2_UNSET || b < a) continue;
        salida.grupos[i].assign(texto.substr(a, b - a));
        salida.participa[i] = true;
    }
    salida.inicio = ovector[0];
    salida.fin = ovector[1];
    return true;
}

std::optional<Coincidencia> Patron::buscar(std::string_view texto, std::size_t desde) const {
    Coincidencia c;
    if (!ejecutar(texto, desde, 0, c)) return std::nullopt;
    return c;
}

std::optional<Coincidencia> Patron::coincidir(std::string_view texto) const {
    Coincidencia c;
    if (!ejecutar(texto, 0, PCRE2_ANCHORED, c)) return std::nullopt;
    return c;
}

std::vector<Coincidencia> Patron::iterar(std::string_view texto) const {
    std::vector<Coincidencia> todas;
    std::size_t pos = 0;
    bool tras_vacia = false;
    while (pos <= texto.size()) {
        Coincidencia c;
        // After an empty match, first look for a non-empty one at the same
        // place, then move on one character.
        const std::uint32_t opciones = tras_vacia ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
        if (!ejecutar(texto, pos, opciones, c)) {
            if (!tras_vacia) break;
            tras_vacia = false;
            if (pos >= texto.size()) break;
            pos = siguiente_caracter(texto, pos);
            continue;
        }
        tras_vacia = (c.fin == c.inicio);
        pos = c.fin;
        todas.push_back(std::move(c));
    }
    return todas;
}

std::vector<std::string> Patron::buscar_todos(std::string_view texto) const {
    std::vector<std::string> textos;
    for (auto& c : iterar(texto)) {
        textos.push_back(std::move(c.grupos[grupos_ >= 1 ? 1 : 0]));
    }
    return textos;
}

std::vector<std::string> Patron::partir(std::string_view texto) const {
    auto c = buscar(texto);
    if (!c) return {std::string(texto)};
    return {std::string(texto.substr(0, c->inicio)), std::string(texto.substr(c->fin))};
}

std::string Patron::antes_de(std::string_view texto) const {
    auto c = buscar(texto);
    if (!c) return std::string(texto);
    return std::string(texto.substr(0, c->inicio));
}

std::string Patron::sustituir(std::string_view texto, std::string_view reemplazo) const {
    std::string salida;
    salida.reserve(texto.size());
    std::size_t copiado = 0;
    for (const auto& c : iterar(texto)) {
        salida.append(texto.substr(copiado, c.inicio - copiado));
        salida.append(reemplazo);
        copiado = c.fin;
    }
    salida.append(texto.substr(copiado));
    return salida;
}

}  // namespace koltra
