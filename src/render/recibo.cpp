/*
 * Turns one page into its kind label and printable bytes: the kind is decided once, and that same
 * label both selects the renderer and goes back to the caller.
 */
#include "render/recibo.hpp"

#include "render/factura.hpp"
#include "render/pedido.hpp"
#include "render/prefactura.hpp"
#include "render/tipo.hpp"

namespace koltra {

Recibo renderizar_recibo(std::string_view html, int ancho, const std::string& servidor_url,
                         const std::string& empresa, std::string_view logo_hash,
                         FuenteImagenes& imagenes) {
    const std::string_view tipo = tipo_de_recibo(html);
    if (tipo == TIPO_FACTURA) {
        return {tipo, factura_a_escpos(html, ancho, servidor_url, empresa, logo_hash, imagenes)};
    }
    if (tipo == TIPO_PREFACTURA) {
        return {tipo,
                prefactura_a_escpos(html, ancho, servidor_url, empresa, logo_hash, imagenes)};
    }
    // The fallback needs only the page and the line width.
    return {tipo, html_a_escpos(html, ancho)};
}

}  // namespace koltra
