#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace koltra {

// Environment variable naming the font file to draw with instead of the default.
inline constexpr const char* VARIABLE_FUENTE = "KOLTRA_FUENTE";
// Where a package puts the font, beside the program.
inline constexpr const char* FUENTE_JUNTO_AL_PROGRAMA = "fuentes/DejaVuSansMono.ttf";

// The system's monospaced fonts, in order of preference. Linux: DejaVu Sans
// Mono where Debian puts it. Windows, which has no DejaVu of its own: DejaVu
// Sans Mono when installed (for all users or this one), then Consolas, then
// Courier New, which every Windows has.
std::vector<std::filesystem::path> fuentes_del_sistema();

// The monospaced font file: KOLTRA_FUENTE when set (it must exist), then
// fuentes/DejaVuSansMono.ttf beside the program, then the first of
// fuentes_del_sistema() that exists. Throws Error saying where it looked
// when none is there.
std::filesystem::path buscar_fuente();

// A glyph drawn in one bit a pixel: `tinta` holds ancho x alto bytes, 1 for
// ink. (x, y) is its top-left corner relative to the pen on the baseline,
// y growing downwards.
struct GlifoFuente {
    int x = 0;
    int y = 0;
    int ancho = 0;
    int alto = 0;
    std::vector<std::uint8_t> tinta;
};

// One FreeType face at one pixel size. Not for use from two threads at once.
class Fuente {
public:
    // Throws Error with FreeType's reason when the file is no usable font.
    explicit Fuente(const std::filesystem::path& ruta);
    ~Fuente();
    Fuente(const Fuente&) = delete;
    Fuente& operator=(const Fuente&) = delete;

    void fijar_tamano(int pixeles);
    // Line metrics at the current size, in whole pixels.
    int ascendente() const;
    int descendente() const;  // positive, below the baseline
    // Advance of one character, in pixels (the font's hinted advance).
    double avance(char32_t cp);
    // The character without grey edges, as a print head has them;
    // `negrita` thickens the strokes by one pixel. Empty when the font
    // lacks it or it has no ink (a space).
    GlifoFuente glifo(char32_t cp, bool negrita);

private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

}  // namespace koltra
