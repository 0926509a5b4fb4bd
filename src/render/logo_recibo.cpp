/*
 * Decides whether a receipt gets a logo, fetches the file through the given image source and
 * converts it to raster bytes for the line width.
 */
#include "render/imagenes.hpp"

#include "render/logos.hpp"

namespace koltra {

std::optional<Bytes> logo_del_recibo(std::string_view html, int ancho,
                                     const std::string& servidor_url, const std::string& empresa,
                                     std::string_view logo_hash, FuenteImagenes& imagenes) {
    static constexpr std::string_view MARCA_LOGO = "<div id=\"customer\"><img";
    if (html.find(MARCA_LOGO) == std::string_view::npos || servidor_url.empty() || empresa.empty()) {
        return std::nullopt;
    }
    const auto logo = imagenes.descargar_logo(servidor_url, empresa, logo_hash);
    // An empty file counts as no logo, while a failed conversion still returns a value.
    if (!logo || logo->empty()) return std::nullopt;
    return raster_de_logo(*logo, ancho, imagenes.diagnosticos());
}

}  // namespace koltra
