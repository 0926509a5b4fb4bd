/*
 * Finds a monospaced font file and draws its characters through FreeType as one-byte-per-dot
 * bitmaps. buscar_fuente settles the path, trying its candidates in a fixed order and throwing
 * when none is a file. A Fuente opens that path and keeps the library, the face and, on Windows,
 * the file's bytes in one Estado, which frees them together. fijar_tamano has to come first: the
 * metrics, advances and glyphs are all read from the face at the size last set. Loading a
 * character overwrites the face's single glyph slot, so glifo copies the dots out before
 * returning.
 */
#include "preview/fuente.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/error.hpp"
#include "platform/programa.hpp"

namespace koltra {

namespace fs = std::filesystem;

namespace {

// FreeType's own wording. FT_Error_String has it only in builds with error
// strings (Debian's has them, a plain build not), so the table comes from
// FreeType's error list at compile time.
std::string mensaje_freetype(FT_Error e) {
#undef FTERRORS_H_
// The error list expands these macros into a switch whose cases return their text, so control
// passes the include only for a code the list lacks.
#define FT_ERROR_START_LIST switch (e) {
#define FT_ERRORDEF(nombre, valor, texto) \
    case valor:                            \
        return texto;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    return "error " + std::to_string(e);
}

// With the error_code overload a path that cannot be examined counts as absent instead of
// throwing, and the search goes on to the next candidate.
bool es_archivo(const fs::path& ruta) {
    std::error_code ec;
    return fs::is_regular_file(ruta, ec);
}

#if defined(_WIN32)
// A folder from the environment, as Windows spells it (UTF-16).
std::optional<fs::path> carpeta_de(const wchar_t* variable) {
    // Called without a buffer, this gives the size including the closing null, or 0 when the
    // variable is not set.
    const DWORD n = GetEnvironmentVariableW(variable, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring v(n, L'\0');
    // The second call returns the length without the null, so the resize trims it from the string.
    v.resize(GetEnvironmentVariableW(variable, v.data(), n));
    if (v.empty()) return std::nullopt;
    return fs::path(v);
}
#endif

}  // namespace

std::vector<fs::path> fuentes_del_sistema() {
#if defined(_WIN32)
    fs::path sistema = "C:\\Windows\\Fonts";
    wchar_t windows[MAX_PATH];
    if (const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH); n > 0 && n < MAX_PATH) {
        sistema = fs::path(std::wstring(windows, n)) / "Fonts";
    }
    std::vector<fs::path> r{sistema / "DejaVuSansMono.ttf"};
    // Fonts installed for one user only (Windows 10 1809 and later).
    if (const auto local = carpeta_de(L"LOCALAPPDATA")) {
        r.push_back(*local / "Microsoft" / "Windows" / "Fonts" / "DejaVuSansMono.ttf");
    }
    r.push_back(sistema / "consola.ttf");
    r.push_back(sistema / "cour.ttf");
    return r;
#else
    return {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
#endif
}

fs::path buscar_fuente() {
    // An empty variable counts as unset. One that names a missing file is an error, with no
    // fallback to the other fonts.
    if (const char* v = std::getenv(VARIABLE_FUENTE); v != nullptr && *v != '\0') {
        if (es_archivo(v)) return v;
        throw Error(std::string("no se encuentra la fuente ") + v + " (" + VARIABLE_FUENTE + ")");
    }
    const fs::path junto = carpeta_del_programa() / fs::path(FUENTE_JUNTO_AL_PROGRAMA).make_preferred();
    if (es_archivo(junto)) return junto;
    const std::vector<fs::path> sistema = fuentes_del_sistema();
    std::string buscadas = junto.string();
    for (const auto& f : sistema) {
        if (es_archivo(f)) return f;
        buscadas += " ni " + f.string();
    }
#if defined(_WIN32)
    throw Error("no se encuentra una fuente monoespaciada: ni " + buscadas + "; indique otra con " +
                VARIABLE_FUENTE);
#else
    throw Error("no se encuentra la fuente DejaVu Sans Mono: ni " + buscadas + "; indique otra con " +
                VARIABLE_FUENTE);
#endif
}

// FreeType needs the face released before its library. The destructor body runs before the members
// are destroyed, so `datos` is still there for FT_Done_Face; the null checks cover a constructor
// that threw halfway.
struct Fuente::Estado {
    FT_Library biblioteca = nullptr;
    FT_Face cara = nullptr;
    std::string datos;  // the file, when FreeType reads it from memory; outlives `cara`
    ~Estado() {
        if (cara) FT_Done_Face(cara);
        if (biblioteca) FT_Done_FreeType(biblioteca);
    }
};

Fuente::Fuente(const fs::path& ruta) : estado_(std::make_unique<Estado>()) {
    if (const FT_Error e = FT_Init_FreeType(&estado_->biblioteca)) {
        throw Error("FreeType: " + mensaje_freetype(e));
    }
#if defined(_WIN32)
    // FreeType opens files by their name in the ANSI code page, which cannot
    // spell every folder (a user's name): the file is read here instead.
    std::ifstream archivo(ruta, std::ios::binary);
    if (!archivo) throw Error("fuente " + ruta.string() + ": no se puede abrir");
    estado_->datos.assign(std::istreambuf_iterator<char>(archivo), {});
    // FreeType reads from this buffer without copying it, so `datos` must not change while the
    // face is open.
    const FT_Error e = FT_New_Memory_Face(estado_->biblioteca,
                                          reinterpret_cast<const FT_Byte*>(estado_->datos.data()),
                                          static_cast<FT_Long>(estado_->datos.size()), 0, &estado_->cara);
#else
    const FT_Error e = FT_New_Face(estado_->biblioteca, ruta.string().c_str(), 0, &estado_->cara);
#endif
    if (e) throw Error("fuente " + ruta.string() + ": " + mensaje_freetype(e));
    if (!FT_IS_SCALABLE(estado_->cara)) throw Error("fuente " + ruta.string() + ": no es escalable");
}

// Defined here because unique_ptr needs the complete Estado to delete it.
Fuente::~Fuente() = default;

// A width of 0 tells FreeType to use the same value as the height.
void Fuente::fijar_tamano(int pixeles) {
    if (const FT_Error e = FT_Set_Pixel_Sizes(estado_->cara, 0, static_cast<FT_UInt>(pixeles))) {
        throw Error("FreeType: " + mensaje_freetype(e));
    }
}

// FreeType's metrics are in 64ths of a pixel: 832 >> 6 gives 13.
int Fuente::ascendente() const { return static_cast<int>(estado_->cara->size->metrics.ascender >> 6); }

int Fuente::descendente() const {
    // The descender is negative in FreeType, hence the sign change: -192 >> 6 is -3, returned as
    // 3.
    return static_cast<int>(-(estado_->cara->size->metrics.descender >> 6));
}

double Fuente::avance(char32_t cp) {
    if (FT_Load_Char(estado_->cara, cp, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) return 0;
    return static_cast<double>(estado_->cara->glyph->advance.x) / 64.0;
}

GlifoFuente Fuente::glifo(char32_t cp, bool negrita) {
    GlifoFuente g;
    FT_Face cara = estado_->cara;
    // Index 0 is the font's missing-character box; returning here leaves the glyph empty instead
    // of drawing that box.
    if (FT_Get_Char_Index(cara, cp) == 0) return g;
    if (FT_Load_Char(cara, cp, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) return g;
    FT_GlyphSlot ranura = cara->glyph;
    if (negrita && ranura->format == FT_GLYPH_FORMAT_OUTLINE) {
        // 64 units are one pixel across and 0 leaves the height alone. It works on the outline, so
        // it has to precede rendering.
        FT_Outline_EmboldenXY(&ranura->outline, 64, 0);
    }
    if (FT_Render_Glyph(ranura, FT_RENDER_MODE_MONO)) return g;
    const FT_Bitmap& b = ranura->bitmap;
    g.x = ranura->bitmap_left;
    // bitmap_top counts upwards from the baseline, so a top 10 pixels above it becomes y = -10.
    g.y = -ranura->bitmap_top;
    g.ancho = static_cast<int>(b.width);
    g.alto = static_cast<int>(b.rows);
    g.tinta.assign(static_cast<std::size_t>(g.ancho) * g.alto, 0);
    for (int y = 0; y < g.alto; ++y) {
        const unsigned char* fila = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
        for (int x = 0; x < g.ancho; ++x) {
            // Dots are packed eight to a byte, leftmost in the highest bit: x = 10 is byte 1,
            // shifted right by 5.
            g.tinta[static_cast<std::size_t>(y) * g.ancho + x] = (fila[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return g;
}

}  // namespace koltra
