#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace koltra {

inline constexpr std::chrono::milliseconds LIMITE_OBTENER{10000};
inline constexpr std::chrono::milliseconds LIMITE_ACTUALIZAR{5000};
// Tests only: other time-outs for the two requests (so a stalled server can
// be shown without waiting ten seconds). Process-wide.
void fijar_limites_cola(std::chrono::milliseconds obtener, std::chrono::milliseconds actualizar);

inline constexpr std::size_t MAX_RESPUESTA_COLA = 32u * 1024u * 1024u;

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
// when the request fails or the body is not JSON, and MensajeServidor as
// above.
// Invalid UTF-8 in the body is replaced before parsing, so one bad byte in
// one receipt cannot block the company's whole queue.
nlohmann::json obtener_trabajos(const std::string& url, const std::string& token,
                                const std::string& empresa);

// Reports one job's outcome. Throws on transport failure; the answer is ignored.
// A null id sends no col_id parameter at all, so the server cannot take the
// report for a job whose id is the empty text.
void actualizar_trabajo(const std::string& url, const std::string& token,
                        const std::string& empresa, const nlohmann::json& col_id,
                        std::string_view estado);

// A job's id as text: a text as it is, a number in decimal, null as "null".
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

// A whole number in decimal digits, with white space around and an optional
// sign; too large a value saturates. None for anything else.
std::optional<long long> leer_entero(std::string_view texto);

// `texto` with the token (and its URL-encoded form) blotted out.
std::string ocultar_token(std::string texto, const std::string& token);

}  // namespace koltra
