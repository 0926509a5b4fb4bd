#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace koltra {

// UTF-8 text helpers. Widths, cuts and paddings count characters (code
// points), never bytes; an invalid byte counts as one character of its own.

// Decodes the character at `pos`; sets `largo` to its byte length. An invalid
// byte gives -1 with length 1.
char32_t decodificar(std::string_view texto, std::size_t pos, std::size_t& largo);
void anadir_utf8(std::string& destino, char32_t cp);

// Number of characters.
std::size_t largo(std::string_view texto);
// Byte offset of character number `n` (or the text's size).
std::size_t desplazamiento(std::string_view texto, std::size_t n);
// The first `n` characters.
std::string cortar(std::string_view texto, std::size_t n);
// Everything after the first `n` characters.
std::string resto(std::string_view texto, std::size_t n);
// Pieces of `n` characters (the last may be shorter); none for an empty text.
std::vector<std::string> trozos(std::string_view texto, std::size_t n);
// Padded with spaces on the right / left up to `n` characters; never cut.
std::string rellenar_derecha(std::string_view texto, std::size_t n);
std::string rellenar_izquierda(std::string_view texto, std::size_t n);

// Unicode White_Space.
bool es_espacio(char32_t cp);
// White space removed from both ends / the end.
std::string recortar(std::string_view texto);
std::string recortar_final(std::string_view texto);
// The same as recortar, as a view into `texto` (no copy).
std::string_view recortar_vista(std::string_view texto);

// `texto` with each line break shown as a space: one event, one log line,
// so a value cannot start a forged line of its own.
std::string en_una_linea(std::string texto);

// Split at every occurrence of `separador` (a plain text), keeping empty pieces.
std::vector<std::string> dividir(std::string_view texto, std::string_view separador);
// Replaces every occurrence of a plain text.
std::string reemplazar(std::string_view texto, std::string_view buscado, std::string_view nuevo);
// Upper case for the letters CP850 can print (ASCII and Latin-1).
std::string a_mayusculas(std::string_view texto);

// Invalid sequences replaced by U+FFFD, one per bad byte.
std::string utf8_valido(std::string_view texto);
// Offset of the first byte that is not valid UTF-8; npos when there is none.
std::size_t primer_byte_invalido(std::string_view texto);

// Composed form (NFC): "e" + combining acute becomes the one character "é",
// so widths, cuts and the code table see what the reader sees. Invalid
// bytes stay as they are, between composed stretches.
std::string componer(std::string_view texto);
// True when componer would give the text back unchanged (pure ASCII, Latin-1
// and most punctuation are decided without the Unicode tables).
bool es_compuesto(std::string_view texto);
// `texto` itself when it is already composed, else the composed text kept in `guardado`.
std::string_view componer_vista(std::string_view texto, std::string& guardado);

}  // namespace koltra
