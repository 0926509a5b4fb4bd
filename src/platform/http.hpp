#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace koltra {

struct RespuestaHttp {
    long estado = 0;
    std::string cuerpo;
};

struct OpcionesHttp {
    // Bounds the whole request: resolve, connect, redirects and body.
    std::chrono::milliseconds tiempo_limite{5000};
    // A larger body counts as a failed request.
    std::size_t max_cuerpo = 16u * 1024u * 1024u;
    long max_redirecciones = 5;
};

// HTTP(S) GET. Certificates are checked for https; redirects are followed
// (http and https only). The status is returned, not judged. A transport
// failure throws Error saying in Spanish what happened ("no se pudo conectar
// con 127.0.0.1:9 (conexión rechazada)"), libcurl's own text in parentheses
// where it adds something.
RespuestaHttp http_get(const std::string& url, const OpcionesHttp& opciones = {});

// `texto` as a query parameter carries it: every byte but ASCII letters,
// digits and "-._~" as %XX.
std::string codificar_parametro(std::string_view texto);

// `url` with the parameters URL-encoded and appended in order, after "?" or,
// when the URL already has a query, after "&".
std::string url_con_parametros(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& parametros);

// Host name of an absolute URL, in lower case and without port; none when
// the URL cannot be parsed or has no host.
std::optional<std::string> host_de_url(const std::string& url);

}  // namespace koltra
