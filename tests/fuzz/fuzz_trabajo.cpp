// The queue's answer as the agent reads it: JSON body -> job records ->
// the values a worker uses (id, printer, port, page, width, logo digest),
// and the report's query string.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "agent/protocolo.hpp"
#include "comun.hpp"
#include "platform/http.hpp"
#include "texto/texto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace koltra;
    const std::string_view cuerpo = fuzz::como_texto(datos, tamano);
    nlohmann::json respuesta;
    try {
        respuesta = nlohmann::json::parse(utf8_valido(cuerpo));
    } catch (const nlohmann::json::exception&) {
        return 0;  // not JSON: a failed fetch
    }
    if (!respuesta.is_array()) return 0;
    const int ancho_fijo = tamano % 4 == 0 ? 0 : static_cast<int>(tamano % 60);
    for (const auto& registro : respuesta) {
        if (!registro.is_object()) break;  // the rest of the answer is not taken
        try {
            const Trabajo t = leer_trabajo(registro, ancho_fijo);
            fuzz::exigir(t.ancho > 0, "ancho de linea no positivo");
            if (ancho_fijo > 0) fuzz::exigir(t.ancho == ancho_fijo, "ancho fijo ignorado");
            const std::string id = texto_de_id(t.col_id);
            const std::string url = url_con_parametros(
                "http://127.0.0.1/q.php",
                {{"token", "t"}, {"empresa", "1"}, {"accion", "actualizar"}, {"col_id", id},
                 {"estado", "impreso"}});
            fuzz::exigir(url.find_first_of(" \r\n") == std::string::npos,
                         "la consulta lleva espacios o saltos sin codificar");
            (void)ocultar_token(t.ip + id, "secreto-largo");
        } catch (const std::exception&) {
            // A record the worker abandons quietly.
        }
    }
    return 0;
}
