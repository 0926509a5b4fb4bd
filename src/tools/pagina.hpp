#pragma once

#include <optional>
#include <string>

namespace koltra::herramienta {

// A page file (standard input for "-") as the agent would receive it: the
// queue client's decoder replaces invalid UTF-8 bytes, and so does this, so
// every command reads a page the way the agent prints it. None, with
// `error` set, when it cannot be read.
std::optional<std::string> leer_pagina(const std::string& ruta, std::string& error);

}  // namespace koltra::herramienta
