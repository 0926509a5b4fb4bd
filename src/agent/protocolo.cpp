/*
 * Fetches the print queue from the server, turns its records into jobs and reports each outcome,
 * all through HTTP GET requests with the data in the query string. obtener_trabajos returns the
 * raw JSON array, leer_trabajo reads one record of it into a Trabajo, and actualizar_trabajo sends
 * the state back with the id written by texto_de_id. No call leaves state for the next one, apart
 * from the pattern ocultar_token builds once. Failures leave as exceptions, with the server's own
 * words as a MensajeServidor.
 */
#include "agent/protocolo.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/http.hpp"
#include "platform/regex.hpp"
#include "render/escpos.hpp"
#include "texto/numeros.hpp"
#include "texto/texto.hpp"

namespace koltra {

namespace {

using Parametros = std::vector<std::pair<std::string, std::string>>;


// Null, zero and empty text stand for the default 9100. Other numbers are returned without a check
// against the TCP range, so 70000 stays 70000, and a list, an object, a boolean or unreadable text
// throws.
long long puerto_de(const nlohmann::json& v) {
    if (v.is_null()) return 9100;
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<unsigned long long>();
            if (u == 0) return 9100;
            // Saturated first, because an unsigned value above the signed maximum would not
            // survive the cast.
            return static_cast<long long>(
                std::min<unsigned long long>(u, std::numeric_limits<long long>::max()));
        }
        const auto n = v.get<long long>();
        return n == 0 ? 9100 : n;
    }
    if (v.is_number_float()) {
        // Decimals go before the zero test, so 9100.7 gives 9100 and 0.5 becomes 0 and then the
        // default.
        const double d = std::trunc(v.get<double>());
        if (d == 0.0) return 9100;
        // Written as a negated comparison so that NaN is refused too: any comparison with it is
        // false. The bound also keeps the cast below within range.
        if (!(std::fabs(d) < 1e15)) throw Error("puerto no válido");
        return static_cast<long long>(d);
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.empty()) return 9100;
        if (const auto n = leer_entero(s)) return *n;  // the text "0" stays port 0
    }
    throw Error("puerto no válido");
}

// The reference points into `registro`, which must outlive it unchanged. A missing key throws from
// at(), a value of another type throws an Error naming the key.
const std::string& texto_requerido(const nlohmann::json& registro, const char* clave) {
    const auto& v = registro.at(clave);
    if (!v.is_string()) throw Error(std::string(clave) + " no es texto");
    return v.get_ref<const std::string&>();
}

// Judges by the first character after trimming: "<" is taken for an HTML page. The body itself is
// not quoted in the message.
std::string respuesta_que_no_es_json(long estado, std::string_view cuerpo) {
    const std::string inicio = "el servidor respondió HTTP " + std::to_string(estado);
    const std::string_view limpio = recortar_vista(cuerpo);
    if (limpio.empty()) return inicio + " sin contenido, no con la cola";
    if (limpio.front() == '<') return inicio + " con una página, no con la cola";
    return inicio + " con un texto que no es la cola";
}

}  // namespace

nlohmann::json obtener_trabajos(const std::string& url, const std::string& token,
                                const std::string& empresa, std::chrono::milliseconds limite) {
    OpcionesHttp opciones;
    opciones.tiempo_limite = limite;
    opciones.max_cuerpo = MAX_RESPUESTA_COLA;
    const Parametros p{{"token", token}, {"empresa", empresa}, {"accion", "obtener"}};
    const auto respuesta = http_get(url_con_parametros(url, p), opciones);
    // The parser calls this as it goes, so a deep answer stops the parse midway. The Error is not
    // a JSON exception, so it passes the catch below and keeps its own message.
    const nlohmann::json::parser_callback_t profundidad = [](int nivel, nlohmann::json::parse_event_t,
                                                             nlohmann::json&) {
        if (nivel > MAX_PROFUNDIDAD_COLA) {
            throw Error("respuesta JSON anidada a más de " + std::to_string(MAX_PROFUNDIDAD_COLA) +
                        " niveles");
        }
        return true;
    };
    const std::string texto = utf8_valido(respuesta.cuerpo);
    nlohmann::json cuerpo;
    try {
        cuerpo = nlohmann::json::parse(texto, profundidad);
    } catch (const nlohmann::json::exception&) {
        // The HTTP status only helps to word this message; nothing here turns down an answer
        // because of it.
        throw Error(respuesta_que_no_es_json(respuesta.estado, texto));
    }
    if (cuerpo.is_array()) return cuerpo;
    if (cuerpo.is_object()) {
        // In the order the server wrote it, not the reader's sorted one.
        const auto ordenado = nlohmann::ordered_json::parse(texto);
        // The second parse needs no depth callback because the same text has already passed the
        // first. Only top-level strings count and blank ones are passed over: {"ok":0,"nota":"
        // ","error":"x"} throws "x".
        for (const auto& [clave, valor] : ordenado.items()) {
            if (!valor.is_string()) continue;
            const std::string mensaje = recortar(valor.get_ref<const std::string&>());
            if (!mensaje.empty()) throw MensajeServidor(cortar(mensaje, MAX_MENSAJE_SERVIDOR));
        }
    }
    return nlohmann::json::array();
}

long actualizar_trabajo(const std::string& url, const std::string& token,
                        const std::string& empresa, const nlohmann::json& col_id,
                        std::string_view estado, std::chrono::milliseconds limite) {
    OpcionesHttp opciones;
    opciones.tiempo_limite = limite;
    Parametros p{{"token", token}, {"empresa", empresa}, {"accion", "actualizar"}};
    if (!col_id.is_null()) p.emplace_back("col_id", texto_de_id(col_id));
    p.emplace_back("estado", std::string(estado));
    // The status is handed back unjudged; the caller decides which ones count as confirmed.
    return http_get(url_con_parametros(url, p), opciones).estado;
}

std::string texto_de_id(const nlohmann::json& col_id) {
    if (col_id.is_string()) return col_id.get<std::string>();
    if (col_id.is_number_float()) {
        // Exactly representable whole numbers only: 1.0 is the job 1.
        const double d = col_id.get<double>();
        // The limit is 2^53, up to which a double holds every whole number exactly, and it keeps
        // the cast in range. 2.5 and 1e300 fall through to dump().
        if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0) {
            return std::to_string(static_cast<long long>(d));
        }
    }
    return col_id.dump();
}

// The four keys read with at() must be present, but col_id and col_puerto may be null. The paper
// width and the logo are optional.
Trabajo leer_trabajo(const nlohmann::json& registro, int ancho_chars) {
    if (!registro.is_object()) throw Error("el trabajo no es un objeto");
    Trabajo t;
    t.col_id = registro.at("col_id");
    t.ip = recortar(texto_requerido(registro, "col_impresora_ip"));
    t.puerto = puerto_de(registro.at("col_puerto"));
    t.contenido = texto_requerido(registro, "col_contenido");
    // A positive `ancho_chars` wins over the record. Otherwise the paper width decides, and a
    // missing key is handled like a width that cannot be read.
    if (ancho_chars > 0) {
        t.ancho = ancho_chars;
    } else {
        const auto it = registro.find("ancho_papel");
        t.ancho = mm_a_caracteres(it == registro.end() ? std::nullopt : leer_ancho_papel(*it));
    }
    const auto logo = registro.find("logo_hash");
    if (logo != registro.end() && logo->is_string()) t.logo_hash = logo->get<std::string>();
    return t;
}

std::optional<long long> leer_ancho_papel(const nlohmann::json& mm) {
    if (mm.is_boolean()) return mm.get<bool>() ? std::optional<long long>(1) : std::nullopt;
    if (mm.is_number_integer()) {
        const long long v = mm.is_number_unsigned()
                                ? static_cast<long long>(std::min<unsigned long long>(
                                      mm.get<unsigned long long>(),
                                      std::numeric_limits<long long>::max()))
                                : mm.get<long long>();
        if (v == 0) return std::nullopt;
        return v;
    }
    if (mm.is_number_float()) {
        const double d = mm.get<double>();
        // NaN would make the conversion below undefined; treat it as no width.
        if (d == 0.0 || std::isnan(d)) return std::nullopt;
        const double t = std::trunc(d);
        // Saturated before the cast, which is undefined for a value that does not fit: 1e300 gives
        // 1000000 and -1e300 gives -1.
        if (t > 1e15) return 1'000'000;
        if (t < -1e15) return -1;
        return static_cast<long long>(t);
    }
    // Text that is no number at all: the usual 80 mm roll rather than a job
    // that never prints.
    if (mm.is_string()) return leer_entero_truncado(mm.get_ref<const std::string&>());
    return std::nullopt;
}

// The pattern runs first and does not depend on `token`, so a quoted URL is covered even when the
// token is empty or under four characters. The literal and the encoded forms are then replaced
// wherever else they appear.
std::string ocultar_token(std::string texto, const std::string& token) {
    // Whatever follows "token=" in a URL the text quotes. Never destroyed:
    // workers still running at exit may log.
    static const Patron& parametro = *new Patron(R"((?<=token=)[^&#\s"'<>]+)", IGNORAR_CASO);
    texto = parametro.sustituir(texto, "***");
    // Very short tokens would blot out ordinary words; they are caught above.
    if (token.size() >= 4) {
        texto = reemplazar(texto, token, "***");
        const std::string codificado = codificar_parametro(token);
        if (codificado != token) texto = reemplazar(texto, codificado, "***");
    }
    return texto;
}

}  // namespace koltra
