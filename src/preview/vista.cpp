/*
 * Turns an ESC/POS byte stream into a grey picture of the printed paper, in two passes.
 * vista_previa first runs Interprete, which steps through the bytes keeping the printer's state
 * (justification, size, bold, spacing, pending line) and records characters, image blocks, cuts
 * and drawer pulses with their positions in a Papel. Only then is the paper's height known, so the
 * picture is allocated and Lienzo paints the records onto it. Character cells come from Celdas, a
 * process-wide cache guarded by its own mutex, while the interpreter and the canvas belong to one
 * call.
 */
#include "preview/vista.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "preview/fuente.hpp"
#include "render/escpos.hpp"
#include "texto/texto.hpp"

namespace koltra {

namespace {

// The decoding table is the encoder's own, read backwards, so the two can
// never disagree.
struct TablaCp850 {
    std::array<char32_t, 256> cp{};
    TablaCp850() {
        for (int b = 0; b < 0x80; ++b) cp[b] = static_cast<char32_t>(b);
        for (int b = 0x80; b < 0x100; ++b) cp[b] = U'?';
        // Only single bytes from 0x80 up are taken, so a character the encoder turns into ASCII or
        // into several bytes cannot overwrite the identity half. Bytes that nothing maps to keep
        // the '?' set above.
        for (char32_t c = 0xA0; c < 0x2600; ++c) {
            std::string u;
            anadir_utf8(u, c);
            const Bytes e = enc(u);
            if (e.size() == 1 && static_cast<unsigned char>(e[0]) >= 0x80) {
                cp[static_cast<unsigned char>(e[0])] = c;
            }
        }
    }
};

enum class Justificacion { izquierda, centro, derecha };

struct Caracter {
    char32_t cp;
    int ancho;  // width multiplier
    int alto;   // height multiplier
    bool negrita;
};

struct Glifo {
    char32_t cp;
    // The corner is the top left in print-area dots, without the paper margin; ancho and alto are
    // multipliers of the 12 x 24 cell, not dots.
    int x, y, ancho, alto;
    bool negrita;
};

// datos is a view into the stream given to Interprete, not a copy, so that stream must stay alive
// until the block is painted.
struct Bloque {
    std::string_view datos;  // packed rows, possibly fewer than declared
    int x, y;
    int bytes_fila, filas;
    int escala_x, escala_y;
};

// The paper as laid out by the interpreter: what goes where, in dots from
// the top-left corner of the print area.
struct Papel {
    std::vector<Glifo> glifos;
    std::vector<Bloque> bloques;
    // Heights in dots, taken where the blade falls, before AVANCE_CORTE moves the paper on.
    std::vector<int> cortes;
    std::vector<int> pulsos;
    int alto = 0;
};

constexpr int MARGEN_SUPERIOR = 16;
constexpr int MARGEN_INFERIOR = 16;
constexpr int AVANCE_CORTE = 12;  // paper moved past the cutter before the next receipt
// One stop every 8 cells of normal width, 96 dots, whatever the current character size.
constexpr int PASO_TABULADOR = 8 * ANCHO_CELDA;

class Interprete {
public:
    Interprete(std::string_view b, int puntos, int alto_maximo)
        : b_(b), puntos_(puntos), alto_maximo_(alto_maximo) {
        papel_.alto = MARGEN_SUPERIOR;
    }

    // Call once: the result is moved out of papel_. The line printed after the loop is text that
    // ended without a line feed. Records may lie below the clamped height; Lienzo cuts them off
    // when painting.
    Papel ejecutar(Vista& v) {
        while (i_ < b_.size() && !lleno_) paso(v);
        imprimir_linea(v, false);
        if (papel_.alto > alto_maximo_) {
            papel_.alto = alto_maximo_;
            v.recortada = true;
        }
        return std::move(papel_);
    }

private:
    // Whether `n` more bytes follow the command byte(s) already read.
    bool hay(std::size_t n) const { return b_.size() - i_ >= n; }
    // Reads relative to i_ without a check, so hay(k + 1) must hold first.
    unsigned char at(std::size_t k) const { return static_cast<unsigned char>(b_[i_ + k]); }

    // An incomplete command can only be the last thing in the stream, so what is left of it is
    // dropped rather than read as text.
    void truncado(Vista& v) {
        ++v.omitidos;
        i_ = b_.size();
    }

    // Skips a command of `largo` bytes (prefix included) that is not drawn.
    void saltar(Vista& v, std::size_t largo) {
        ++v.omitidos;
        // largo may come from length bytes in the stream and exceed what is left. The check keeps
        // i_ from passing the size, which would make the subtraction in hay wrap to a huge count.
        if (!hay(largo)) {
            i_ = b_.size();
            return;
        }
        i_ += largo;
    }

    // Pending text is dropped, not printed. justificacion_linea_ needs no reset, since anadir sets
    // it with the first character of each line.
    void reiniciar() {
        justificacion_ = Justificacion::izquierda;
        negrita_ = false;
        ancho_ = alto_ = 1;
        interlineado_ = INTERLINEADO_NORMAL;
        linea_.clear();
        ancho_linea_ = 0;
    }

    // lleno_ is not cleared again: once the paper reaches alto_maximo_ the loop in ejecutar stops,
    // however much more the stream asks for.
    void avanzar(int puntos) {
        papel_.alto += std::max(0, puntos);
        if (papel_.alto >= alto_maximo_) lleno_ = true;
    }

    // Prints the line buffer. `salto`: a line feed asked for it, so an empty
    // buffer still feeds one line.
    void imprimir_linea(Vista& v, bool salto) {
        if (linea_.empty()) {
            if (salto) avanzar(interlineado_);
            return;
        }
        // The tallest character sets the line's height and smaller ones share its bottom edge:
        // beside a double-height character alto is 48, and a normal one is placed 48 - 24 = 24
        // dots lower.
        int alto = 0;
        for (const auto& c : linea_) alto = std::max(alto, ALTO_CELDA * c.alto);
        int x = 0;
        // On 576 dots, ten normal characters take 120, so centred they start at (576 - 120) / 2 =
        // 228.
        if (justificacion_linea_ == Justificacion::centro) x = (puntos_ - ancho_linea_) / 2;
        if (justificacion_linea_ == Justificacion::derecha) x = puntos_ - ancho_linea_;
        x = std::max(0, x);
        for (const auto& c : linea_) {
            const int w = ANCHO_CELDA * c.ancho;
            const int h = ALTO_CELDA * c.alto;
            // Spaces only move x. Leaving them unrecorded also means that a receipt without
            // visible text does not need the font.
            if (c.cp != U' ') {
                papel_.glifos.push_back({c.cp, x, papel_.alto + alto - h, c.ancho, c.alto, c.negrita});
            }
            x += w;
        }
        ++v.lineas;
        linea_.clear();
        ancho_linea_ = 0;
        // The feed is the line spacing, 30 by default, but grows to 48 for double height so that a
        // tall line does not overlap the next one.
        avanzar(std::max(interlineado_, alto));
    }

    // Wraps before the character that would not fit: at 576 dots, 48 normal characters fill a line
    // and the 49th starts the next. That wrap may fill the paper, hence the check of lleno_ after
    // it.
    void anadir(Vista& v, char32_t cp) {
        const int w = ANCHO_CELDA * ancho_;
        if (w > puntos_) return;  // a character wider than the paper is never printed
        if (ancho_linea_ + w > puntos_) imprimir_linea(v, false);
        if (lleno_) return;
        // The line keeps the justification in force at its first character; an ESC a in mid-line
        // takes effect from the next line.
        if (linea_.empty()) justificacion_linea_ = justificacion_;
        linea_.push_back({cp, ancho_, alto_, negrita_});
        ancho_linea_ += w;
    }

    // Pads with spaces to the next stop: from 60 dots it is (60 / 96 + 1) * 96 = 96, three normal
    // spaces away. A double-width space takes 24 dots, so one brings the line to 84 and the loop
    // ends there rather than pass the stop. A stop beyond the paper prints the line instead.
    void tabulador(Vista& v) {
        const int destino = (ancho_linea_ / PASO_TABULADOR + 1) * PASO_TABULADOR;
        if (destino > puntos_) {
            imprimir_linea(v, false);
            return;
        }
        while (ancho_linea_ + ANCHO_CELDA * ancho_ <= destino && ancho_linea_ < destino) {
            const int antes = ancho_linea_;
            anadir(v, U' ');
            if (ancho_linea_ <= antes) break;
        }
    }

    // The parameter comes either as a number or as its ASCII digit. Other values leave j as it
    // was, and the caller counts an omission.
    static bool justificacion_de(unsigned char n, Justificacion& j) {
        switch (n) {
            case 0: case '0': j = Justificacion::izquierda; return true;
            case 1: case '1': j = Justificacion::centro; return true;
            case 2: case '2': j = Justificacion::derecha; return true;
            default: return false;
        }
    }

    // i_ still points at the ESC, so the lengths given to hay and saltar include it: hay(3) asks
    // for ESC, the command byte and one parameter. Each branch must move i_ past the whole
    // command, or its parameters would be printed as text.
    void esc(Vista& v) {
        if (!hay(2)) return truncado(v);
        const unsigned char c = at(1);
        switch (c) {
            case '@':
                reiniciar();
                i_ += 2;
                return;
            case '2':
                interlineado_ = INTERLINEADO_NORMAL;
                i_ += 2;
                return;
            case 'a':
            case 'E':
            case '3':
            case '!':
            case 'd':
            case 'J': {
                if (!hay(3)) return truncado(v);
                const unsigned char n = at(2);
                i_ += 3;
                if (c == 'a') {
                    if (!justificacion_de(n, justificacion_)) ++v.omitidos;
                } else if (c == 'E') {
                    negrita_ = (n & 1) != 0;
                } else if (c == '3') {
                    interlineado_ = n;
                } else if (c == '!') {
                    // Sets all three attributes at once: 0x30 gives double height and width and
                    // also turns bold off.
                    negrita_ = (n & 0x08) != 0;
                    alto_ = (n & 0x10) ? 2 : 1;
                    ancho_ = (n & 0x20) ? 2 : 1;
                } else if (c == 'd') {
                    // The pending line is printed with its own feed first and the n lines come on
                    // top: ESC d 3 at normal spacing adds 90 dots.
                    imprimir_linea(v, false);
                    avanzar(n * interlineado_);
                } else {
                    imprimir_linea(v, false);
                    avanzar(n);
                }
                return;
            }
            case 'p': {
                if (!hay(5)) return truncado(v);
                i_ += 5;
                ++v.pulsos_cajon;
                // Repeated pulses at one height are all counted but marked once. The pending line
                // is not printed, so the mark sits level with that line's top.
                if (papel_.pulsos.empty() || papel_.pulsos.back() != papel_.alto) {
                    papel_.pulsos.push_back(papel_.alto);
                }
                return;
            }
            case 't':  // code table: the text is drawn as CP850, which receipts select
                if (!hay(3)) return truncado(v);
                i_ += 3;
                return;
            // Known commands that change nothing we draw (underline,
            // rotation, ...): one parameter.
            case '-': case 'G': case 'M': case 'R': case 'V': case '{': case ' ':
            case '=': case 'r': case 'U':
                return saltar(v, 3);
            case '$': case '\\': case 'B':
                return saltar(v, 4);
            case 'c':
                return saltar(v, 4);
            case '*': {  // bit image: m nL nH data
                if (!hay(5)) return truncado(v);
                const std::size_t n = at(3) + 256u * at(4);
                // The data must be skipped by its exact size or it would be read as text. Modes 32
                // and 33 carry 3 bytes per column: with nL = 64 and nH = 1, n is 320 and 5 + 960
                // bytes are skipped.
                const std::size_t k = (at(2) == 32 || at(2) == 33) ? 3 : 1;
                return saltar(v, 5 + n * k);
            }
            case 'D': {  // tab stops, up to a NUL
                std::size_t k = 2;
                while (i_ + k < b_.size() && b_[i_ + k] != '\0') ++k;
                if (i_ + k >= b_.size()) return truncado(v);
                return saltar(v, k + 1);
            }
            default:
                return saltar(v, 2);
        }
    }

    void raster(Vista& v) {
        // GS v 0 m xL xH yL yH data
        if (!hay(8)) return truncado(v);
        const unsigned char m = at(3);
        const int bytes_fila = at(4) + 256 * at(5);
        const int filas = at(6) + 256 * at(7);
        i_ += 8;
        // The mode arrives as 0 to 3 or as '0' to '3'. Others are counted as omitted, but their
        // data is still consumed below, since the bitmap would otherwise be read as commands.
        const int modo = (m >= '0' && m <= '3') ? m - '0' : m;
        if (modo > 3) {
            ++v.omitidos;
        }
        const std::size_t declarado = static_cast<std::size_t>(bytes_fila) * filas;
        const std::size_t hay_datos = std::min(declarado, b_.size() - i_);
        std::string_view datos = b_.substr(i_, hay_datos);
        i_ += hay_datos;
        if (hay_datos < declarado) ++v.omitidos;
        if (modo > 3 || bytes_fila == 0 || filas == 0) return;

        imprimir_linea(v, false);
        if (lleno_) return;
        // Bit 0 doubles the width and bit 1 the height, so mode 3 does both.
        const int sx = (modo & 1) ? 2 : 1;
        const int sy = (modo & 2) ? 2 : 1;
        const int ancho = bytes_fila * 8 * sx;
        int x = 0;
        if (justificacion_ == Justificacion::centro) x = (puntos_ - ancho) / 2;
        if (justificacion_ == Justificacion::derecha) x = puntos_ - ancho;
        x = std::max(0, x);
        // A cut-short block prints only the rows that arrived.
        const int llegadas = static_cast<int>((hay_datos + bytes_fila - 1) / bytes_fila);
        // The division above rounds up so that a partial row counts: 100 bytes at 48 per row give
        // (100 + 47) / 48 = 3 rows, and Lienzo stops at the last byte. With no data, no image is
        // counted.
        if (llegadas == 0) return;
        papel_.bloques.push_back({datos, x, papel_.alto, bytes_fila, llegadas, sx, sy});
        ++v.imagenes;
        avanzar(llegadas * sy);
    }

    // largo is the length of the whole command and avance the dots fed before the cut. The pending
    // line goes out first so that its text stays above the mark. If the paper is full by then, the
    // cut is counted but gets no mark.
    void corte(Vista& v, std::size_t largo, int avance) {
        if (!hay(largo)) return truncado(v);
        i_ += largo;
        imprimir_linea(v, false);
        avanzar(avance);
        ++v.cortes;
        if (lleno_) return;
        papel_.cortes.push_back(papel_.alto);
        avanzar(AVANCE_CORTE);
    }

    void gs(Vista& v) {
        if (!hay(2)) return truncado(v);
        const unsigned char c = at(1);
        switch (c) {
            case '!': {
                if (!hay(3)) return truncado(v);
                const unsigned char n = at(2);
                i_ += 3;
                // Sizes run from 1 to 8: 0x11 gives width 2 and height 2. Unlike ESC !, this
                // leaves bold as it was.
                ancho_ = ((n >> 4) & 7) + 1;
                alto_ = (n & 7) + 1;
                return;
            }
            case 'V': {
                if (!hay(3)) return truncado(v);
                const unsigned char m = at(2);
                if (m == 0 || m == 1 || m == '0' || m == '1') return corte(v, 3, 0);
                // These forms carry a fourth byte, the dots to feed before cutting; the ones above
                // have three bytes in all.
                if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
                    if (!hay(4)) return truncado(v);
                    return corte(v, 4, at(3));
                }
                return saltar(v, 3);
            }
            case 'v': {
                if (!hay(3)) return truncado(v);
                if (at(2) != '0') return saltar(v, 3);
                return raster(v);
            }
            case 'B': case 'H': case 'h': case 'w': case 'f': case 'a': case 'r': case 'I':
            case '/': case 'b': case 'E':
                return saltar(v, 3);
            case 'L': case 'W': case 'P': case '$': case '\\':
                return saltar(v, 4);
            case '(': {  // GS ( fn pL pH data
                if (!hay(5)) return truncado(v);
                return saltar(v, 5 + at(3) + 256u * at(4));
            }
            case '8': {  // GS 8 L p1 p2 p3 p4 data
                if (!hay(7)) return truncado(v);
                // The bytes are widened before the shift: as an int, a value of 128 or more
                // shifted by 24 would reach the sign bit.
                const std::size_t n = at(3) + (std::size_t{at(4)} << 8) + (std::size_t{at(5)} << 16) +
                                      (std::size_t{at(6)} << 24);
                return saltar(v, 7 + n);
            }
            case '*': {  // GS * x y data (x * y * 8 bytes)
                if (!hay(4)) return truncado(v);
                return saltar(v, 4 + std::size_t{at(2)} * at(3) * 8);
            }
            case 'k': {  // barcode
                if (!hay(3)) return truncado(v);
                const unsigned char m = at(2);
                // Types 0 to 6 end at a NUL, while the others give their length in a byte. Reading
                // one as the other would spill barcode data into the text.
                if (m <= 6) {
                    std::size_t k = 3;
                    while (i_ + k < b_.size() && b_[i_ + k] != '\0') ++k;
                    if (i_ + k >= b_.size()) return truncado(v);
                    return saltar(v, k + 1);
                }
                if (!hay(4)) return truncado(v);
                return saltar(v, 4 + std::size_t{at(3)});
            }
            default:
                return saltar(v, 2);
        }
    }

    // Each path moves i_ forward by at least one byte or to the end, which is what makes the loop
    // in ejecutar finish.
    void paso(Vista& v) {
        const unsigned char c = at(0);
        if (c == 0x1B) return esc(v);
        if (c == 0x1D) return gs(v);
        if (c == 0x1C) return saltar(v, hay(2) && at(1) == 'p' ? 4 : 2);
        if (c == 0x10) {  // DLE real-time commands
            if (hay(2) && at(1) == 0x14) return saltar(v, 5);
            return saltar(v, 3);
        }
        if (c == '\n') {
            ++i_;
            return imprimir_linea(v, true);
        }
        if (c == '\r') {  // ignored, as with auto line feed off
            ++i_;
            return;
        }
        if (c == '\t') {
            ++i_;
            return tabulador(v);
        }
        if (c < 0x20) {
            ++i_;
            ++v.omitidos;
            return;
        }
        ++i_;
        static const TablaCp850 tabla;
        anadir(v, tabla.cp[c]);
    }

    std::string_view b_;
    std::size_t i_ = 0;
    int puntos_;
    int alto_maximo_;
    bool lleno_ = false;
    Papel papel_;

    Justificacion justificacion_ = Justificacion::izquierda;
    Justificacion justificacion_linea_ = Justificacion::izquierda;
    bool negrita_ = false;
    int ancho_ = 1;
    int alto_ = 1;
    int interlineado_ = INTERLINEADO_NORMAL;
    std::vector<Caracter> linea_;
    int ancho_linea_ = 0;
};

// One character cell drawn once with the monospaced font, grey levels
// 0 (ink) to 255 (paper).
using Celda = std::array<std::uint8_t, ANCHO_CELDA * ALTO_CELDA>;

// The font scaled to the cell and the cells drawn so far, shared by every
// preview of the process; previews may be drawn on any thread.
class Celdas {
public:
    Celdas() : fuente_(buscar_fuente()) {
        // Largest size whose advance and height fit the 12 x 24 cell.
        for (int px = 24; px > 6; --px) {
            fuente_.fijar_tamano(px);
            if (fuente_.avance(U'W') <= ANCHO_CELDA + 0.3 &&
                fuente_.ascendente() + fuente_.descendente() <= ALTO_CELDA + 0.5) {
                break;
            }
        }
        // Distance from the cell's top to the baseline, with the font's height centred: ascent 17
        // and descent 5 leave 2 spare dots, so base_ is 1 + 17 = 18. If no size passed the test,
        // the last one tried, 7, stays in use.
        base_ = (ALTO_CELDA - (fuente_.ascendente() + fuente_.descendente())) / 2 + fuente_.ascendente();
    }

    std::mutex& mutex() { return mutex_; }

    // Call with mutex() held.
    const Celda& celda(char32_t cp, bool negrita) {
        // Bold goes in bit 32, above the character's own bits, so the two styles never share a
        // key. The returned reference survives later insertions, as unordered_map does not move
        // its elements.
        const std::uint64_t clave = (std::uint64_t{negrita} << 32) | cp;
        auto it = celdas_.find(clave);
        if (it != celdas_.end()) return it->second;
        return celdas_.emplace(clave, dibujar(cp, negrita)).first->second;
    }

private:
    Celda dibujar(char32_t cp, bool negrita) {
        Celda c;
        c.fill(255);
        const GlifoFuente g = fuente_.glifo(cp, negrita);
        // Centres the glyph's advance, not its ink, which keeps the font's own side spacing. Ink
        // outside the cell is skipped below, since it would land in a neighbouring row or past the
        // array.
        const int x0 = static_cast<int>((ANCHO_CELDA - fuente_.avance(cp)) / 2.0) + g.x;
        const int y0 = base_ + g.y;
        for (int y = 0; y < g.alto; ++y) {
            const int cy = y0 + y;
            if (cy < 0 || cy >= ALTO_CELDA) continue;
            for (int x = 0; x < g.ancho; ++x) {
                const int cx = x0 + x;
                if (cx < 0 || cx >= ANCHO_CELDA) continue;
                if (g.tinta[static_cast<std::size_t>(y) * g.ancho + x]) c[cy * ANCHO_CELDA + cx] = 0;
            }
        }
        return c;
    }

    Fuente fuente_;
    int base_ = 0;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, Celda> celdas_;
};

// Built on first use, and the language makes that initialisation thread-safe. If the constructor
// throws, the object stays unbuilt and the next call tries again.
Celdas& celdas() {
    static Celdas c;
    return c;
}

class Lienzo {
public:
    // Keeps a reference but copies the height, so the image must already have its final size and
    // must outlive the canvas.
    Lienzo(ImagenGris& img, int puntos) : img_(img), alto_(img.alto), puntos_(puntos) {}

    std::uint8_t* fila(int y) { return img_.fila(y); }

    // The darker value wins, so a cell's white background does not erase what is already painted.
    // Enlarging repeats dots: at double width, columns 0 and 1 of the character both read cell
    // column 0.
    void glifo(const Glifo& g, const Celda& c) {
        const int w = ANCHO_CELDA * g.ancho;
        const int h = ALTO_CELDA * g.alto;
        // Nothing lands outside the print area.
        const int x0 = std::max(0, g.x), x1 = std::min(puntos_, g.x + w);
        for (int dy = 0; dy < h; ++dy) {
            const int y = g.y + dy;
            if (y < 0 || y >= alto_) continue;
            const std::uint8_t* origen = c.data() + (dy / g.alto) * ANCHO_CELDA;
            std::uint8_t* destino = fila(y) + MARGEN_PAPEL;
            if (g.ancho == 1) {  // the common case, kept free of divisions
                const std::uint8_t* o = origen - g.x;
                for (int x = x0; x < x1; ++x) destino[x] = std::min(destino[x], o[x]);
                continue;
            }
            for (int x = x0; x < x1; ++x) {
                destino[x] = std::min(destino[x], origen[(x - g.x) / g.ancho]);
            }
        }
    }

    void bloque(const Bloque& b) {
        const int ancho_puntos = b.bytes_fila * 8;
        for (int f = 0; f < b.filas; ++f) {
            const std::size_t desde = static_cast<std::size_t>(f) * b.bytes_fila;
            if (desde >= b.datos.size()) break;
            for (int sy = 0; sy < b.escala_y; ++sy) {
                const int y = b.y + f * b.escala_y + sy;
                if (y >= alto_) return;
                std::uint8_t* linea = fila(y) + MARGEN_PAPEL;
                for (int px = 0; px < ancho_puntos; ++px) {
                    const std::size_t k = desde + px / 8;
                    if (k >= b.datos.size()) break;
                    const auto byte = static_cast<unsigned char>(b.datos[k]);
                    // The highest bit is the leftmost dot: px = 10 reads byte 1 with mask 0x80 >>
                    // 2 = 0x20. Clear bits leave the paper untouched.
                    if (!(byte & (0x80 >> (px % 8)))) continue;
                    for (int sx = 0; sx < b.escala_x; ++sx) {
                        const int x = b.x + px * b.escala_x + sx;
                        if (x >= 0 && x < puntos_) linea[x] = 0;
                    }
                }
            }
        }
    }

    // Dashed line across the whole paper, margins included.
    void corte(int y) {
        for (int dy = 0; dy < 2; ++dy) {
            const int fila = y + dy;
            if (fila < 0 || fila >= alto_) continue;
            std::uint8_t* p = this->fila(fila);
            for (int x = 0; x < img_.ancho; ++x) {
                if ((x / 8) % 2 == 0) p[x] = 0;
            }
        }
    }

    // A small drawer pictogram in the left margin: a box with a handle.
    void cajon(int y) {
        // With a margin of 32, x runs from 6 to 25, so the drawing stays clear of the print area.
        const int x0 = 6, x1 = MARGEN_PAPEL - 7;
        const int y0 = y, y1 = y + 14;
        for (int fy = y0; fy <= y1; ++fy) {
            if (fy < 0 || fy >= alto_) continue;
            std::uint8_t* p = fila(fy);
            for (int fx = x0; fx <= x1; ++fx) {
                const bool borde = fy <= y0 + 1 || fy >= y1 - 1 || fx <= x0 + 1 || fx >= x1 - 1;
                const bool asa = fy >= y0 + 6 && fy <= y0 + 8 && fx >= x0 + 6 && fx <= x1 - 6;
                if (borde || asa) p[fx] = 0;
            }
        }
    }

private:
    ImagenGris& img_;
    int alto_;
    int puntos_;
};

}  // namespace

char32_t cp850_a_unicode(unsigned char byte) {
    static const TablaCp850 tabla;
    return tabla.cp[byte];
}

Vista vista_previa(std::string_view bytes, const OpcionesVista& opciones) {
    Vista v;
    const int puntos = std::clamp(opciones.puntos, PUNTOS_MINIMO, PUNTOS_MAXIMO);
    const int alto_maximo = std::clamp(opciones.alto_maximo, 64, ALTO_MAXIMO_PAPEL);

    Interprete interprete(bytes, puntos, alto_maximo);
    const Papel papel = interprete.ejecutar(v);

    // An empty stream gives 16 + 16 = 32 rows of blank paper. The bottom margin is given up when
    // the cap leaves no room for it.
    const int alto = std::min(papel.alto + MARGEN_INFERIOR, alto_maximo);
    v.imagen.ancho = puntos + 2 * MARGEN_PAPEL;
    v.imagen.alto = alto;
    v.imagen.pixeles.assign(static_cast<std::size_t>(v.imagen.ancho) * alto, 255);

    Lienzo lienzo(v.imagen, puntos);
    for (const auto& b : papel.bloques) lienzo.bloque(b);
    // The lock is taken once for all the characters, because celda may use the shared font and add
    // to the cache. With no glyphs recorded, the font is not even loaded.
    if (!papel.glifos.empty()) {
        Celdas& c = celdas();
        std::lock_guard<std::mutex> g(c.mutex());
        for (const auto& gl : papel.glifos) lienzo.glifo(gl, c.celda(gl.cp, gl.negrita));
    }
    for (int y : papel.cortes) lienzo.corte(y);
    for (int y : papel.pulsos) lienzo.cajon(y);
    return v;
}

std::string resumen_vista(const Vista& v, std::size_t bytes) {
    std::string r = std::to_string(bytes) + " bytes, " + std::to_string(v.lineas) +
                    (v.lineas == 1 ? " línea" : " líneas");
    if (v.imagenes > 0) {
        r += ", " + std::to_string(v.imagenes) + (v.imagenes == 1 ? " imagen" : " imágenes");
    }
    r += v.cortes > 0 ? ", corte: sí" : ", corte: no";
    r += v.pulsos_cajon > 0 ? ", cajón: sí" : ", cajón: no";
    if (v.omitidos > 0) r += ", " + std::to_string(v.omitidos) + " comandos omitidos";
    // For a cut-off paper the picture's height equals the cap in use, since the bottom margin no
    // longer fits.
    if (v.recortada) r += ", papel cortado a " + std::to_string(v.imagen.alto) + " puntos";
    return r;
}

bool guardar_png(const Vista& vista, const std::string& ruta) {
    if (vista.imagen.vacia()) return false;
    std::string png;
    // Encoding comes before opening, which truncates, so a failure here leaves an existing file as
    // it was.
    try {
        png = codificar_png_bits(vista.imagen);
    } catch (const Error&) {
        return false;
    }
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(png.data(), static_cast<std::streamsize>(png.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them as
    // well as the flush.
    return static_cast<bool>(f.flush());
}

void cargar_fuente() { celdas(); }

}  // namespace koltra
