/*
 * Fetches a company's logo and the receipt's QR image over HTTP and turns both into printer raster
 * bytes. A logo request looks in the process-wide cache first, then tries the candidate addresses
 * in order and stores the first answer that decodes as an image. Conversion is a separate call
 * that keeps its results in the same cache, under the same mutex, while QR images are fetched and
 * converted anew on each call. The mutex is not held during a download or a conversion; a separate
 * counting gate limits how many conversions run together.
 */
#include "render/logos.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/error.hpp"
#include "platform/http.hpp"
#include "platform/imagen.hpp"
#include "platform/md5.hpp"
#include "platform/regex.hpp"
#include "render/imagenes.hpp"
#include "render/raster.hpp"

namespace koltra {

namespace {

constexpr std::size_t MIN_BYTES_LOGO = 100;  // a logo must be longer than this
constexpr std::size_t MIN_BYTES_QR = 100;    // a QR image may be exactly this long

OpcionesHttp opciones_imagen(std::chrono::milliseconds tiempo_limite) {
    OpcionesHttp o;
    o.tiempo_limite = tiempo_limite;
    o.max_cuerpo = 16u * 1024u * 1024u;
    return o;
}

// Converted logos kept at most; past it the converted entries start over.
constexpr std::size_t MAX_LOGOS_CONVERTIDOS = 16;
// Image conversions running at once, process-wide: each one holds a full
// decoded image, so parallel invoices must not multiply that.
constexpr int MAX_CONVERSIONES = 2;

// Process-wide logo cache keyed by company id, and the converted rasters
// keyed by file digest and width in dots.
struct CacheLogos {
    // Guards the three maps below. It is held for lookups and changes only and released before
    // slow work such as a download or a conversion.
    std::mutex mutex;
    std::map<std::string, Bytes> _logo_cache;
    std::map<std::string, std::string> _logo_cache_hash;
    std::map<std::pair<std::string, int>, Bytes> convertidos;
};

// Counting gate held for the length of a scope: the constructor waits until fewer than
// MAX_CONVERSIONES turns are taken, and the destructor gives the turn back, also when the
// conversion throws. Copying is deleted because a copy would give back a turn it never took.
class TurnoConversion {
public:
    TurnoConversion() {
        std::unique_lock<std::mutex> l(mutex());
        // The condition is checked again after each wake-up, so a spurious one cannot let a third
        // conversion in.
        cv().wait(l, [] { return en_curso() < MAX_CONVERSIONES; });
        ++en_curso();
    }
    ~TurnoConversion() {
        {
            std::lock_guard<std::mutex> l(mutex());
            --en_curso();
        }
        cv().notify_one();
    }
    TurnoConversion(const TurnoConversion&) = delete;
    TurnoConversion& operator=(const TurnoConversion&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& cv() {
        static std::condition_variable c;
        return c;
    }
    static int& en_curso() {
        static int n = 0;
        return n;
    }
};

CacheLogos& cache() {
    static CacheLogos c;
    return c;
}

std::optional<Bytes> buscar_en_cache(const std::string& empresa, std::string_view logo_hash) {
    CacheLogos& c = cache();
    std::lock_guard<std::mutex> g(c.mutex);
    const auto it = c._logo_cache.find(empresa);
    if (it == c._logo_cache.end()) return std::nullopt;
    const auto h = c._logo_cache_hash.find(empresa);
    const std::string& digest = h != c._logo_cache_hash.end() ? h->second : std::string();
    // With no digest in the job, whatever is cached for the company will do. A digest that differs
    // counts as a miss, so the caller downloads the logo again.
    if (logo_hash.empty() || logo_hash == digest) return it->second;
    return std::nullopt;
}

void guardar_en_cache(const std::string& empresa, const Bytes& logo, const std::string& digest) {
    CacheLogos& c = cache();
    std::lock_guard<std::mutex> g(c.mutex);
    c._logo_cache[empresa] = logo;
    c._logo_cache_hash[empresa] = digest;
}

// The queue URL without its script part, and without what follows the last
// "/tirillas".
std::string base_de(const std::string& servidor_url) {
    static const Patron SCRIPT(R"(/[^/]+\.php.*$)");
    std::string base = servidor_url;
    // For the path /app/tirillas/cola.php?id=1 this cut leaves /app/tirillas and the next one
    // /app. An address with neither part is returned unchanged.
    if (const auto m = SCRIPT.buscar(base)) base.erase(m->inicio);
    const auto t = base.rfind("/tirillas");
    if (t != std::string::npos) base.erase(t);
    return base;
}

// Host in lower case up to its first "." (for an IPv4 address, its first
// number).
std::string dominio_de(const std::string& servidor_url) {
    const auto host = host_de_url(servidor_url);
    if (!host) throw Error("URL no válida: " + servidor_url);
    return host->substr(0, host->find('.'));
}

}  // namespace

std::vector<std::string> candidatos_logo(const std::string& servidor_url,
                                         const std::string& empresa) {
    const std::string base = base_de(servidor_url);
    const std::string dominio = dominio_de(servidor_url);
    const std::string carpeta = base + "/imgDominio/" + dominio + "/logos/";
    // descargar_logo stops at the first usable file, so this order is a priority: the company's
    // own file, the one named after the domain, then the /img folder, with .jpg before .png in
    // each pair.
    return {
        carpeta + empresa + ".jpg",   carpeta + empresa + ".png",
        carpeta + dominio + ".jpg",   carpeta + dominio + ".png",
        base + "/img/" + empresa + ".jpg", base + "/img/" + empresa + ".png",
    };
}

std::optional<Bytes> descargar_logo(const std::string& servidor_url, const std::string& empresa,
                                    std::string_view logo_hash, std::chrono::milliseconds tiempo_limite,
                                    const SalidaDiagnostico& diagnostico) {
    try {
        if (auto cacheado = buscar_en_cache(empresa, logo_hash)) return cacheado;

        for (const std::string& url : candidatos_logo(servidor_url, empresa)) {
            diagnostico("  Logo URL: " + url);
            RespuestaHttp r;
            // An address that fails must not stop the search, so it has its own handler. The outer
            // one is for errors that end it, such as a queue URL that cannot be parsed.
            try {
                r = http_get(url, opciones_imagen(tiempo_limite));
            } catch (const Error& e) {
                diagnostico("  Logo error " + url + ": " + e.what());
                continue;
            }
            if (r.estado != 200 || r.cuerpo.size() <= MIN_BYTES_LOGO) {
                diagnostico("  Logo HTTP " + std::to_string(r.estado));
                continue;
            }
            // An error page answered with 200 must not become the logo.
            if (!es_imagen_decodificable(r.cuerpo)) {
                diagnostico("  Logo not an image: " + std::to_string(r.cuerpo.size()) + " bytes");
                continue;
            }
            // Computed from the bytes received, not copied from logo_hash, so later jobs are
            // compared with what the cache really holds. Digest and cache copy both come before
            // the body is moved out below.
            const std::string digest = md5_hex(r.cuerpo);
            guardar_en_cache(empresa, r.cuerpo, digest);
            diagnostico("  Logo OK: " + std::to_string(r.cuerpo.size()) +
                        " bytes hash=" + digest.substr(0, 8));
            return std::move(r.cuerpo);
        }
    } catch (const std::exception& e) {
        diagnostico(std::string("  Logo error general: ") + e.what());
    }
    return std::nullopt;
}

void vaciar_cache_logos() {
    CacheLogos& c = cache();
    std::lock_guard<std::mutex> g(c.mutex);
    c._logo_cache.clear();
    c._logo_cache_hash.clear();
    c.convertidos.clear();
}

Bytes raster_de_logo(const Bytes& imagen, int ancho_chars, const SalidaDiagnostico& diagnostico) {
    const std::pair<std::string, int> clave{md5_hex(imagen), ancho_en_puntos(ancho_chars)};
    CacheLogos& c = cache();
    {
        std::lock_guard<std::mutex> g(c.mutex);
        if (const auto it = c.convertidos.find(clave); it != c.convertidos.end()) return it->second;
    }
    Bytes raster;
    {
        // Two threads that miss on the same key both convert the logo; the second store just
        // replaces the first.
        const TurnoConversion turno;
        raster = logo_a_escpos(imagen, ancho_chars, diagnostico);
    }
    // A failed conversion is not kept: it says why on every receipt.
    if (raster.empty()) return raster;
    std::lock_guard<std::mutex> g(c.mutex);
    // With 16 entries held, the map is emptied before the new one goes in, which leaves 1. The
    // downloaded logos stay.
    if (c.convertidos.size() >= MAX_LOGOS_CONVERTIDOS) c.convertidos.clear();
    c.convertidos[clave] = raster;
    return raster;
}

Bytes qr_a_escpos(const std::string& url_qr, int ancho_chars, std::chrono::milliseconds tiempo_limite,
                  const SalidaDiagnostico& diagnostico) {
    if (url_qr.empty()) return {};
    try {
        const RespuestaHttp r = http_get(url_qr, opciones_imagen(tiempo_limite));
        if (r.estado != 200 || r.cuerpo.size() < MIN_BYTES_QR) return {};
        // The turn is taken only after the download, so a slow server does not hold up other
        // conversions.
        const TurnoConversion turno;
        // Half the receipt width, but at least 20 characters: 48 gives 24, while 32 would give 16
        // and is raised to 20.
        return logo_a_escpos(r.cuerpo, std::max(20, ancho_chars / 2), diagnostico);
    } catch (const std::exception& e) {
        diagnostico(std::string("  QR error: ") + e.what());
        return {};
    }
}

std::optional<Bytes> ImagenesDeRed::descargar_logo(const std::string& servidor_url,
                                                   const std::string& empresa,
                                                   std::string_view logo_hash) {
    // The koltra:: prefix is needed: inside the class the plain name finds the member, which hides
    // the free function.
    return koltra::descargar_logo(servidor_url, empresa, logo_hash, tiempo_limite_, diagnosticos());
}

Bytes ImagenesDeRed::qr_a_escpos(const std::string& url_qr, int ancho_chars) {
    return koltra::qr_a_escpos(url_qr, ancho_chars, tiempo_limite_, diagnosticos());
}

}  // namespace koltra
