#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/imagen.hpp"

namespace koltra {

// Print-area widths of the usual rolls, in dots (8 dots per millimetre).
inline constexpr int PUNTOS_80MM = 576;
inline constexpr int PUNTOS_58MM = 384;
// Blank paper on each side of the print area, where the printer never prints.
inline constexpr int MARGEN_PAPEL = 32;
// Font A: 12 x 24 dots per character.
inline constexpr int ANCHO_CELDA = 12;
inline constexpr int ALTO_CELDA = 24;
// Line spacing after ESC @ or ESC 2.
inline constexpr int INTERLINEADO_NORMAL = 30;
// Hostile input cannot ask for an unbounded picture: the paper stops here
// (4 m of roll) and the rest of the stream is not drawn.
inline constexpr int ALTO_MAXIMO_PAPEL = 32000;
// Accepted print-area widths.
inline constexpr int PUNTOS_MINIMO = 96;
inline constexpr int PUNTOS_MAXIMO = 2048;

struct OpcionesVista {
    int puntos = PUNTOS_80MM;             // print-area width (clamped to the limits above)
    int alto_maximo = ALTO_MAXIMO_PAPEL;  // paper length cap, in dots
};

// What the printer would have put on paper, and what it made of the stream.
struct Vista {
    ImagenGris imagen;       // white paper, black print
    int omitidos = 0;        // unknown, unsupported or truncated commands skipped
    int cortes = 0;          // GS V
    int pulsos_cajon = 0;    // ESC p
    int lineas = 0;          // printed lines of text
    int imagenes = 0;        // GS v 0 blocks
    bool recortada = false;  // the stream ran past alto_maximo; the rest is not drawn
};

// Interprets an ESC/POS byte stream (the commands the agent emits, CP850
// text) and draws the paper. Never throws on content; throws Error when
// there is text to draw and no font (see cargar_fuente).
Vista vista_previa(std::string_view bytes, const OpcionesVista& opciones = {});

// One line for people: "1234 bytes, 52 líneas, 1 imagen, corte: sí, cajón: no"
// (and the skipped commands and a cut-off paper when there are any).
std::string resumen_vista(const Vista& vista, std::size_t bytes);

// Writes the picture as PNG; false when it cannot be written.
bool guardar_png(const Vista& vista, const std::string& ruta);

// Unicode character of a CP850 byte.
char32_t cp850_a_unicode(unsigned char byte);

// Loads the monospaced font text is drawn with, once for the process (see
// buscar_fuente); throws Error with a clear message when there is none.
// vista_previa calls it when it has text to draw; programs call it first to
// fail before any work.
void cargar_fuente();

}  // namespace koltra
