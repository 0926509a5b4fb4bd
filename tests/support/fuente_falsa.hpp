#pragma once

// The image source of the rendering tests: it records what the renderers
// ask for and answers fixed bytes (no logo and no QR unless set), and keeps
// its diagnostic lines; plus helpers that keep expected receipts readable
// (legible, leer_fixture).

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/escpos.hpp"
#include "render/imagenes.hpp"
#include "support/imagenes_prueba.hpp"
#include "support/legible.hpp"

namespace koltra::prueba {

class FuenteFalsa : public FuenteImagenes {
public:
    struct PeticionLogo {
        std::string servidor_url;
        std::string empresa;
        std::string logo_hash;
    };

    explicit FuenteFalsa(CapturaDiagnosticos captura = {})
        : FuenteImagenes(captura.salida()), diagnosticos_recibidos(captura) {}

    std::optional<Bytes> logo;  // what descargar_logo answers
    Bytes qr;                   // what qr_a_escpos answers
    std::vector<PeticionLogo> logos;
    std::vector<std::pair<std::string, int>> qrs;
    CapturaDiagnosticos diagnosticos_recibidos;  // e.g. converting `logo` failed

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

// `n` spaces.
inline std::string sp(std::size_t n) { return std::string(n, ' '); }

// Concatenation of command constants and already-encoded pieces.
inline Bytes unir(std::initializer_list<std::string_view> piezas) {
    Bytes r;
    for (auto p : piezas) r.append(p);
    return r;
}

inline bool contiene(std::string_view bytes, std::string_view pieza) {
    return bytes.find(pieza) != std::string_view::npos;
}

}  // namespace koltra::prueba
