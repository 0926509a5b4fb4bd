#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace koltra::prueba {

// Pages for the bounded-search tests and benchmarks.

// An ordinary page of each kind with `n` article rows (copies of the
// fixture's rows, numbered), for "a big page still renders fully".
std::string pedido_con_filas(std::size_t n);
std::string prefactura_con_filas(std::size_t n);
std::string factura_con_filas(std::size_t n);

// A page built to make one of the renderers' patterns slow, about `bytes`
// long, with an ordinary heading that must still be printed.
struct PaginaPatologica {
    const char* nombre;
    std::string html;
    const char* esperado;  // text the receipt still carries (ASCII)
};
std::vector<PaginaPatologica> paginas_patologicas(std::size_t bytes);

}  // namespace koltra::prueba
