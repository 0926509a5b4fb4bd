#include "platform/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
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

// Per-thread match context, JIT stack and match data: patterns are shared by
// all the workers, the scratch space is not. Reusing the match data also keeps
// the interpreter's backtracking frames, so a match allocates nothing.
class ContextoHilo {
public:
    ContextoHilo()
        : contexto_(pcre2_match_context_create(nullptr)),
          pila_(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr)) {
        if (contexto_ && pila_) pcre2_jit_stack_assign(contexto_, nullptr, pila_);
    }
    ~ContextoHilo() {
        if (datos_) pcre2_match_data_free(datos_);
        if (pila_) pcre2_jit_stack_free(pila_);
        if (contexto_) pcre2_match_context_free(contexto_);
    }
    ContextoHilo(const ContextoHilo&) = delete;
    ContextoHilo& operator=(const ContextoHilo&) = delete;

    pcre2_match_context* contexto() {
        if (!contexto_) return nullptr;
        const std::uint32_t coincidencia = g_limite_coincidencia.load(std::memory_order_relaxed);
        const std::uint32_t profundidad = g_limite_profundidad.load(std::memory_order_relaxed);
        if (coincidencia != coincidencia_ || profundidad != profundidad_) {
            pcre2_set_match_limit(contexto_, coincidencia);
            pcre2_set_depth_limit(contexto_, profundidad);
            coincidencia_ = coincidencia;
            profundidad_ = profundidad;
        }
        return contexto_;
    }

    // Match data with room for at least `pares` offset pairs.
    pcre2_match_data* datos(std::uint32_t pares) {
        if (!datos_ || pares > pares_) {
            const std::uint32_t nuevos = std::max<std::uint32_t>(pares, 16);
            pcre2_match_data* d = pcre2_match_data_create(nuevos, nullptr);
            if (!d) return nullptr;
            if (datos_) pcre2_match_data_free(datos_);
            datos_ = d;
            pares_ = nuevos;
        }
        return datos_;
    }

private:
    pcre2_match_context* contexto_;
    pcre2_jit_stack* pila_;
    pcre2_match_data* datos_ = nullptr;
    std::uint32_t pares_ = 0;
    std::uint32_t coincidencia_ = 0;  // limits last set on the context (0: none yet)
    std::uint32_t profundidad_ = 0;
};

ContextoHilo& hilo() {
    thread_local ContextoHilo contexto;
    return contexto;
}

// A code and whether the JIT took it: JIT code is run through the direct
// entry point, which skips the checks the general one repeats on every call.
struct Compilado {
    pcre2_code* codigo = nullptr;
    bool jit = false;
};

// One match attempt. Returns the offset pairs (valid until the next attempt on
// this thread) or null on no match, a limit hit or any other engine error.

const PCRE2_SIZE* correr(const Compilado& c, std::size_t grupos, std::string_view texto, std::size_t desde,
                         std::uint32_t opciones) {
    if (desde > texto.size()) return nullptr;
    ContextoHilo& h = hilo();
    pcre2_match_data* datos = h.datos(static_cast<std::uint32_t>(grupos + 1));
    if (!datos) return nullptr;
    const auto sujeto = reinterpret_cast<PCRE2_SPTR>(texto.data() ? texto.data() : "");
    const int resultado =
        c.jit ? pcre2_jit_match(c.codigo, sujeto, texto.size(), desde, opciones, datos, h.contexto())
              : pcre2_match(c.codigo, sujeto, texto.size(), desde, opciones, datos, h.contexto());
    if (resultado <= 0) return nullptr;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(datos);
    // Groups after the last one that took part: unset, never a stale offset
    // left by an earlier match on this thread.
    for (std::size_t i = static_cast<std::size_t>(resultado); i <= grupos; ++i) {
        ovector[2 * i] = ovector[2 * i + 1] = PCRE2_UNSET;
    }
    return ovector;
}

bool es_continuacion(unsigned char c) { return (c & 0xC0) == 0x80; }

// Next start offset after an empty match at `pos`: one whole character on.
std::size_t siguiente_caracter(std::string_view texto, std::size_t pos) {
    ++pos;
    while (pos < texto.size() && es_continuacion(static_cast<unsigned char>(texto[pos]))) ++pos;
    return pos;
}

// Calls `en_coincidencia(ovector)` for every non-overlapping match, left to
// right. After an empty match, a non-empty one at the same place is tried
// (with the anchored code) before moving on one character.
template <class F>
void para_cada(const Compilado& libre, const Compilado& anclado, std::size_t grupos, std::string_view texto,
              F&& en_coincidencia) {
    std::size_t pos = 0;
    bool tras_vacia = false;
    while (pos <= texto.size()) {
        const PCRE2_SIZE* ov = tras_vacia ? correr(anclado, grupos, texto, pos, PCRE2_NOTEMPTY_ATSTART)
                                          : correr(libre, grupos, texto, pos, 0);
        if (!ov) {
            if (!tras_vacia) break;
            tras_vacia = false;
            if (pos >= texto.size()) break;
            pos = siguiente_caracter(texto, pos);
            continue;
        }
        const std::size_t inicio = ov[0];
        const std::size_t fin = ov[1];
        en_coincidencia(ov);
        tras_vacia = (fin == inicio);
        pos = fin;
    }
}

Compilado compilar(std::string_view patron, std::uint32_t opciones) {
    pcre2_compile_context* compilacion = pcre2_compile_context_create(nullptr);
    if (compilacion) pcre2_set_newline(compilacion, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE desplazamiento = 0;
    const auto texto = reinterpret_cast<PCRE2_SPTR>(patron.data() ? patron.data() : "");
    pcre2_code* codigo = pcre2_compile(texto, patron.size(), opciones,
                                       &error, &desplazamiento, compilacion);
    if (compilacion) pcre2_compile_context_free(compilacion);
    if (!codigo) {
        throw Error("patrón inválido en " + std::to_string(desplazamiento) + ": " + texto_error(error));
    }
    // Without JIT the interpreter gives the same answers, only slower.
    return {codigo, pcre2_jit_compile(codigo, PCRE2_JIT_COMPLETE) == 0};
}

}  // namespace

// The pattern compiled twice: as written, and anchored at the start offset.
// The JIT does not take anchoring as a match-time option, so anchored
// matches get a code of their own instead of falling back to the interpreter.
struct Patron::Codigo {
    Compilado codigo;
    Compilado anclado;
    ~Codigo() {
        if (anclado.codigo) pcre2_code_free(anclado.codigo);
        if (codigo.codigo) pcre2_code_free(codigo.codigo);
    }
};

Patron::Patron(std::string_view patron, std::uint32_t banderas) : codigo_(std::make_unique<Codigo>()) {
    std::uint32_t opciones = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (banderas & IGNORAR_CASO) opciones |= PCRE2_CASELESS;
    if (banderas & PUNTO_TODO) opciones |= PCRE2_DOTALL;
    codigo_->codigo = compilar(patron, opciones);
    codigo_->anclado = compilar(patron, opciones | PCRE2_ANCHORED);
    std::uint32_t capturas = 0;
    pcre2_pattern_info(codigo_->codigo.codigo, PCRE2_INFO_CAPTURECOUNT, &capturas);
    grupos_ = capturas;
}

Patron::~Patron() = default;
Patron::Patron(Patron&&) noexcept = default;
Patron& Patron::operator=(Patron&&) noexcept = default;

void Patron::fijar_limites(std::uint32_t limite_coincidencia, std::uint32_t limite_profundidad) {
    g_limite_coincidencia.store(limite_coincidencia);
    g_limite_profundidad.store(limite_profundidad);
}

namespace {

void copiar_grupos(std::string_view texto, const PCRE2_SIZE* ovector, std::size_t grupos,
                   Coincidencia& salida) {
    salida.grupos.assign(grupos + 1, std::string());
    salida.participa.assign(grupos + 1, false);
    for (std::size_t i = 0; i <= grupos; ++i) {
        const PCRE2_SIZE a = ovector[2 * i];
        const PCRE2_SIZE b = ovector[2 * i + 1];
        if (a == PCRE2_UNSET || b == PCRE2_UNSET || b < a) continue;
        salida.grupos[i].assign(texto.substr(a, b - a));
        salida.participa[i] = true;
    }
    salida.inicio = ovector[0];
    salida.fin = ovector[1];
}

}  // namespace

bool Patron::ejecutar(std::string_view texto, std::size_t desde, std::uint32_t opciones,
                      Coincidencia& salida) const {
    const Compilado& codigo = (opciones & PCRE2_ANCHORED) ? codigo_->anclado : codigo_->codigo;
    const PCRE2_SIZE* ovector = correr(codigo, grupos_, texto, desde, opciones & ~PCRE2_ANCHORED);
    if (!ovector) return false;
    copiar_grupos(texto, ovector, grupos_, salida);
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
    para_cada(codigo_->codigo, codigo_->anclado, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
        copiar_grupos(texto, ovector, grupos_, todas.emplace_back());
    });
    return todas;
}

std::string_view CoincidenciaVista::grupo(std::size_t i) const {
    if (!participa(i)) return {};
    return texto_.substr(posiciones_[2 * i], posiciones_[2 * i + 1] - posiciones_[2 * i]);
}

bool CoincidenciaVista::participa(std::size_t i) const {
    if (i > grupos_) return false;
    const std::size_t a = posiciones_[2 * i];
    const std::size_t b = posiciones_[2 * i + 1];
    return a != PCRE2_UNSET && b != PCRE2_UNSET && a <= b;
}

void Patron::visitar(std::string_view texto,
                     const std::function<void(const CoincidenciaVista&)>& visitar) const {
    // The offsets are copied out of the thread's match data, so the visitor
    // may run other patterns.
    std::vector<std::size_t> posiciones(2 * (grupos_ + 1));
    CoincidenciaVista vista;
    vista.texto_ = texto;
    vista.posiciones_ = posiciones.data();
    vista.grupos_ = grupos_;
    para_cada(codigo_->codigo, codigo_->anclado, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
        std::copy(ovector, ovector + posiciones.size(), posiciones.begin());
        visitar(vista);
    });
}

std::vector<std::string> Patron::buscar_todos(std::string_view texto) const {
    std::vector<std::string> textos;
    const std::size_t g = grupos_ >= 1 ? 1 : 0;
    para_cada(codigo_->codigo, codigo_->anclado, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
        const PCRE2_SIZE a = ovector[2 * g];
        const PCRE2_SIZE b = ovector[2 * g + 1];
        if (a == PCRE2_UNSET || b == PCRE2_UNSET || b < a) {
            textos.emplace_back();
        } else {
            textos.emplace_back(texto.substr(a, b - a));
        }
    });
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
    std::size_t copiado = 0;
    para_cada(codigo_->codigo, codigo_->anclado, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
        if (copiado == 0 && salida.empty()) salida.reserve(texto.size());
        salida.append(texto.substr(copiado, ovector[0] - copiado));
        salida.append(reemplazo);
        copiado = ovector[1];
    });
    salida.append(texto.substr(copiado));
    return salida;
}

}  // namespace koltra
