// `koltra`: the command-line tool around the print agent's core.
#include <cstdio>
#include <exception>
#include <iostream>

#include "platform/consola.hpp"
#include "tools/comando.hpp"

namespace koltra::herramienta {

namespace {
// A local static is built on first use. RegistroComando objects in other source files register
// during static initialisation, in no fixed order between files, so a plain global list might not
// exist yet.
std::vector<Comando>& registro() {
    static std::vector<Comando> lista;
    return lista;
}
}  // namespace

RegistroComando::RegistroComando(const char* nombre, const char* uso, FuncionComando funcion) {
    registro().push_back({nombre, uso, funcion});
}

const std::vector<Comando>& comandos() { return registro(); }

// Hands the exit code back so that a command can report and leave in one statement.
int fallar(const std::string& mensaje, int codigo) {
    std::cerr << "koltra: " << mensaje << "\n";
    return codigo;
}

}  // namespace koltra::herramienta

namespace {

void uso(std::ostream& salida) {
    salida << "uso: koltra <comando> [opciones]\n\ncomandos:\n";
    for (const auto& c : koltra::herramienta::comandos()) salida << "  koltra " << c.uso << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace koltra::herramienta;
    koltra::consola_binaria();
    if (argc < 2) {
        uso(std::cerr);
        return 2;
    }
    const std::string nombre = argv[1];
    if (nombre == "--help" || nombre == "-h" || nombre == "help") {
        uso(std::cout);
        return 0;
    }
    for (const auto& c : comandos()) {
        if (c.nombre == nombre) {
            try {
                // With no further arguments both pointers are equal and the command gets an empty
                // list. Exceptions derived from std::exception become a message and exit code 1.
                return c.funcion(Argumentos(argv + 2, argv + argc));
            } catch (const std::exception& e) {
                return fallar(e.what(), 1);
            }
        }
    }
    fallar("comando desconocido: " + nombre);
    uso(std::cerr);
    return 2;
}
