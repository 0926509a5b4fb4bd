// `koltra kind FILE...`: the kind label the agent would give each page.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "render/tipo.hpp"
#include "tools/comando.hpp"

namespace koltra::herramienta {

namespace {

// The whole file (or standard input for "-"), or none with `error` set.
std::optional<std::string> leer_pagina(const std::string& ruta, std::string& error) {
    if (ruta == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        if (std::cin.bad()) {
            error = "no se puede leer la entrada estándar";
            return std::nullopt;
        }
        return s.str();
    }
    std::error_code ec;
    if (std::filesystem::is_directory(ruta, ec)) {
        error = "no se puede leer " + ruta + ": es una carpeta";
        return std::nullopt;
    }
    std::ifstream f(ruta, std::ios::binary);
    if (!f) {
        error = "no se puede leer " + ruta + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string contenido((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) {
        error = "no se puede leer " + ruta + ": error de lectura";
        return std::nullopt;
    }
    return contenido;
}

int comando_kind(const Argumentos& args) {
    std::vector<std::string> rutas;
    bool solo_rutas = false;
    for (const auto& a : args) {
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
            std::cout.flush();
            codigo = fallar(error, 1);
            continue;
        }
        std::cout << tipo_de_recibo(*pagina) << "\n";
    }
    std::cout.flush();
    return codigo;
}

const RegistroComando registro{"kind", "kind FILE...    tipo de cada página (Factura, Prefactura o Pedido)",
                               &comando_kind};

}  // namespace

}  // namespace koltra::herramienta
