#include "agent/protocolo.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/http.hpp"
#include "platform/regex.hpp"
#include "render/escpos.hpp"
#include "render/texto.hpp"

namespace koltra {

namespace {

using Parametros = std::vector<std::pair<std::string, std::string>>;

std::atomic<long long> g_limite_obtener_ms{LIMITE_OBTENER.count()};
std::atomic<long long> g_limite_actualizar_ms{LIMITE_ACTUALIZAR.count()};

long long puerto_de(const nlohmann::json& v) {
    if (v.is_null()) return 9100;
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<unsigned long long>();
            if (u == 0) return 9100;
            return static_cast<long long>(
                std::min<unsigned long long>(u, std::numeric_limits<long long>::max()));
        }
        const auto n = v.get<long long>();
        return n == 0 ? 9100 : n;
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (d == 0.0) return 9100;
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

const std::string& texto_requerido(const nlohmann::json& registro, const char* clave) {
    const auto& v = registro.at(clave);
    if (!v.is_string()) throw Error(std::string(clave) + " no es texto");
    return v.get_ref<const std::string&>();
}

std::string respuesta_que_no_es_json(long estado, std::string_view cuerpo) {
    const std::string inicio = "el servidor respondió HTTP " + std::to_string(estado);
    const std::string_view limpio = recortar_vista(cuerpo);
    if (limpio.empty()) return inicio + " sin contenido, no con la cola";
    if (limpio.front() == '<') return inicio + " con una página, no con la cola";
    return inicio + " con un texto que no es la cola";
}

}  // namespace

void fijar_limites_cola(std::chrono::milliseconds obtener, std::chrono::milliseconds actualizar) {
    g_limite_obtener_ms.store(obtener.count());
    g_limite_actualizar_ms.store(actualizar.count());
}

std::optional<long long> leer_entero(std::string_view texto) {
    const std::string t = recortar(texto);
    std::string_view v = t;
    bool negativo = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negativo = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
    unsigned long long r = 0;
    const auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), r);
    if (fin != v.data() + v.size()) return std::nullopt;
    constexpr auto maximo = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (ec == std::errc::result_out_of_range || r > maximo) r = maximo;  // saturates
    else if (ec != std::errc()) return std::nullopt;
    return negativo ? -static_cast<long long>(r) : static_cast<long long>(r);
}

nlohmann::json obtener_trabajos(const std::string& url, const std::string& token,
                                const std::string& empresa) {
    OpcionesHttp opciones;
    opciones.tiempo_limite = std::chrono::milliseconds(g_limite_obtener_ms.load());
    opciones.max_cuerpo = MAX_RESPUESTA_COLA;
    const Parametros p{{"token", token}, {"empresa", empresa}, {"accion", "obtener"}};
    const auto respuesta = http_get(url_con_parametros(url, p), opciones);
    const std::string texto = utf8_valido(respuesta.cuerpo);
    nlohmann::json cuerpo;
    try {
        cuerpo = nlohmann::json::parse(texto);
    } catch (const nlohmann::json::exception&) {
        throw Error(respuesta_que_no_es_json(respuesta.estado, texto));
    }
    if (cuerpo.is_array()) return cuerpo;
    if (cuerpo.is_object()) {
        // In the order the server wrote it, not the reader's sorted one.
        const auto ordenado = nlohmann::ordered_json::parse(texto);
        for (const auto& [clave, valor] : ordenado.items()) {
            if (!valor.is_string()) continue;
            const std::string mensaje = recortar(valor.get_ref<const std::string&>());
            if (!mensaje.empty()) throw MensajeServidor(cortar(mensaje, MAX_MENSAJE_SERVIDOR));
        }
    }
    return nlohmann::json::array();
}

void actualizar_trabajo(const std::string& url, const std::string& token,
                        const std::string& empresa, const nlohmann::json& col_id,
                        std::string_view estado) {
    OpcionesHttp opciones;
    opciones.tiempo_limite = std::chrono::milliseconds(g_limite_actualizar_ms.load());
    Parametros p{{"token", token}, {"empresa", empresa}, {"accion", "actualizar"}};
    if (!col_id.is_null()) p.emplace_back("col_id", texto_de_id(col_id));
    p.emplace_back("estado", std::string(estado));
    http_get(url_con_parametros(url, p), opciones);
}

std::string texto_de_id(const nlohmann::json& col_id) {
    if (col_id.is_string()) return col_id.get<std::string>();
    return col_id.dump();
}

Trabajo leer_trabajo(const nlohmann::json& registro, int ancho_chars) {
    if (!registro.is_object()) throw Error("el trabajo no es un objeto");
    Trabajo t;
    t.col_id = registro.at("col_id");
    t.ip = texto_requerido(registro, "col_impresora_ip");
    t.puerto = puerto_de(registro.at("col_puerto"));
    t.contenido = texto_requerido(registro, "col_contenido");
    if (ancho_chars > 0) {
        t.ancho = ancho_chars;
    } else {
        const auto it = registro.find("ancho_papel");
        t.ancho = mm_a_caracteres(it == registro.end() ? nlohmann::json() : *it);
    }
    const auto logo = registro.find("logo_hash");
    if (logo != registro.end() && logo->is_string()) t.logo_hash = logo->get<std::string>();
    return t;
}

std::string ocultar_token(std::string texto, const std::string& token) {
    // Whatever follows "token=" in a URL the text quotes. Never destroyed:
    // workers still running at exit may log.
    static const Patron& parametro = *new Patron(R"((?<=token=)[^&#\s"'<>]+)", IGNORAR_CASO);
    texto = parametro.sustituir(texto, "***");
    // Very short tokens would blot out ordinary words; they are caught above.
    if (token.size() >= 4) {
        texto = reemplazar(texto, token, "***");
        const std::string codificado = url_con_parametros("", {{"t", token}}).substr(3);
        if (codificado != token) texto = reemplazar(texto, codificado, "***");
    }
    return texto;
}

}  // namespace koltra
