#pragma once

#include <string>
#include <vector>

namespace koltra::herramienta {

using Argumentos = std::vector<std::string>;
using FuncionComando = int (*)(const Argumentos& args);

// Each subcommand registers itself from its own file:
//   static const RegistroComando registro{"render", "render [--width N] ...", &comando_render};
struct RegistroComando {
    RegistroComando(const char* nombre, const char* uso, FuncionComando funcion);
};

struct Comando {
    std::string nombre;
    std::string uso;
    FuncionComando funcion;
};

const std::vector<Comando>& comandos();

// "koltra: {mensaje}" on standard error; returns `codigo` for `return fallar(...)`.
int fallar(const std::string& mensaje, int codigo = 2);

}  // namespace koltra::herramienta
