/*
 * Turns raw receipt bytes into text that a failed comparison can show, and loads expected bytes
 * from disk. The encoder walks the input once: at each position it tries the command table in
 * order and, when nothing matches, writes out a single byte. The two functions share no state.
 */
#include "support/legible.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "render/escpos.hpp"

namespace koltra::prueba {

namespace {

using Nombrado = std::pair<std::string_view, std::string_view>;

// Longest sequences first, so ESC 3 24 is not read as a bare ESC.
const std::array<Nombrado, 13> COMANDOS = {{
    {CMD_CAJON, "[CAJON]"},
    {CMD_CUT, "[CUT]"},
    {CMD_CENTER, "[CENTER]"},
    {CMD_LEFT, "[LEFT]"},
    {CMD_BOLD_ON, "[BOLD_ON]"},
    {CMD_BOLD_OFF, "[BOLD_OFF]"},
    {CMD_SIZE_NORMAL, "[SIZE_NORMAL]"},
    {CMD_SIZE_ALTO, "[SIZE_ALTO]"},
    {CMD_INTERLINEADO_24, "[INTERLINEADO_24]"},
    {CMD_INIT, "[INIT]"},
    {CMD_TABLA_CP850, "[TABLA_CP850]"},
    {CMD_INTERLINEADO_NORMAL, "[INTERLINEADO_NORMAL]"},
    {LF, "\\n\n"},
}};

}  // namespace

std::string legible(std::string_view b) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string r;
    for (std::size_t i = 0; i < b.size();) {
        bool nombrado = false;
        for (const auto& [bytes, nombre] : COMANDOS) {
            // substr clips at the end of the input, so a command cut short there matches no entry
            // and comes out byte by byte.
            if (b.substr(i, bytes.size()) == bytes) {
                r.append(nombre);
                i += bytes.size();
                nombrado = true;
                break;
            }
        }
        if (nombrado) continue;
        const auto c = static_cast<unsigned char>(b[i++]);
        // Doubled so that a backslash in the data cannot be mistaken for the start of an escape
        // written here.
        if (c == '\\') {
            r.append("\\\\");
        } else if (c >= 0x20 && c < 0x7F) {
            r.push_back(static_cast<char>(c));
        } else {
            r.append("\\x");
            // High nibble first: 0xF8 is written as \xF8. The cast to unsigned keeps bytes above
            // 0x7F from giving a negative index.
            r.push_back(HEX[c >> 4]);
            r.push_back(HEX[c & 0x0F]);
        }
    }
    return r;
}

std::string leer_fixture(std::string_view relativa) {
    const std::string ruta = std::string(KOLTRA_FIXTURES) + "/" + std::string(relativa);
    std::ifstream f(ruta, std::ios::binary);
    if (!f) throw std::runtime_error("no se puede leer " + ruta);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace koltra::prueba
