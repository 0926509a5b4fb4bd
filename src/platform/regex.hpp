#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koltra {

// Pattern flags, combined with |.
enum BanderaPatron : std::uint32_t {
    SIN_BANDERAS = 0,
    IGNORAR_CASO = 1u << 0,  // case-insensitive (Unicode case folding)
    PUNTO_TODO = 1u << 1,    // the dot also matches a line feed
};

// One match: group 0 is the whole match. Groups that did not take part are
// empty texts, as the renderers expect.
struct Coincidencia {
    std::vector<std::string> grupos;
    std::vector<bool> participa;
    std::size_t inicio = 0;
    std::size_t fin = 0;

    const std::string& grupo(std::size_t i) const { return grupos.at(i); }
    const std::string& operator[](std::size_t i) const { return grupos.at(i); }
};

// A match seen in place, for loops over big pages that should not copy every
// group: texts are views into the subject, valid while the subject lives.
// Other patterns may run while one is held.
class CoincidenciaVista {
public:
    // Group `i` (0 is the whole match); empty when it did not take part.
    std::string_view grupo(std::size_t i) const;
    bool participa(std::size_t i) const;
    std::size_t inicio() const { return posiciones_[0]; }
    std::size_t fin() const { return posiciones_[1]; }

private:
    friend class Patron;
    std::string_view texto_;
    const std::size_t* posiciones_ = nullptr;  // start and end of each group
    std::size_t grupos_ = 0;
};

// How far one search of a pattern may go; hitting a limit means no match.
struct LimitesPatron {
    // The work one attempt at one start position may take: one and a half
    // times the subject's length (no less than 100,000), up to this cap.
    std::uint32_t coincidencia = 100'000'000;
    // The backtracking depth of one attempt.
    std::uint32_t profundidad = 250'000;
    // Processor time of one search over all its start positions, checked on
    // subjects past 16 KiB; when spent, the search finds nothing. Windows
    // counts that time in clock ticks, so there a search also gets two ticks
    // (31.25 ms) more.
    std::chrono::microseconds tiempo_maximo{10'000};
};

// A Perl-compatible pattern over UTF-8 text (PCRE2 with UTF and Unicode
// properties, so \s and \d are Unicode; JIT compiled). Compile each pattern
// once, e.g. as a function-local static. A match that exceeds the engine's
// limits counts as no match; invalid UTF-8 in the subject never matches but
// never fails either.
class Patron {
public:
    explicit Patron(std::string_view patron, std::uint32_t banderas = SIN_BANDERAS,
                    LimitesPatron limites = {});
    ~Patron();
    Patron(Patron&&) noexcept;
    Patron& operator=(Patron&&) noexcept;
    Patron(const Patron&) = delete;
    Patron& operator=(const Patron&) = delete;

    // Leftmost match anywhere from byte offset `desde`, or none.
    std::optional<Coincidencia> buscar(std::string_view texto, std::size_t desde = 0) const;
    // A match that must start at the first character.
    std::optional<Coincidencia> coincidir(std::string_view texto) const;
    // All non-overlapping matches left to right: group 1's texts when the
    // pattern has a group, the whole matches otherwise.
    std::vector<std::string> buscar_todos(std::string_view texto) const;
    // All non-overlapping matches left to right, with their groups.
    std::vector<Coincidencia> iterar(std::string_view texto) const;
    // The matches of iterar, handed one by one to `visitar` without copies.
    void visitar(std::string_view texto,
                 const std::function<void(const CoincidenciaVista&)>& visitar) const;
    // Split at the first match only: {before, rest}; with no match, {whole}.
    std::vector<std::string> partir(std::string_view texto) const;
    // Text before the first match, or the whole text.
    std::string antes_de(std::string_view texto) const;
    // Every non-overlapping match replaced by `reemplazo`, taken literally.
    std::string sustituir(std::string_view texto, std::string_view reemplazo) const;
    // True when there is a match anywhere.
    bool encuentra(std::string_view texto) const { return buscar(texto).has_value(); }

    std::size_t grupos() const { return grupos_; }

private:
    struct Codigo;
    std::unique_ptr<Codigo> codigo_;
    std::size_t grupos_ = 0;

    // None on no match or when a limit was hit.
    std::optional<Coincidencia> ejecutar(std::string_view texto, std::size_t desde,
                                         std::uint32_t opciones) const;
};

}  // namespace koltra
