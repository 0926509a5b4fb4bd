/*
 * Loads a whole page into memory, from a file or standard input, and passes it through utf8_valido
 * before returning it.
 */
#include "tools/pagina.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "texto/texto.hpp"

namespace koltra::herramienta {

std::optional<std::string> leer_pagina(const std::string& ruta, std::string& error) {
    std::ostringstream contenido;
    if (ruta == "-") {
        contenido << std::cin.rdbuf();
        if (std::cin.bad()) {
            error = "no se puede leer la entrada estándar";
            return std::nullopt;
        }
        return utf8_valido(contenido.str());
    }
    std::error_code ec;
    // On some systems a folder opens as a stream and fails only when read, so it is caught first
    // with its own message. Passing `ec` keeps a missing path from throwing; the open below
    // reports it.
    if (std::filesystem::is_directory(ruta, ec)) {
        error = "no se puede leer " + ruta + ": es una carpeta";
        return std::nullopt;
    }
    std::ifstream archivo(ruta, std::ios::binary);
    if (!archivo) {
        error = "no se puede leer " + ruta + ": " + std::strerror(errno);
        return std::nullopt;
    }
    contenido << archivo.rdbuf();
    if (archivo.bad()) {
        error = "no se puede leer " + ruta + ": error de lectura";
        return std::nullopt;
    }
    return utf8_valido(contenido.str());
}

}  // namespace koltra::herramienta
