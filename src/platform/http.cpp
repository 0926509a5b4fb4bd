/*
 * Performs blocking HTTP GET requests with libcurl and provides helpers that build query strings
 * and extract hosts. Each request uses a fresh handle, collects the body through a size-limited
 * callback and either returns status and body or throws Error with a Spanish description of the
 * failure. Small owner types release libcurl's handles and strings on every return path. The
 * functions that callers use to fetch or to parse a URL first make sure libcurl's global set-up
 * has run.
 */
#include "platform/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/error.hpp"

namespace koltra {

namespace {

// call_once makes later callers wait until the first set-up has finished, so concurrent first
// requests do not run it twice.
void iniciar_curl() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Move-only owner of a curl easy handle.
class Curl {
public:
    Curl() : h_(curl_easy_init()) {
        if (!h_) throw Error("no se pudo crear el manejador HTTP");
    }
    ~Curl() {
        if (h_) curl_easy_cleanup(h_);
    }
    // The source is left with a null handle, which its destructor skips, so the handle is cleaned
    // up once.
    Curl(Curl&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Curl& operator=(Curl&&) = delete;
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;
    CURL* get() const { return h_; }

private:
    CURL* h_;
};

struct LiberarUrl {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
// A parsed URL handle; move-only, freed once.
using UrlCurl = std::unique_ptr<CURLU, LiberarUrl>;

struct LiberarCurl {
    void operator()(char* p) const noexcept { curl_free(p); }
};
// A string libcurl allocated.
using TextoCurl = std::unique_ptr<char, LiberarCurl>;

// The part `parte` of `u`, or none.
std::optional<std::string> parte_de(CURLU* u, CURLUPart parte, unsigned int banderas) {
    char* crudo = nullptr;
    const CURLUcode r = curl_url_get(u, parte, &crudo, banderas);
    // Ownership is taken before the result is checked, so the string is freed on the early return
    // too.
    const TextoCurl texto(crudo);
    if (r != CURLUE_OK || !texto) return std::nullopt;
    return std::string(texto.get());
}

// State shared between http_get and the write callback. `excedido` records that the callback
// itself stopped the transfer, which libcurl's result code alone would not tell.
struct Recepcion {
    std::string cuerpo;
    std::size_t max = 0;
    bool excedido = false;
};

std::size_t recibir(char* datos, std::size_t tam, std::size_t n, void* usuario) {
    auto* r = static_cast<Recepcion*>(usuario);
    const std::size_t total = tam * n;
    // A body of exactly `max` bytes still fits. The check comes before the append, so the buffer
    // never grows past the limit.
    if (r->cuerpo.size() + total > r->max) {
        r->excedido = true;
        return 0;  // aborts the transfer
    }
    r->cuerpo.append(datos, total);
    return total;
}

// "host:port" of the URL, the scheme's port when none is given.
std::string destino_de(const std::string& url) {
    const UrlCurl u(curl_url());
    // With no flags the parser requires a scheme, so text such as "servidor:8080/x" is not split
    // and comes back whole.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
    std::string r = parte_de(u.get(), CURLUPART_HOST, 0).value_or("");
    // CURLU_DEFAULT_PORT supplies the scheme's port when the URL names none: 443 for https, 80 for
    // http.
    if (const auto puerto = parte_de(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
        r += ':';
        r += *puerto;
    }
    return r;
}

// The system's reason for a refused or unanswered connection, in words.
std::string motivo_del_sistema(long error_so) {
#ifdef _WIN32
    // On Windows libcurl reports Winsock error numbers, which differ from the errno constants used
    // in the other branch.
    switch (error_so) {
        case 10061: return "conexión rechazada";
        case 10060: return "tiempo agotado";
        case 10065: return "equipo inalcanzable";
        case 10051: return "red inalcanzable";
        default: return {};
    }
#else
    switch (error_so) {
        case ECONNREFUSED: return "conexión rechazada";
        case ETIMEDOUT: return "tiempo agotado";
        case EHOSTUNREACH: return "equipo inalcanzable";
        case ENETUNREACH: return "red inalcanzable";
        default: return {};
    }
#endif
}

// What went wrong, in words a cashier can act on; libcurl's own text stays
// in parentheses for the installer.
std::string texto_de_fallo(CURL* h, CURLcode rc, const std::string& url, const char* error,
                           std::chrono::milliseconds limite) {
    // libcurl does not fill the error buffer for every failure; the generic text for the code
    // stands in when it is empty.
    const std::string plataforma = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    const std::string destino = destino_de(url);
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST: {
            // The last colon is the one before the port, since an IPv6 host keeps its brackets.
            // With no colon, npos makes substr return the whole text.
            const auto dos_puntos = destino.rfind(':');
            return "no se encontró el servidor " + destino.substr(0, dos_puntos) + " (" + plataforma + ")";
        }
        case CURLE_COULDNT_CONNECT: {
            long error_so = 0;
            curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &error_so);
            const std::string motivo = motivo_del_sistema(error_so);
            return "no se pudo conectar con " + destino + " (" + (motivo.empty() ? plataforma : motivo) + ")";
        }
        case CURLE_OPERATION_TIMEDOUT:
            // Rounds up to whole seconds: 2500 ms gives 3499 / 1000 = 3, 2000 ms stays 2, and a
            // limit of 400 ms reads as 1 rather than 0.
            return "el servidor " + destino + " no respondió a tiempo (" +
                   std::to_string((limite.count() + 999) / 1000) + " s)";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return "falló la conexión segura con " + destino + " (" + plataforma + ")";
        case CURLE_GOT_NOTHING:
            return "el servidor " + destino + " cerró la conexión sin responder";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return "se cortó la conexión con " + destino + " (" + plataforma + ")";
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "la URL no es válida (" + plataforma + ")";
        case CURLE_TOO_MANY_REDIRECTS:
            return "el servidor redirige demasiadas veces (" + plataforma + ")";
        default:
            return plataforma;
    }
}

}  // namespace

// Blocks until the transfer ends or the time limit passes. An HTTP status such as 404 or 500 is a
// normal return that the caller must check in `estado`; Error is thrown when no handle can be
// made, the transfer fails or the body is too large.
RespuestaHttp http_get(const std::string& url, const OpcionesHttp& opciones) {
    iniciar_curl();
    Curl curl;
    CURL* h = curl.get();
    char error[CURL_ERROR_SIZE] = {0};
    Recepcion recepcion;
    recepcion.max = opciones.max_cuerpo;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(opciones.tiempo_limite.count()));
    // With a limit of 0, following is switched off and the 3xx response itself is returned.
    // Following with MAXREDIRS at 0 would instead fail on the first redirect.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, opciones.max_redirecciones > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, opciones.max_redirecciones);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets are held to the same schemes, so a server cannot send the request on to
    // something like file or ftp.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &recibir);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &recepcion);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Koltra/1.0");
    // Every encoding this libcurl decodes: servers that compress by default work.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

    const CURLcode rc = curl_easy_perform(h);
    // Must come before the rc check: the callback's abort also makes rc an error, and its generic
    // write failure would hide the real cause.
    if (recepcion.excedido) {
        throw Error("respuesta de más de " + std::to_string(opciones.max_cuerpo) + " bytes");
    }
    if (rc != CURLE_OK) {
        throw Error(texto_de_fallo(h, rc, url, error, opciones.tiempo_limite));
    }
    RespuestaHttp r;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.estado);
    r.cuerpo = std::move(recepcion.cuerpo);
    return r;
}

// Percent-encodes byte by byte, leaving only ASCII letters, digits and - . _ ~ as they are. A
// space becomes %20, and "ñ" in UTF-8 (bytes C3 B1) becomes %C3%B1.
std::string codificar_parametro(std::string_view texto) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(texto.size());
    for (const char c : texto) {
        const auto b = static_cast<unsigned char>(c);
        // isalnum depends on the locale and may accept bytes above 0x7F; the second test keeps
        // those encoded.
        if (std::isalnum(b) != 0 && b < 0x80) {
            r += c;
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            r += c;
        } else {
            r += '%';
            r += HEX[b >> 4];
            r += HEX[b & 0x0f];
        }
    }
    return r;
}

// Appends the parameters after an existing query and before the fragment: "a?x=1#f" with k = "v w"
// gives "a?x=1&k=v%20w#f". Names already in the URL are not replaced, and an empty list returns
// the URL unchanged.
std::string url_con_parametros(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& parametros) {
    std::string r = url;
    const auto fragmento = r.find('#');
    std::string cola;
    if (fragmento != std::string::npos) {
        cola = r.substr(fragmento);
        r.erase(fragmento);
    }
    bool primero = true;
    for (const auto& [clave, valor] : parametros) {
        if (primero) {
            const auto q = r.find('?');
            if (q == std::string::npos) {
                r += '?';
            } else if (q + 1 != r.size() && r.back() != '&') {
                r += '&';
            }
            primero = false;
        } else {
            r += '&';
        }
        r += codificar_parametro(clave);
        r += '=';
        r += codificar_parametro(valor);
    }
    return r + cola;
}

// Returns the host in lower case, so results can be compared directly; nullopt when the URL does
// not parse, which includes one without a scheme.
std::optional<std::string> host_de_url(const std::string& url) {
    iniciar_curl();
    const UrlCurl u(curl_url());
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto host = parte_de(u.get(), CURLUPART_HOST, 0);
    if (!host) return std::nullopt;
    std::string r = std::move(*host);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace koltra
