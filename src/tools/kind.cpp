// `koltra kind FILE...`: the kind label the agent would give each page.
#include <iostream>
#include <string>
#include <vector>

#include "render/tipo.hpp"
#include "tools/comando.hpp"
#include "tools/pagina.hpp"

namespace koltra::herramienta {

namespace {

int comando_kind(const Argumentos& args) {
    std::vector<std::string> rutas;
    bool solo_rutas = false;
    for (const auto& a : args) {
        // After "--" names that begin with a dash are files too. A lone "-" is accepted either
        // way, and leer_pagina takes it as standard input.
        if (!solo_rutas && a == "--") {
            solo_rutas = true;
        } else if (!solo_rutas && a.size() > 1 && a[0] == '-') {
            return fallar("opción desconocida: " + a + " (uso: koltra kind FILE...)");
        } else {
            rutas.push_back(a);
        }
    }
    if (rutas.empty()) return fallar("falta la página (uso: koltra kind FILE...)");

    int codigo = 0;
    for (const auto& ruta : rutas) {
        std::string error;
        const auto pagina = leer_pagina(ruta, error);
        if (!pagina) {
            // Flushed so that the labels already written come out before the error on the other
            // stream. The remaining pages are still handled, and a later success does not reset
            // the exit code.
            std::cout.flush();
            codigo = fallar(error, 1);
            continue;
        }
        std::cout << tipo_de_recibo(*pagina) << "\n";
    }
    std::cout.flush();
    return codigo;
}

// Its constructor adds the command to the list before main looks it up.
const RegistroComando registro{"kind", "kind FILE...    tipo de cada página (Factura, Prefactura o Pedido)",
                               &comando_kind};

}  // namespace

}  // namespace koltra::herramienta
