// limpiar and enc on arbitrary bytes, plus the code-point helpers they use.
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "render/escpos.hpp"
#include "texto/texto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    const std::string_view texto = fuzz::como_texto(datos, tamano);

    // One printer byte per composed character; an invalid byte is one "?".
    const std::string compuesto = componer(texto);
    // Composing must be idempotent, or the character count used below would depend on how often
    // the text had been composed.
    fuzz::exigir(componer(compuesto) == compuesto, "componer no es estable");
    const Bytes cp850 = enc(texto);
    fuzz::exigir(cp850.size() == largo(compuesto), "enc da un byte por caracter compuesto");
    // enc composes its own input, so text composed beforehand must give the same bytes.
    fuzz::exigir(enc(compuesto) == cp850, "enc compone distinto");

    const std::string limpio = limpiar(texto);
    fuzz::exigir(limpio.find("  ") == std::string::npos, "limpiar deja dobles espacios");
    fuzz::exigir(recortar(limpio) == limpio, "limpiar no recorta");
    fuzz::exigir(limpio.size() <= texto.size(), "limpiar crece");
    enc(limpio);

    // Piece length from 1 to 50, never 0; empty input has no first byte to read, so it takes 1.
    const std::size_t n = tamano == 0 ? 1 : datos[0] % 50 + 1;
    std::string unido;
    for (const auto& t : trozos(texto, n)) {
        fuzz::exigir(largo(t) <= n && !t.empty(), "trozo de largo indebido");
        unido += t;
    }
    // Cutting may neither lose nor alter bytes, even where the input is invalid UTF-8.
    fuzz::exigir(unido == texto, "los trozos no recomponen el texto");
    fuzz::exigir(cortar(texto, n) + resto(texto, n) == texto, "cortar + resto");
    fuzz::exigir(largo(rellenar_izquierda(texto, n)) >= n, "rellenar_izquierda");
    // Repairing invalid bytes must keep the character count, since widths are measured with largo.
    fuzz::exigir(largo(utf8_valido(texto)) == largo(texto), "utf8_valido cambia el largo");
    return 0;
}
