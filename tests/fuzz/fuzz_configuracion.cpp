// The settings file reader, and the settings written back and read again.
#include <cstddef>
#include <cstdint>

#include "comun.hpp"
#include "config/configuracion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    const Configuracion config = leer_ini(fuzz::como_texto(datos, tamano));
    const Ajustes a = ajustes_de(config, "token-de-fabrica");
    (void)ancho_fijo(a.ancho_chars);
    (void)cajon_activado(a.abrir_cajon);
    // What Save writes must read back as the same six values, unless a value
    // holds a line break (Save refuses those).
    const std::string todos = a.url + a.token + a.empresa + a.intervalo + a.ancho_chars + a.abrir_cajon;
    if (todos.find_first_of("\r\n") != std::string::npos) return 0;
    const Ajustes b = ajustes_de(leer_ini(escribir_ini(a)), "otro");
    fuzz::exigir(b.url == a.url && b.token == a.token && b.empresa == a.empresa &&
                     b.intervalo == a.intervalo && b.ancho_chars == a.ancho_chars &&
                     b.abrir_cajon == a.abrir_cajon,
                 "lo guardado no se lee igual");
    return 0;
}
