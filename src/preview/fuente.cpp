#include "preview/fuente.hpp"

#include <cstdlib>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/error.hpp"
#include "platform/programa.hpp"

namespace koltra {

namespace fs = std::filesystem;

namespace {

std::string mensaje_freetype(FT_Error e) {
    const char* texto = FT_Error_String(e);
    return texto ? texto : "error " + std::to_string(e);
}

bool es_archivo(const fs::path& ruta) {
    std::error_code ec;
    return fs::is_regular_file(ruta, ec);
}

}  // namespace

fs::path buscar_fuente() {
    if (const char* v = std::getenv(VARIABLE_FUENTE); v != nullptr && *v != '\0') {
        if (es_archivo(v)) return v;
        throw Error(std::string("no se encuentra la fuente ") + v + " (" + VARIABLE_FUENTE + ")");
    }
    const fs::path junto = carpeta_del_programa() / FUENTE_JUNTO_AL_PROGRAMA;
    if (es_archivo(junto)) return junto;
    if (es_archivo(FUENTE_DEL_SISTEMA)) return FUENTE_DEL_SISTEMA;
    throw Error("no se encuentra la fuente DejaVu Sans Mono: ni " + junto.string() + " ni " +
                FUENTE_DEL_SISTEMA + "; indique otra con " + VARIABLE_FUENTE);
}

struct Fuente::Estado {
    FT_Library biblioteca = nullptr;
    FT_Face cara = nullptr;
    ~Estado() {
        if (cara) FT_Done_Face(cara);
        if (biblioteca) FT_Done_FreeType(biblioteca);
    }
};

Fuente::Fuente(const fs::path& ruta) : estado_(std::make_unique<Estado>()) {
    if (const FT_Error e = FT_Init_FreeType(&estado_->biblioteca)) {
        throw Error("FreeType: " + mensaje_freetype(e));
    }
    if (const FT_Error e = FT_New_Face(estado_->biblioteca, ruta.string().c_str(), 0, &estado_->cara)) {
        throw Error("fuente " + ruta.string() + ": " + mensaje_freetype(e));
    }
    if (!FT_IS_SCALABLE(estado_->cara)) throw Error("fuente " + ruta.string() + ": no es escalable");
}

Fuente::~Fuente() = default;

void Fuente::fijar_tamano(int pixeles) {
    if (const FT_Error e = FT_Set_Pixel_Sizes(estado_->cara, 0, static_cast<FT_UInt>(pixeles))) {
        throw Error("FreeType: " + mensaje_freetype(e));
    }
}

int Fuente::ascendente() const { return static_cast<int>(estado_->cara->size->metrics.ascender >> 6); }

int Fuente::descendente() const {
    return static_cast<int>(-(estado_->cara->size->metrics.descender >> 6));
}

double Fuente::avance(char32_t cp) {
    if (FT_Load_Char(estado_->cara, cp, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) return 0;
    return static_cast<double>(estado_->cara->glyph->advance.x) / 64.0;
}

GlifoFuente Fuente::glifo(char32_t cp, bool negrita) {
    GlifoFuente g;
    FT_Face cara = estado_->cara;
    if (FT_Get_Char_Index(cara, cp) == 0) return g;
    if (FT_Load_Char(cara, cp, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) return g;
    FT_GlyphSlot ranura = cara->glyph;
    if (negrita && ranura->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_EmboldenXY(&ranura->outline, 64, 0);
    }
    if (FT_Render_Glyph(ranura, FT_RENDER_MODE_MONO)) return g;
    const FT_Bitmap& b = ranura->bitmap;
    g.x = ranura->bitmap_left;
    g.y = -ranura->bitmap_top;
    g.ancho = static_cast<int>(b.width);
    g.alto = static_cast<int>(b.rows);
    g.tinta.assign(static_cast<std::size_t>(g.ancho) * g.alto, 0);
    for (int y = 0; y < g.alto; ++y) {
        const unsigned char* fila = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
        for (int x = 0; x < g.ancho; ++x) {
            g.tinta[static_cast<std::size_t>(y) * g.ancho + x] = (fila[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return g;
}

}  // namespace koltra
