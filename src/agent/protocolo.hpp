#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "texto/numeros.hpp"

namespace koltra {

inline constexpr std::chrono::milliseconds LIMITE_OBTENER{10000};
inline constexpr std::chrono::milliseconds LIMITE_ACTUALIZAR{5000};

inline constexpr std::size_t MAX_RESPUESTA_COLA = 32u * 1024u * 1024u;
// Deeper nesting in an answer fails the fetch instead of exhausting the stack.
inline constexpr int MAX_PROFUNDIDAD_COLA = 64;

inline constexpr std::string_view ESTADO_IMPRESO = "impreso";
inline constexpr std::string_view ESTADO_ERROR = "error";

// The server answered a JSON object carrying a text instead of the queue
// (`{"error": "token inválido"}`): what() is its first string value, at most
// MAX_MENSAJE_SERVIDOR characters.
class MensajeServidor : public Error {
public:
    using Error::Error;
};
inline constexpr std::size_t MAX_MENSAJE_SERVIDOR = 120;

// Pending jobs of the company: the answer's array, or an empty array when
// the server answered any other JSON value. Throws Error, in words for the
// shop ("el servidor respondió HTTP 500 con una página, no con la cola"),
// when the request fails, the body is not JSON or it nests deeper than
// MAX_PROFUNDIDAD_COLA, and MensajeServidor as above.
// Invalid UTF-8 in the body is replaced before parsing, so one bad byte in
// one receipt cannot block the company's whole queue.
nlohmann::json obtener_trabajos(const std::string& url, const std::string& token,
                                const std::string& empresa,
                                std::chrono::milliseconds limite = LIMITE_OBTENER);

// Reports one job's outcome and returns the answer's HTTP status (the body
// is ignored). Throws on transport failure.
// A null id sends no col_id parameter at all, so the server cannot take the
// report for a job whose id is the empty text.
long actualizar_trabajo(const std::string& url, const std::string& token,
                        const std::string& empresa, const nlohmann::json& col_id,
                        std::string_view estado,
                        std::chrono::milliseconds limite = LIMITE_ACTUALIZAR);

// A job's id as text: a text as it is, a number in decimal (a whole number
// written with a fraction, such as 1.0, as the integer), null as "null".
std::string texto_de_id(const nlohmann::json& col_id);

// One job record, read for printing. leer_trabajo throws when a required
// key is missing or a value cannot be used.
struct Trabajo {
    nlohmann::json col_id;
    std::string ip;
    long long puerto = 9100;
    std::string contenido;
    int ancho = 46;
    std::string logo_hash;
};
Trabajo leer_trabajo(const nlohmann::json& registro, int ancho_chars);

// The record's paper width (a number, a text or null) in whole millimetres:
// decimals truncated, huge values saturated, true as 1 mm. None (the usual
// 80 mm) for null, false, 0, an empty text, a text that is no number, a list
// or an object.
std::optional<long long> leer_ancho_papel(const nlohmann::json& mm);

// `texto` with the token (and its URL-encoded form) blotted out.
std::string ocultar_token(std::string texto, const std::string& token);

}  // namespace koltra
