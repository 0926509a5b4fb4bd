#include "config/configuracion.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/error.hpp"
#include "render/texto.hpp"

namespace koltra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view NOMBRE_CONFIG = "config.ini";
constexpr std::string_view NOMBRE_TOKEN = "token_por_defecto.txt";

// Paths are handled as UTF-8 text everywhere else in the program.
fs::path ruta_utf8(const std::string& texto) {
    return fs::path(std::u8string(texto.begin(), texto.end()));
}

std::string texto_de_ruta(const fs::path& ruta) {
    const std::u8string u8 = ruta.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string minusculas_ascii(std::string_view texto) {
    std::string salida(texto);
    for (char& c : salida) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return salida;
}

std::optional<std::string> leer_archivo(const fs::path& ruta, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(ruta, ec)) {
        error = std::strerror(EISDIR);
        return std::nullopt;
    }
    std::ifstream entrada(ruta, std::ios::binary);
    if (!entrada) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream contenido;
    contenido << entrada.rdbuf();
    if (entrada.bad()) {
        error = "error de lectura";
        return std::nullopt;
    }
    return std::move(contenido).str();
}

std::string aviso_config(const fs::path& ruta, const std::string& motivo) {
    return "⚠ Config ilegible (" + texto_de_ruta(ruta) + "): " + motivo +
           ". Se usan los valores por defecto.";
}

// Writes `texto` to a fresh file readable and writable by the user only.
void escribir_privado(const fs::path& ruta, std::string_view texto) {
#ifdef _WIN32
    // No mode bits here: the per-user application-data folder's default ACL
    // is what keeps the token private.
    const HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw Error(texto_de_ruta(ruta) + ": " + mensaje_de_windows(GetLastError()));
    }
    const char* datos = texto.data();
    std::size_t faltan = texto.size();
    DWORD error = 0;
    while (faltan > 0 && error == 0) {
        DWORD escritos = 0;
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(faltan, 1u << 20));
        if (!WriteFile(h, datos, n, &escritos, nullptr)) error = GetLastError();
        datos += escritos;
        faltan -= escritos;
    }
    // On disk before the move makes them the settings.
    if (error == 0 && !FlushFileBuffers(h)) error = GetLastError();
    CloseHandle(h);
    if (error != 0) throw Error(texto_de_ruta(ruta) + ": " + mensaje_de_windows(error));
#else
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Error(texto_de_ruta(ruta) + ": " + std::strerror(errno));
    const char* datos = texto.data();
    std::size_t faltan = texto.size();
    while (faltan > 0) {
        const ssize_t n = ::write(fd, datos, faltan);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            throw Error(texto_de_ruta(ruta) + ": " + std::strerror(e));
        }
        datos += n;
        faltan -= static_cast<std::size_t>(n);
    }
    // Make sure the bytes are on disk before the rename makes them the settings.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        throw Error(texto_de_ruta(ruta) + ": " + std::strerror(e));
    }
#endif
}

// Puts the finished temporary file in place of `destino` in one step.
void reemplazar(const fs::path& temporal, const fs::path& destino) {
#ifdef _WIN32
    if (!MoveFileExW(temporal.c_str(), destino.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD e = GetLastError();
        throw fs::filesystem_error("MoveFileExW", temporal, destino,
                                   std::error_code(static_cast<int>(e), std::system_category()));
    }
#else
    fs::rename(temporal, destino);
#endif
}

std::string nombre_temporal() {
    static thread_local std::mt19937_64 azar{std::random_device{}()};
    char sufijo[17];
    std::snprintf(sufijo, sizeof sufijo, "%016llx", static_cast<unsigned long long>(azar()));
    return std::string(NOMBRE_CONFIG) + ".tmp-" + sufijo;
}

}  // namespace

std::optional<std::string> entorno_del_proceso(const char* nombre) {
#ifdef _WIN32
    std::wstring ancho(nombre, nombre + std::strlen(nombre));
    const wchar_t* valor = ::_wgetenv(ancho.c_str());
    if (valor == nullptr && std::strcmp(nombre, "APPDATA") == 0) {
        // A process started without the variable still has the folder.
        wchar_t* carpeta = nullptr;
        std::optional<std::string> r;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &carpeta))) {
            r = texto_de_ruta(fs::path(carpeta));
        }
        CoTaskMemFree(carpeta);
        return r;
    }
    if (valor == nullptr) return std::nullopt;
    return texto_de_ruta(fs::path(valor));
#else
    const char* valor = std::getenv(nombre);
    if (valor == nullptr) return std::nullopt;
    return std::string(valor);
#endif
}

fs::path carpeta_del_ejecutable() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n > 0 && n < buffer.size()) {
        buffer.resize(n);
        return fs::path(buffer).parent_path();
    }
#else
    const fs::path ejecutable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !ejecutable.empty()) return ejecutable.parent_path();
#endif
    fs::path actual = fs::current_path(ec);
    return ec ? fs::path(".") : actual;
}

Ubicaciones calcular_ubicaciones(const fs::path& base_dir, const LeerEntorno& entorno) {
    Ubicaciones u;
    u.base_dir = base_dir;
    fs::path raiz;
    auto no_vacio = [&](const char* nombre) -> std::optional<std::string> {
        auto valor = entorno(nombre);
        if (valor && !valor->empty()) return valor;
        return std::nullopt;
    };
    // An empty variable names no folder; treat it as unset.
    if (auto appdata = no_vacio("APPDATA")) {
        raiz = ruta_utf8(*appdata);
    } else if (auto xdg = no_vacio("XDG_CONFIG_HOME")) {
        raiz = ruta_utf8(*xdg);
    } else if (auto home = no_vacio("HOME")) {
        raiz = ruta_utf8(*home) / ".config";
    } else {
        raiz = base_dir;
    }
    u.appdata_dir = raiz / "Koltra";
    u.config_path = u.appdata_dir / NOMBRE_CONFIG;
    u.old_config = base_dir / NOMBRE_CONFIG;
    return u;
}

std::string preparar_ubicaciones(const Ubicaciones& u) {
    std::error_code ec;
    fs::create_directories(u.appdata_dir, ec);
    if (ec) {
        return "⚠ No se pudo crear " + texto_de_ruta(u.appdata_dir) + ": " + ec.message();
    }
    const bool hay_nuevo = fs::exists(u.config_path, ec);
    if (ec) return {};
    if (!hay_nuevo && fs::is_regular_file(u.old_config, ec)) {
        // Copy through our own writer so the token gets the private mode too.
        std::string error;
        auto contenido = leer_archivo(u.old_config, error);
        if (!contenido) {
            return "⚠ No se pudo copiar " + texto_de_ruta(u.old_config) + ": " + error;
        }
        const fs::path temporal = u.appdata_dir / nombre_temporal();
        try {
            escribir_privado(temporal, *contenido);
            reemplazar(temporal, u.config_path);
        } catch (const std::exception& e) {
            fs::remove(temporal, ec);
            return "⚠ No se pudo copiar " + texto_de_ruta(u.old_config) + ": " + e.what();
        }
    }
    return {};
}

std::string leer_token_por_defecto(const fs::path& base_dir) {
    std::string error;
    auto contenido = leer_archivo(base_dir / NOMBRE_TOKEN, error);
    if (!contenido) return {};
    std::string_view texto = *contenido;
    if (texto.starts_with(BOM)) texto.remove_prefix(BOM.size());
    const auto fin = texto.find_first_of("\r\n");
    return recortar(texto.substr(0, fin));
}

std::optional<std::string> Configuracion::buscar(std::string_view seccion,
                                                 std::string_view clave) const {
    const auto s = secciones_.find(seccion);
    if (s == secciones_.end()) return std::nullopt;
    const auto k = s->second.find(minusculas_ascii(clave));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

std::string Configuracion::obtener(std::string_view seccion, std::string_view clave,
                                   std::string_view respaldo) const {
    auto valor = buscar(seccion, clave);
    return valor ? *valor : std::string(respaldo);
}

void Configuracion::poner(std::string_view seccion, std::string_view clave, std::string valor) {
    auto s = secciones_.find(seccion);
    if (s == secciones_.end()) s = secciones_.emplace(std::string(seccion), decltype(s->second){}).first;
    s->second[minusculas_ascii(clave)] = std::move(valor);
}

Configuracion leer_ini(std::string_view texto) {
    Configuracion config;
    if (texto.starts_with(BOM)) texto.remove_prefix(BOM.size());
    if (utf8_valido(texto) != texto) {
        config.aviso = "el archivo no es texto UTF-8";
        return config;
    }
    std::optional<std::string> seccion;
    std::size_t numero = 0;
    std::size_t pos = 0;
    while (pos <= texto.size()) {
        auto fin = texto.find('\n', pos);
        if (fin == std::string_view::npos) fin = texto.size();
        std::string_view linea = texto.substr(pos, fin - pos);
        pos = fin + 1;
        ++numero;
        const std::string limpia = recortar(linea);
        if (limpia.empty() || limpia.front() == '#' || limpia.front() == ';') continue;
        const auto fallo = [&](const char* motivo) {
            Configuracion vacia;
            vacia.aviso = std::string(motivo) + " en la línea " + std::to_string(numero);
            return vacia;
        };
        if (limpia.front() == '[') {
            const auto cierre = limpia.rfind(']');
            if (cierre == std::string::npos || cierre == 1) return fallo("sección mal formada");
            seccion = limpia.substr(1, cierre - 1);
            continue;
        }
        const auto separador = limpia.find_first_of("=:");
        if (separador == std::string::npos) return fallo("línea sin \"=\"");
        if (!seccion) return fallo("clave fuera de sección");
        const std::string clave = recortar(std::string_view(limpia).substr(0, separador));
        if (clave.empty()) return fallo("clave vacía");
        config.poner(*seccion, clave, recortar(std::string_view(limpia).substr(separador + 1)));
    }
    return config;
}

Configuracion cargar_config(const Ubicaciones& u) {
    std::error_code ec;
    if (!fs::exists(u.config_path, ec) && !ec) return {};
    std::string error;
    auto contenido = leer_archivo(u.config_path, error);
    if (!contenido) {
        Configuracion vacia;
        vacia.aviso = aviso_config(u.config_path, error);
        return vacia;
    }
    Configuracion config = leer_ini(*contenido);
    if (!config.aviso.empty()) config.aviso = aviso_config(u.config_path, config.aviso);
    return config;
}

Ajustes ajustes_de(const Configuracion& c, const std::string& token_por_defecto) {
    return Ajustes{
        c.obtener(SECCION_SERVIDOR, "url", ""),
        c.obtener(SECCION_SERVIDOR, "token", token_por_defecto),
        c.obtener(SECCION_EMPRESA, "empresa_id", "1"),
        c.obtener(SECCION_CONFIGURACION, "intervalo", "3"),
        c.obtener(SECCION_CONFIGURACION, "ancho_chars", "47"),
        c.obtener(SECCION_CONFIGURACION, "abrir_cajon", "0"),
    };
}

std::string escribir_ini(const Ajustes& a) {
    std::string s;
    const auto seccion = [&](std::string_view nombre) {
        s += '[';
        s += nombre;
        s += "]\r\n";
    };
    const auto clave = [&](std::string_view nombre, const std::string& valor) {
        s += nombre;
        s += " = ";
        s += valor;
        s += "\r\n";
    };
    seccion(SECCION_SERVIDOR);
    clave("url", a.url);
    clave("token", a.token);
    s += "\r\n";
    seccion(SECCION_EMPRESA);
    clave("empresa_id", a.empresa);
    s += "\r\n";
    seccion(SECCION_CONFIGURACION);
    clave("intervalo", a.intervalo);
    clave("ancho_chars", a.ancho_chars);
    clave("abrir_cajon", a.abrir_cajon);
    s += "\r\n";
    return s;
}

void guardar_config(const Ubicaciones& u, const std::string& url, const std::string& token,
                    const std::string& empresa, const std::string& intervalo,
                    const std::string& ancho_chars, const std::string& abrir_cajon) {
    const Ajustes ajustes{url, token, empresa, intervalo, ancho_chars, abrir_cajon};
    // A line break would smuggle extra keys into the file.
    for (const std::string* valor : {&url, &token, &empresa, &intervalo, &ancho_chars, &abrir_cajon}) {
        if (valor->find_first_of("\r\n") != std::string::npos) {
            throw Error("un valor contiene un salto de línea");
        }
    }
    std::error_code ec;
    fs::create_directories(u.appdata_dir, ec);
    if (ec) throw Error(texto_de_ruta(u.appdata_dir) + ": " + ec.message());
    const fs::path temporal = u.appdata_dir / nombre_temporal();
    try {
        escribir_privado(temporal, escribir_ini(ajustes));
        reemplazar(temporal, u.config_path);
    } catch (const fs::filesystem_error& e) {
        fs::remove(temporal, ec);
        throw Error(texto_de_ruta(u.config_path) + ": " + mensaje_de(e.code()));
    } catch (...) {
        fs::remove(temporal, ec);
        throw;
    }
}

void borrar_config(const Ubicaciones& u) {
    for (const fs::path* ruta : {&u.config_path, &u.old_config}) {
        std::error_code ec;
        const fs::file_status estado = fs::symlink_status(*ruta, ec);
        if (estado.type() == fs::file_type::not_found) continue;
        if (ec) throw Error(texto_de_ruta(*ruta) + ": " + ec.message());
        fs::remove(*ruta, ec);
        if (ec) throw Error(texto_de_ruta(*ruta) + ": " + ec.message());
    }
}

int ancho_fijo(std::string_view texto) {
    const std::string limpio = recortar(texto);
    if (limpio.empty()) return 0;
    long long valor = 0;
    for (char c : limpio) {
        if (c < '0' || c > '9') return 0;
        valor = valor * 10 + (c - '0');
        // A width no printer can have: take it from the paper instead.
        if (valor > 100000) return 0;
    }
    return static_cast<int>(valor);
}

bool cajon_activado(std::string_view texto) { return recortar(texto) == "1"; }

}  // namespace koltra
