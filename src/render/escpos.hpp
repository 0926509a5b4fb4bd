#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace koltra {

// Receipt bytes: ESC/POS commands and CP850 text.
using Bytes = std::string;

inline constexpr std::string_view ESC{"\x1b", 1};  // escape prefix
inline constexpr std::string_view GS{"\x1d", 1};   // group-separator prefix

inline constexpr std::string_view CMD_INIT{"\x1b\x40", 2};            // ESC @, initialise
inline constexpr std::string_view CMD_TABLA_CP850{"\x1b\x74\x02", 3}; // ESC t 2, code table PC850
inline constexpr std::string_view CMD_CENTER{"\x1b\x61\x01", 3};      // ESC a 1, centred
inline constexpr std::string_view CMD_LEFT{"\x1b\x61\x00", 3};        // ESC a 0, left
inline constexpr std::string_view CMD_BOLD_ON{"\x1b\x45\x01", 3};     // ESC E 1, emphasised on
inline constexpr std::string_view CMD_BOLD_OFF{"\x1b\x45\x00", 3};    // ESC E 0, emphasised off
inline constexpr std::string_view CMD_SIZE_NORMAL{"\x1d\x21\x00", 3}; // GS ! 0, normal size
inline constexpr std::string_view CMD_SIZE_ALTO{"\x1d\x21\x10", 3};   // GS ! 0x10, double width
inline constexpr std::string_view CMD_CUT{"\x1d\x56\x41\x00", 4};     // GS V 65 0, feed and cut
inline constexpr std::string_view CMD_CAJON{"\x1b\x70\x00\x19\xfa", 5};  // ESC p 0 25 250, drawer pulse
inline constexpr std::string_view CMD_INTERLINEADO_24{"\x1b\x33\x18", 3};  // ESC 3 24, line spacing 24
inline constexpr std::string_view CMD_INTERLINEADO_NORMAL{"\x1b\x32", 2};  // ESC 2, default spacing
inline constexpr std::string_view LF{"\x0a", 1};                           // line feed

// Line width used when a caller gives none.
inline constexpr int ANCHO_POR_DEFECTO = 42;

// Vendor web address printed in every footer (set at build time).
extern const std::string_view SITIO_WEB;

// "-" / "." repeated `ancho` times, then a line feed.
Bytes SEP(int ancho);
Bytes DOTS(int ancho);

// "Impreso por | {SITIO_WEB}", three line feeds and the cut.
Bytes pie();

// CP850 encoding of UTF-8 text, composed first (NFC). Typographic quotes,
// dashes, the minus sign, the bullet and the ellipsis become their one-byte
// look-alikes; every other character CP850 lacks (and every invalid byte)
// becomes one "?". One byte per composed character, always.
Bytes enc(std::string_view texto);
// The same bytes appended to `destino`, for renderers that build a ticket piece by piece.
void anadir_enc(Bytes& destino, std::string_view texto);

// An HTML fragment reduced to plain text: break tags to line feeds, tags
// removed, "&nbsp;" to a space, runs of spaces to one, ends trimmed.
std::string limpiar(std::string_view texto);

// Paper width in whole millimetres, as read from the job record, to a line
// width: up to 58 mm 32 characters, up to 80 mm 46, wider 56. No width
// counts as 80.
int mm_a_caracteres(std::optional<long long> mm);

}  // namespace koltra
