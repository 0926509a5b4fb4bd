#include "platform/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace koltra {

namespace {

// Every search is bounded, so a page crafted to make a pattern backtrack, or
// to rescan the rest of the page from thousands of start positions, costs a
// few milliseconds and yields "no match" instead of holding a worker:
//  - match limit: the work of one attempt at one start position. A lazy .*?
//    costs about one unit per character, so it follows the subject's length
//    (an honest match never spans more than the page) up to a cap;
//  - depth and heap limits: memory of one attempt (interpreter only; the JIT
//    stack has its own cap);
//  - on subjects past UMBRAL_PRESUPUESTO, processor time of the whole search
//    over all its start positions, checked by callouts.
// Each pattern carries its own LimitesPatron.
constexpr std::size_t LIMITE_COINCIDENCIA_MINIMO = 100'000;
constexpr std::uint32_t LIMITE_MONTON_KIB = 64 * 1024;
// Attempts a search makes before its clock starts: most succeed or fail at
// the first one, and need no clock at all.
constexpr std::uint32_t INTENTOS_SIN_RELOJ = 2;

// Processor time of the calling thread: a worker that the scheduler sets
// aside under load does not lose its matches.
std::int64_t tiempo_hilo_us() {
#if defined(_WIN32)
    FILETIME creado, terminado, nucleo, usuario;
    if (!GetThreadTimes(GetCurrentThread(), &creado, &terminado, &nucleo, &usuario)) return 0;
    const auto cientos_ns = [](const FILETIME& f) {
        return (static_cast<std::int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return (cientos_ns(nucleo) + cientos_ns(usuario)) / 10;
#else
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1'000;
#endif
}

// How far tiempo_hilo_us() can run ahead of the time really spent. Windows
// counts a thread's time in whole clock ticks (at most 15.625 ms; Wine's are
// 10 ms), so a search that ran a few microseconds across a tick reads as a
// tick spent; two ticks of slack keep a busy machine from cutting ordinary
// searches short. Linux counts exactly.
#if defined(_WIN32)
constexpr std::int64_t HOLGURA_HILO_US = 2 * 15'625;
#else
constexpr std::int64_t HOLGURA_HILO_US = 0;
#endif

std::int64_t reloj_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Time budget of one search. The wall clock is cheap to read and never
// behind the thread's processor time, so the processor clock (a system call)
// is read only when the wall clock says the budget may be spent.
struct Presupuesto {
    std::int64_t maximo_us = 0;
    std::int64_t inicio_reloj = 0;
    std::int64_t inicio_hilo = 0;
    std::uint32_t intentos = 0;
};

int al_empezar_intento(pcre2_callout_block* /*bloque*/, void* datos) {
    auto& p = *static_cast<Presupuesto*>(datos);
    if (++p.intentos < INTENTOS_SIN_RELOJ) return 0;
    const std::int64_t ahora = reloj_us();
    if (p.intentos == INTENTOS_SIN_RELOJ) {
        p.inicio_reloj = ahora;
        p.inicio_hilo = tiempo_hilo_us();
        return 0;
    }
    const std::int64_t tope = p.maximo_us + HOLGURA_HILO_US;
    if (ahora - p.inicio_reloj < tope) return 0;
    const std::int64_t gastado = tiempo_hilo_us() - p.inicio_hilo;
    if (gastado >= tope) return PCRE2_ERROR_CALLOUT;  // abandons the search
    // Set aside by the scheduler: look again when the rest could be spent,
    // and not at every callout while little is left.
    p.inicio_reloj = ahora - std::min(gastado, tope - tope / 10);
    return 0;
}

// The budget callouts. (?C1) marks the start of an attempt. It goes after
// the literal text each alternative begins with, so PCRE2 still skips ahead
// to where that text occurs and makes no attempt (and no call) elsewhere.
// (?C2) goes before the second and later unbounded repeats of a dot or a
// class in an alternative: backtracking between such repeats is where one
// attempt can take long, and the budget must be able to stop it there.
// Neither changes what matches, nor the group numbers.
bool es_literal(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) return false;
    return std::string_view("\\.^$|?*+()[]{}").find(c) == std::string_view::npos;
}

bool es_cuantificador(std::string_view p, std::size_t i) {
    return i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?' || p[i] == '{');
}

// End of the class that opens at `i` (the position after its "]").
std::size_t fin_de_clase(std::string_view p, std::size_t i) {
    ++i;
    if (i < p.size() && p[i] == '^') ++i;
    if (i < p.size() && p[i] == ']') ++i;
    while (i < p.size() && p[i] != ']') i += (p[i] == '\\') ? 2 : 1;
    return std::min(i + 1, p.size());
}

// True when the repeat at `i` has no upper bound: *, +, {n,}.
bool repeticion_sin_tope(std::string_view p, std::size_t i) {
    if (i >= p.size()) return false;
    if (p[i] == '*' || p[i] == '+') return true;
    if (p[i] != '{') return false;
    const std::size_t cierre = p.find('}', i);
    return cierre != std::string_view::npos && p[cierre - 1] == ',';
}

std::vector<std::string_view> alternativas(std::string_view p) {
    std::vector<std::string_view> r;
    int nivel = 0;
    std::size_t desde = 0;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '[') {
            i = fin_de_clase(p, i);
            continue;
        }
        if (c == '(') ++nivel;
        if (c == ')') --nivel;
        if (c == '|' && nivel == 0) {
            r.push_back(p.substr(desde, i - desde));
            desde = i + 1;
        }
        ++i;
    }
    r.push_back(p.substr(std::min(desde, p.size())));
    return r;
}

std::string con_presupuesto(std::string_view patron) {
    std::string r = "(?:";
    bool primera = true;
    for (const std::string_view alt : alternativas(patron)) {
        if (!primera) r.push_back('|');
        primera = false;
        std::size_t prefijo = 0;
        while (prefijo < alt.size() && es_literal(alt[prefijo])) ++prefijo;
        // A repeat after the literal run applies to its last character.
        if (prefijo > 0 && es_cuantificador(alt, prefijo)) --prefijo;
        r.append(alt.substr(0, prefijo)).append("(?C1)");
        int repeticiones = 0;
        for (std::size_t i = prefijo; i < alt.size();) {
            std::size_t fin = i + 1;
            const char c = alt[i];
            if (c == '\\') {
                fin = std::min(i + 2, alt.size());
            } else if (c == '[') {
                fin = fin_de_clase(alt, i);
            }
            if ((c == '.' || c == '[') && repeticion_sin_tope(alt, fin) && ++repeticiones >= 2) {
                r.append("(?C2)");
            }
            r.append(alt.substr(i, fin - i));
            i = fin;
        }
    }
    r.push_back(')');
    return r;
}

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

    // The context for one search of a subject of `largo_sujeto` bytes under
    // `limites`, with its time budget.
    pcre2_match_context* contexto(std::size_t largo_sujeto, const LimitesPatron& limites,
                                  Presupuesto& presupuesto) {
        if (!contexto_) return nullptr;
        const std::size_t tope = limites.coincidencia;
        const std::size_t segun_sujeto =
            std::max(LIMITE_COINCIDENCIA_MINIMO, largo_sujeto + largo_sujeto / 2);
        pcre2_set_match_limit(contexto_, static_cast<std::uint32_t>(std::min(tope, segun_sujeto)));
        if (!profundidad_ || limites.profundidad != *profundidad_) {
            pcre2_set_depth_limit(contexto_, limites.profundidad);
            pcre2_set_heap_limit(contexto_, LIMITE_MONTON_KIB);
            profundidad_ = limites.profundidad;
        }
        presupuesto.maximo_us = std::max<std::int64_t>(1, limites.tiempo_maximo.count());
        pcre2_set_callout(contexto_, &al_empezar_intento, &presupuesto);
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
    std::optional<std::uint32_t> profundidad_;  // depth limit last set on the context
};

#if defined(_WIN32)
// mingw's GCC frees a thread's thread_local storage before it runs the
// destructors of the objects in it, which crashes every worker at its end
// (GCC bug 80816). A fiber-local slot's callback frees the context instead.
void WINAPI liberar_contexto(void* contexto) { delete static_cast<ContextoHilo*>(contexto); }

ContextoHilo& hilo() {
    static const DWORD ranura = FlsAlloc(&liberar_contexto);
    if (ranura == FLS_OUT_OF_INDEXES) throw Error("sin espacio para el contexto de búsqueda");
    auto* contexto = static_cast<ContextoHilo*>(FlsGetValue(ranura));
    if (contexto == nullptr) {
        auto nuevo = std::make_unique<ContextoHilo>();
        if (!FlsSetValue(ranura, nuevo.get())) throw Error("sin espacio para el contexto de búsqueda");
        contexto = nuevo.release();
    }
    return *contexto;
}
#else
ContextoHilo& hilo() {
    thread_local ContextoHilo contexto;
    return contexto;
}
#endif

// A code and whether the JIT took it: JIT code is run through the direct
// entry point, which skips the checks the general one repeats on every call.
struct LiberarCodigo {
    void operator()(pcre2_code* c) const noexcept { pcre2_code_free(c); }
};

struct Variante {
    std::unique_ptr<pcre2_code, LiberarCodigo> codigo;
    bool jit = false;
};

// Subjects up to this size are searched without the budget callouts: they
// cost up to four times the search itself, and on a page this small even a
// pattern that rescans from every start position ends within milliseconds.
constexpr std::size_t UMBRAL_PRESUPUESTO = 16 * 1024;

// The pattern as written (for ordinary pages) and with the budget callouts
// (for large subjects, where a crafted page could hold a worker).
struct Compilado {
    Variante directo;
    Variante acotado;
};

// One match attempt. Returns the offset pairs (valid until the next attempt on
// this thread) or null on no match, a limit hit or any other engine error.

const PCRE2_SIZE* correr(const Compilado& c, const LimitesPatron& limites, std::size_t grupos,
                         std::string_view texto, std::size_t desde, std::uint32_t opciones) {
    if (desde > texto.size()) return nullptr;
    ContextoHilo& h = hilo();
    pcre2_match_data* datos = h.datos(static_cast<std::uint32_t>(grupos + 1));
    if (!datos) return nullptr;
    const auto sujeto = reinterpret_cast<PCRE2_SPTR>(texto.data() ? texto.data() : "");
    Presupuesto presupuesto;
    pcre2_match_context* contexto = h.contexto(texto.size(), limites, presupuesto);
    const Variante& v = texto.size() > UMBRAL_PRESUPUESTO ? c.acotado : c.directo;
    const int resultado =
        v.jit ? pcre2_jit_match(v.codigo.get(), sujeto, texto.size(), desde, opciones, datos, contexto)
              : pcre2_match(v.codigo.get(), sujeto, texto.size(), desde, opciones, datos, contexto);
    // No match, a limit hit, the time budget spent or any other engine error:
    // all count as no match.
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
void para_cada(const Compilado& libre, const Compilado& anclado, const LimitesPatron& limites,
              std::size_t grupos, std::string_view texto, F&& en_coincidencia) {
    std::size_t pos = 0;
    bool tras_vacia = false;
    while (pos <= texto.size()) {
        const PCRE2_SIZE* ov = tras_vacia
                                   ? correr(anclado, limites, grupos, texto, pos, PCRE2_NOTEMPTY_ATSTART)
                                   : correr(libre, limites, grupos, texto, pos, 0);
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

struct LiberarCompilacion {
    void operator()(pcre2_compile_context* c) const noexcept { pcre2_compile_context_free(c); }
};

Variante compilar_variante(std::string_view patron, const std::string& texto_compilado,
                           std::uint32_t opciones) {
    const std::unique_ptr<pcre2_compile_context, LiberarCompilacion> compilacion(
        pcre2_compile_context_create(nullptr));
    if (compilacion) pcre2_set_newline(compilacion.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE desplazamiento = 0;
    Variante v;
    v.codigo.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(texto_compilado.data()),
                                 texto_compilado.size(), opciones, &error, &desplazamiento,
                                 compilacion.get()));
    if (!v.codigo) {
        // Report the error against the pattern as written.
        const auto texto = reinterpret_cast<PCRE2_SPTR>(patron.data() ? patron.data() : "");
        const std::unique_ptr<pcre2_code, LiberarCodigo> crudo(
            pcre2_compile(texto, patron.size(), opciones, &error, &desplazamiento, compilacion.get()));
        throw Error("patrón inválido en " + std::to_string(desplazamiento) + ": " + texto_error(error));
    }
    // Without JIT the interpreter gives the same answers, only slower.
    v.jit = pcre2_jit_compile(v.codigo.get(), PCRE2_JIT_COMPLETE) == 0;
    return v;
}

Compilado compilar(std::string_view patron, std::uint32_t opciones) {
    Compilado c;
    c.directo = compilar_variante(patron, std::string(patron), opciones);
    // The budget callouts run once per attempt; the non-capturing group
    // around the pattern keeps alternatives and group numbers as written.
    c.acotado = compilar_variante(patron, con_presupuesto(patron), opciones);
    return c;
}

}  // namespace

// The pattern compiled twice: as written, and anchored at the start offset.
// The JIT does not take anchoring as a match-time option, so anchored
// matches get a code of their own instead of falling back to the interpreter.
struct Patron::Codigo {
    Compilado codigo;
    Compilado anclado;
    LimitesPatron limites;
};

Patron::Patron(std::string_view patron, std::uint32_t banderas, LimitesPatron limites)
    : codigo_(std::make_unique<Codigo>()) {
    codigo_->limites = limites;
    std::uint32_t opciones = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (banderas & IGNORAR_CASO) opciones |= PCRE2_CASELESS;
    if (banderas & PUNTO_TODO) opciones |= PCRE2_DOTALL;
    codigo_->codigo = compilar(patron, opciones);
    codigo_->anclado = compilar(patron, opciones | PCRE2_ANCHORED);
    std::uint32_t capturas = 0;
    pcre2_pattern_info(codigo_->codigo.directo.codigo.get(), PCRE2_INFO_CAPTURECOUNT, &capturas);
    grupos_ = capturas;
}

Patron::~Patron() = default;
Patron::Patron(Patron&&) noexcept = default;
Patron& Patron::operator=(Patron&&) noexcept = default;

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

std::optional<Coincidencia> Patron::ejecutar(std::string_view texto, std::size_t desde,
                                             std::uint32_t opciones) const {
    const Compilado& codigo = (opciones & PCRE2_ANCHORED) ? codigo_->anclado : codigo_->codigo;
    const PCRE2_SIZE* ovector =
        correr(codigo, codigo_->limites, grupos_, texto, desde, opciones & ~PCRE2_ANCHORED);
    if (!ovector) return std::nullopt;
    std::optional<Coincidencia> c(std::in_place);
    copiar_grupos(texto, ovector, grupos_, *c);
    return c;
}

std::optional<Coincidencia> Patron::buscar(std::string_view texto, std::size_t desde) const {
    return ejecutar(texto, desde, 0);
}

std::optional<Coincidencia> Patron::coincidir(std::string_view texto) const {
    return ejecutar(texto, 0, PCRE2_ANCHORED);
}

std::vector<Coincidencia> Patron::iterar(std::string_view texto) const {
    std::vector<Coincidencia> todas;
    const Codigo& c = *codigo_;
    para_cada(c.codigo, c.anclado, c.limites, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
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
    const Codigo& c = *codigo_;
    para_cada(c.codigo, c.anclado, c.limites, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
        std::copy(ovector, ovector + posiciones.size(), posiciones.begin());
        visitar(vista);
    });
}

std::vector<std::string> Patron::buscar_todos(std::string_view texto) const {
    std::vector<std::string> textos;
    const std::size_t g = grupos_ >= 1 ? 1 : 0;
    const Codigo& c = *codigo_;
    para_cada(c.codigo, c.anclado, c.limites, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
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
    const Codigo& c = *codigo_;
    para_cada(c.codigo, c.anclado, c.limites, grupos_, texto, [&](const PCRE2_SIZE* ovector) {
        if (copiado == 0 && salida.empty()) salida.reserve(texto.size());
        salida.append(texto.substr(copiado, ovector[0] - copiado));
        salida.append(reemplazo);
        copiado = ovector[1];
    });
    salida.append(texto.substr(copiado));
    return salida;
}

}  // namespace koltra
