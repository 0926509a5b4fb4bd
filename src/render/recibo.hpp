#pragma once

#include <string>
#include <string_view>

#include "render/escpos.hpp"
#include "render/imagenes.hpp"

namespace koltra {

struct Recibo {
    std::string_view tipo;  // "Factura", "Prefactura" or "Pedido"
    Bytes bytes;
};

// What the agent prints for one job's page: the kind is chosen from the
// page, then that kind's renderer builds the bytes, with the logo and QR
// from `imagenes`.
Recibo renderizar_recibo(std::string_view html, int ancho, const std::string& servidor_url,
                         const std::string& empresa, std::string_view logo_hash,
                         FuenteImagenes& imagenes);

}  // namespace koltra
