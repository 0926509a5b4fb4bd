// `koltra preview`: the picture of the paper a receipt file would print.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "preview/vista.hpp"
#include "tools/comando.hpp"
#include "tools/argumentos_vista.hpp"

namespace koltra::herramienta {

namespace {

constexpr std::streamsize MAXIMO_ARCHIVO = 64 * 1024 * 1024;

int comando_preview(const Argumentos& args) {
    int puntos = PUNTOS_80MM;
    std::string salida;
    std::string entrada;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The value is taken whatever it looks like, even with a leading dash. When an option is
        // repeated, the last one wins.
        if (a == "--dots" || a == "-o") {
            if (i + 1 >= args.size()) return fallar("falta el valor de " + a);
            const std::string& valor = args[++i];
            if (a == "-o") {
                salida = valor;
            } else if (!leer_puntos(valor, puntos)) {
                return fallar("--dots debe ser un número entre " + std::to_string(PUNTOS_MINIMO) +
                              " y " + std::to_string(PUNTOS_MAXIMO) + ": " + valor);
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return fallar("opción desconocida: " + a);
        } else if (entrada.empty()) {
            entrada = a;
        } else {
            return fallar("sobra un argumento: " + a);
        }
    }
    if (entrada.empty() || salida.empty()) {
        return fallar("uso: koltra preview [--dots N] -o SALIDA.png ARCHIVO.bin");
    }

    std::ifstream f(entrada, std::ios::binary);
    if (!f) return fallar("no se puede abrir " + entrada + ": " + std::strerror(errno), 1);
    std::string bytes;
    {
        std::ostringstream s;
        char bloque[1 << 16];
        // The last block is usually short: read then fails, but gcount is still above zero. A file
        // of 70,000 bytes comes as 65,536 and then 4,464, and the next read gets nothing and ends
        // the loop.
        while (f.read(bloque, sizeof bloque) || f.gcount() > 0) {
            s.write(bloque, f.gcount());
            // Checked after each block, so an oversized file is dropped at most one block past the
            // limit instead of being loaded whole. Exactly 64 MiB still passes.
            if (s.tellp() > MAXIMO_ARCHIVO) {
                return fallar(entrada + ": demasiado grande para un recibo (más de 64 MiB)", 1);
            }
        }
        // Reaching the end also leaves the stream failed, so only bad() marks a real read error.
        if (f.bad()) return fallar("no se puede leer " + entrada, 1);
        bytes = std::move(s).str();
    }
    if (bytes.empty()) return fallar(entrada + ": el archivo está vacío", 1);

    const Vista v = vista_previa(bytes, {.puntos = puntos});
    // A paper cut or a drawer pulse alone counts as a result; only a file that yields none of the
    // four is refused, and then no PNG is written.
    if (v.lineas == 0 && v.imagenes == 0 && v.cortes == 0 && v.pulsos_cajon == 0) {
        return fallar(entrada + ": no contiene nada imprimible (" + std::to_string(v.omitidos) +
                          " comandos desconocidos o truncados)",
                      1);
    }
    if (!guardar_png(v, salida)) return fallar("no se puede escribir " + salida, 1);
    std::cout << resumen_vista(v, bytes.size()) << " -> " << salida << "\n";
    return 0;
}

const RegistroComando registro{"preview", "preview [--dots N] -o SALIDA.png ARCHIVO.bin",
                               &comando_preview};

}  // namespace

}  // namespace koltra::herramienta
