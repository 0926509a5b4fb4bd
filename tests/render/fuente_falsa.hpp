#pragma once

// Shared by the pre-invoice, invoice and dispatch tests: an image source
// that records what the renderers ask for and answers fixed bytes, plus
// helpers that keep expected receipts readable.

#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/escpos.hpp"
#include "render/imagenes.hpp"

namespace koltra::prueba {

class FuenteFalsa : public FuenteImagenes {
public:
    struct PeticionLogo {
        std::string servidor_url;
        std::string empresa;
        std::string logo_hash;
    };

    std::optional<Bytes> logo;  // what descargar_logo answers
    Bytes qr;                   // what qr_a_escpos answers
    std::vector<PeticionLogo> logos;
    std::vector<std::pair<std::string, int>> qrs;

    std::optional<Bytes> descargar_logo(const std::string& servidor_url, const std::string& empresa,
                                        std::string_view logo_hash) override {
        logos.push_back({servidor_url, empresa, std::string(logo_hash)});
        return logo;
    }
    Bytes qr_a_escpos(const std::string& url_qr, int ancho_chars) override {
        qrs.emplace_back(url_qr, ancho_chars);
        return qr;
    }
};

inline std::string leer_fixture(const std::string& nombre) {
    std::ifstream archivo(std::string(KOLTRA_FIXTURES) + "/" + nombre, std::ios::binary);
    std::ostringstream contenido;
    contenido << archivo.rdbuf();
    return contenido.str();
}

// `n` spaces.
inline std::string sp(std::size_t n) { return std::string(n, ' '); }

// Concatenation of command constants and already-encoded pieces.
inline Bytes unir(std::initializer_list<std::string_view> piezas) {
    Bytes r;
    for (auto p : piezas) r.append(p);
    return r;
}

// Receipt bytes as text a person can compare: one output line per printed
// line, commands by name, other bytes in hex.
inline std::string legible(std::string_view b) {
    static const std::pair<std::string_view, std::string_view> nombres[] = {
        {CMD_CUT, "<CUT>"},         {CMD_INIT, "<INIT>"},       {CMD_CENTER, "<CENTER>"},
        {CMD_LEFT, "<LEFT>"},       {CMD_BOLD_ON, "<B>"},       {CMD_BOLD_OFF, "</B>"},
        {CMD_SIZE_NORMAL, "<N>"},   {CMD_SIZE_ALTO, "<ALTO>"},
    };
    std::string r;
    for (std::size_t i = 0; i < b.size();) {
        bool hecho = false;
        for (const auto& [cmd, nombre] : nombres) {
            if (b.substr(i, cmd.size()) == cmd) {
                r += nombre;
                i += cmd.size();
                hecho = true;
                break;
            }
        }
        if (hecho) continue;
        const auto c = static_cast<unsigned char>(b[i++]);
        if (c == '\n') {
            r += "\\n\n";
        } else if (c >= 0x20 && c < 0x7f && c != '\\') {
            r += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

inline bool contiene(std::string_view bytes, std::string_view pieza) {
    return bytes.find(pieza) != std::string_view::npos;
}

}  // namespace koltra::prueba
