// `koltra raster --chars N [-o FILE] IMAGE`: the raster command bytes of an
// image file, as a receipt would carry its logo.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>

#include "render/diagnostico.hpp"
#include "render/raster.hpp"
#include "texto/numeros.hpp"
#include "tools/comando.hpp"

namespace koltra::herramienta {

namespace {

// An empty file is not a failure: it returns true with `datos` empty.
bool leer_archivo(const std::string& ruta, std::string& datos) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return false;
    datos.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

int comando_raster(const Argumentos& args) {
    std::string salida;
    std::string imagen;
    int chars = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // One check for both options, made before either branch steps on to its value.
        if ((a == "--chars" || a == "-o") && i + 1 >= args.size()) {
            return fallar("falta el valor de " + a);
        }
        if (a == "--chars") {
            const auto n = leer_entero(args[++i]);
            // The upper limit guards the cast to int below. By now `i` points at the value, so the
            // message shows what was typed, not the option.
            if (!n || *n <= 0 || *n > std::numeric_limits<int>::max()) {
                return fallar("--chars necesita un número positivo: " + args[i]);
            }
            chars = static_cast<int>(*n);
        } else if (a == "-o") {
            salida = args[++i];
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return fallar("opción desconocida: " + a);
        } else if (imagen.empty()) {
            imagen = a;
        } else {
            return fallar("sobra un argumento: " + a);
        }
    }
    // -1 can only mean that the option was missing, because accepted values are above zero.
    if (chars < 0) return fallar("falta --chars N");
    if (imagen.empty()) return fallar("falta la imagen");

    std::string datos;
    if (!leer_archivo(imagen, datos)) return fallar("no se pudo leer " + imagen, 1);

    // The bytes may go to standard output: keep diagnostics off it.
    const Bytes bytes = logo_a_escpos(datos, chars, salida_diagnostico_stderr());

    if (salida.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    } else {
        std::ofstream f(salida, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        f.close();
        // One check covers a failed open, write or close: the stream keeps its failed state, and
        // closing first brings out errors from data still in the buffer.
        if (!f) return fallar("no se pudo escribir " + salida, 1);
    }
    // An image that gives no bytes still leaves an empty output file, and the exit code tells the
    // caller that nothing was produced.
    return bytes.empty() ? 1 : 0;
}

const RegistroComando registro{"raster", "raster --chars N [-o FILE] IMAGE", &comando_raster};

}  // namespace

}  // namespace koltra::herramienta
