/*
 * Finds, reads and writes the agent's settings, kept in an INI file in a per-user folder.
 * calcular_ubicaciones works out the paths, preparar_ubicaciones creates the folder and brings
 * over an older file, cargar_config parses the text into a Configuracion, and ajustes_de fills in
 * the defaults. Saving writes a complete temporary file and then moves it over the old one, so a
 * failed save leaves the previous settings in place. Reading problems become warning text in
 * `aviso`, while saving and deleting problems are thrown as Error.
 */
#include "config/configuracion.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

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
#include "platform/programa.hpp"
#include "texto/numeros.hpp"
#include "texto/texto.hpp"

namespace koltra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view NOMBRE_CONFIG = "config.ini";
constexpr std::string_view NOMBRE_TOKEN = "token_por_defecto.txt";

// Paths are handled as UTF-8 text everywhere else in the program.
fs::path ruta_utf8(const std::string& texto) {
    // Going through char8_t makes the path class read the bytes as UTF-8 and not in the Windows
    // code page.
    return fs::path(std::u8string(texto.begin(), texto.end()));
}

std::string texto_de_ruta(const fs::path& ruta) {
    const std::u8string u8 = ruta.u8string();
    return std::string(u8.begin(), u8.end());
}

// Only A to Z change, whatever the locale, so the bytes of accented UTF-8 letters stay intact.
std::string minusculas_ascii(std::string_view texto) {
    std::string salida(texto);
    for (char& c : salida) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return salida;
}

// The whole file. Throws Error with the reason when it cannot be read.
std::string leer_archivo(const fs::path& ruta) {
    std::error_code ec;
    // Tested apart because opening a directory as a stream can succeed on Linux and fail only on
    // reading.
    if (fs::is_directory(ruta, ec)) throw Error(std::strerror(EISDIR));
    std::ifstream entrada(ruta, std::ios::binary);
    if (!entrada) throw Error(std::strerror(errno));
    std::ostringstream contenido;
    contenido << entrada.rdbuf();
    // Only `entrada` is tested: for an empty file the insertion above marks `contenido` as failed,
    // yet the empty text is a valid result.
    if (entrada.bad()) throw Error("error de lectura");
    return std::move(contenido).str();
}

std::string aviso_config(const fs::path& ruta, const std::string& motivo) {
    return "⚠ Config ilegible (" + texto_de_ruta(ruta) + "): " + motivo +
           ". Se usan los valores por defecto.";
}

#ifdef _WIN32
// An open file handle, closed once when it goes out of scope.
class Manejador {
public:
    explicit Manejador(HANDLE h) : h_(h) {}
    ~Manejador() {
        if (valido()) CloseHandle(h_);
    }
    Manejador(const Manejador&) = delete;
    Manejador& operator=(const Manejador&) = delete;
    bool valido() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};
#else
// An open file descriptor, closed once: by `cerrar` (which reports the
// error) or else when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    bool valido() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // 0, or -1 with errno set.
    int cerrar() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};
#endif

// Writes `texto` to a fresh file readable and writable by the user only.
void escribir_privado(const fs::path& ruta, std::string_view texto) {
#ifdef _WIN32
    // No mode bits here: the per-user application-data folder's default ACL
    // is what keeps the token private.
    const Manejador archivo(CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    const HANDLE h = archivo.get();
    if (!archivo.valido()) {
        throw Error(texto_de_ruta(ruta) + ": " + mensaje_de_windows(GetLastError()));
    }
    const char* datos = texto.data();
    std::size_t faltan = texto.size();
    DWORD error = 0;
    while (faltan > 0 && error == 0) {
        DWORD escritos = 0;
        // WriteFile takes a 32-bit length, so the text goes out in pieces of at most 1 MiB.
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(faltan, 1u << 20));
        if (!WriteFile(h, datos, n, &escritos, nullptr)) error = GetLastError();
        datos += escritos;
        faltan -= escritos;
    }
    // On disk before the move makes them the settings.
    if (error == 0 && !FlushFileBuffers(h)) error = GetLastError();
    if (error != 0) throw Error(texto_de_ruta(ruta) + ": " + mensaje_de_windows(error));
#else
    // O_EXCL refuses a file that already exists, so the text cannot land in one with wider
    // permissions; the mode applies from the moment of creation.
    Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valido()) throw Error(texto_de_ruta(ruta) + ": " + std::strerror(errno));
    const char* datos = texto.data();
    std::size_t faltan = texto.size();
    while (faltan > 0) {
        // write may accept only part of the text, hence the loop, and a call interrupted by a
        // signal is simply repeated.
        const ssize_t n = ::write(fd.get(), datos, faltan);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            throw Error(texto_de_ruta(ruta) + ": " + std::strerror(e));
        }
        datos += n;
        faltan -= static_cast<std::size_t>(n);
    }
    // Make sure the bytes are on disk before the rename makes them the settings.
    if (::fsync(fd.get()) != 0 || fd.cerrar() != 0) {
        // errno is saved before the message is built, which could change it. When fsync is what
        // failed, close was not tried and the destructor does it.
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
        // Thrown as the same type fs::rename uses, so guardar_config handles both platforms in one
        // catch.
        throw fs::filesystem_error("MoveFileExW", temporal, destino,
                                   std::error_code(static_cast<int>(e), std::system_category()));
    }
#else
    // rename replaces an existing file atomically, but only within one file system, which is why
    // callers create the temporary file beside the destination.
    fs::rename(temporal, destino);
#endif
}

std::string nombre_temporal() {
    static thread_local std::mt19937_64 azar{std::random_device{}()};
    // Sixteen hexadecimal digits and the final null. Should a name ever repeat, escribir_privado
    // fails instead of overwriting the file.
    char sufijo[17];
    std::snprintf(sufijo, sizeof sufijo, "%016llx", static_cast<unsigned long long>(azar()));
    return std::string(NOMBRE_CONFIG) + ".tmp-" + sufijo;
}

}  // namespace

std::optional<std::string> entorno_del_proceso(const char* nombre) {
#ifdef _WIN32
    std::wstring ancho(nombre, nombre + std::strlen(nombre));
    // The wide variant keeps folder names that the process code page cannot represent.
    const wchar_t* valor = ::_wgetenv(ancho.c_str());
    if (valor == nullptr && std::strcmp(nombre, "APPDATA") == 0) {
        // A process started without the variable still has the folder.
        wchar_t* carpeta = nullptr;
        std::optional<std::string> r;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &carpeta))) {
            r = texto_de_ruta(fs::path(carpeta));
        }
        // Freed whether or not the call succeeded; a null pointer is accepted.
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

fs::path carpeta_del_ejecutable() { return carpeta_del_programa(); }

// Only computes paths and touches no disk; variables come through `entorno`, so a caller can
// supply its own. The first non-empty one wins: with just HOME=/home/tienda the settings are
// /home/tienda/.config/Koltra/config.ini.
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

// Returns a warning to show, or empty text. The old file is copied only when no new one exists, so
// current settings are not overwritten by it.
std::string preparar_ubicaciones(const Ubicaciones& u) {
    std::error_code ec;
    fs::create_directories(u.appdata_dir, ec);
    if (ec) {
        return "⚠ No se pudo crear " + texto_de_ruta(u.appdata_dir) + ": " + ec.message();
    }
    const bool hay_nuevo = fs::exists(u.config_path, ec);
    // exists() also answers false on an error; without this exit the copy could replace settings
    // that are there but could not be checked.
    if (ec) return {};
    if (!hay_nuevo && fs::is_regular_file(u.old_config, ec)) {
        // Copy through our own writer so the token gets the private mode too.
        std::string contenido;
        try {
            contenido = leer_archivo(u.old_config);
        } catch (const Error& e) {
            return "⚠ No se pudo copiar " + texto_de_ruta(u.old_config) + ": " + e.what();
        }
        const fs::path temporal = u.appdata_dir / nombre_temporal();
        try {
            escribir_privado(temporal, contenido);
            reemplazar(temporal, u.config_path);
        } catch (const std::exception& e) {
            // Clears away a half-written temporary file; `ec` keeps the removal from throwing
            // inside the handler.
            fs::remove(temporal, ec);
            return "⚠ No se pudo copiar " + texto_de_ruta(u.old_config) + ": " + e.what();
        }
    }
    return {};
}

// Only the first line counts, without a byte order mark or surrounding blanks. A file that is
// missing or cannot be read gives empty text, the same as no default token.
std::string leer_token_por_defecto(const fs::path& base_dir) {
    std::string contenido;
    try {
        contenido = leer_archivo(base_dir / NOMBRE_TOKEN);
    } catch (const Error&) {
        return {};
    }
    std::string_view texto = contenido;
    if (texto.starts_with(BOM)) texto.remove_prefix(BOM.size());
    const auto fin = texto.find_first_of("\r\n");
    return recortar(texto.substr(0, fin));
}

std::optional<std::string> Configuracion::buscar(std::string_view seccion,
                                                 std::string_view clave) const {
    const auto s = secciones_.find(seccion);
    if (s == secciones_.end()) return std::nullopt;
    // poner stores keys in lower case, so the search must do the same: a line "URL = x" is found
    // as "url". The section name is passed as written.
    const auto k = s->second.find(minusculas_ascii(clave));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

std::string Configuracion::obtener(std::string_view seccion, std::string_view clave,
                                   std::string_view respaldo) const {
    auto valor = buscar(seccion, clave);
    // The fallback serves only a key that is absent. A line "token =" has an empty value, and that
    // empty value is returned.
    return valor ? *valor : std::string(respaldo);
}

void Configuracion::poner(std::string_view seccion, std::string_view clave, std::string valor) {
    auto s = secciones_.find(seccion);
    if (s == secciones_.end()) s = secciones_.emplace(std::string(seccion), decltype(s->second){}).first;
    // A repeated key overwrites the earlier one, so the last line in the file wins.
    s->second[minusculas_ascii(clave)] = std::move(valor);
}

namespace {

// Valid UTF-8 kept as it is; any other byte read as Latin-1, which is what
// an editor saving in the Windows code page leaves for accented letters.
std::string utf8_indulgente(std::string_view texto, bool& corregido) {
    // Length of the valid UTF-8 sequence that starts at `i`, or 0 if there is none, including one
    // cut off by the end of the text.
    const auto largo_valido = [&](std::size_t i) -> std::size_t {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(texto[k]); };
        const unsigned char c = b(i);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) return 1;
        // C0 and C1 could only begin overlong forms, and bytes above F4 would pass the last code
        // point, so none of them starts a sequence.
        if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
        else return 0;
        if (i + n > texto.size()) return 0;
        for (std::size_t k = 1; k < n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (b(i + k) & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past 10FFFF. E0 80 80, for instance,
        // decodes to 0, which is below 0x800.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return 0;
        }
        return n;
    };
    std::string salida;
    salida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        const std::size_t n = largo_valido(i);
        if (n > 0) {
            salida.append(texto.substr(i, n));
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(texto[i]);
        // Latin-1 values equal their code points, so two bytes are enough. For E9 (é), C0 | 3
        // gives C3 and 80 | 29 gives A9.
        salida.push_back(static_cast<char>(0xC0 | (c >> 6)));
        salida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        corregido = true;
        ++i;
    }
    return salida;
}

}  // namespace

// A line it cannot use does not stop the parse: its number goes into `aviso` and the rest is still
// read.
Configuracion leer_ini(std::string_view entrada) {
    Configuracion config;
    if (entrada.starts_with(BOM)) entrada.remove_prefix(BOM.size());
    bool corregido = false;
    const std::string decodificado = utf8_indulgente(entrada, corregido);
    const std::string_view texto = decodificado;
    std::optional<std::string> seccion;
    std::vector<std::size_t> ignoradas;
    std::size_t numero = 0;
    std::size_t pos = 0;
    // The `<=` lets the last line through without a final newline. Text that ends in a newline
    // yields one more empty line, skipped as blank.
    while (pos <= texto.size()) {
        auto fin = texto.find('\n', pos);
        if (fin == std::string_view::npos) fin = texto.size();
        std::string_view linea = texto.substr(pos, fin - pos);
        pos = fin + 1;
        // Counted before any line is skipped, so the numbers in the warning match those in an
        // editor.
        ++numero;
        const std::string limpia = recortar(linea);
        if (limpia.empty() || limpia.front() == '#' || limpia.front() == ';') continue;
        if (limpia.front() == '[') {
            // The last bracket closes the name, so "[a]b]" is the section "a]b", and text after it
            // is ignored. A position of 1 means "[]", which has no name.
            const auto cierre = limpia.rfind(']');
            if (cierre == std::string::npos || cierre == 1) {
                // Keys below a broken header belong to no known section.
                seccion.reset();
                ignoradas.push_back(numero);
                continue;
            }
            seccion = limpia.substr(1, cierre - 1);
            continue;
        }
        // The first separator splits the line and later ones belong to the value: "url = a:b=c"
        // gives "a:b=c".
        const auto separador = limpia.find_first_of("=:");
        const std::string clave =
            separador == std::string::npos ? std::string()
                                           : recortar(std::string_view(limpia).substr(0, separador));
        // A line without a separator has an empty key and leaves here, so `separador` is a real
        // position in the call below.
        if (!seccion || clave.empty()) {
            ignoradas.push_back(numero);
            continue;
        }
        config.poner(*seccion, clave, recortar(std::string_view(limpia).substr(separador + 1)));
    }
    std::string aviso;
    if (!ignoradas.empty()) {
        aviso = ignoradas.size() == 1 ? "línea " : "líneas ";
        for (std::size_t i = 0; i < ignoradas.size(); ++i) {
            if (i > 0) aviso += ", ";
            aviso += std::to_string(ignoradas[i]);
        }
        aviso += ignoradas.size() == 1 ? " ignorada" : " ignoradas";
    }
    if (corregido) {
        if (!aviso.empty()) aviso += "; ";
        aviso += "texto que no es UTF-8 leído como Latin-1";
    }
    config.aviso = std::move(aviso);
    return config;
}

Configuracion cargar_config(const Ubicaciones& u) {
    std::error_code ec;
    // A missing file is normal and gives no warning. If the check itself fails, the read goes
    // ahead so that its error supplies the reason.
    if (!fs::exists(u.config_path, ec) && !ec) return {};
    std::string contenido;
    try {
        contenido = leer_archivo(u.config_path);
    } catch (const Error& e) {
        Configuracion vacia;
        vacia.aviso = aviso_config(u.config_path, e.what());
        return vacia;
    }
    Configuracion config = leer_ini(contenido);
    if (!config.aviso.empty()) config.aviso = "⚠ " + std::string(NOMBRE_CONFIG) + ": " + config.aviso;
    return config;
}

Ajustes ajustes_de(const Configuracion& c, const std::string& token_por_defecto) {
    // Filled by position, so the order must follow the members of Ajustes, as it must in
    // guardar_config.
    return Ajustes{
        c.obtener(SECCION_SERVIDOR, "url", ""),
        c.obtener(SECCION_SERVIDOR, "token", token_por_defecto),
        c.obtener(SECCION_EMPRESA, "empresa_id", "1"),
        c.obtener(SECCION_CONFIGURACION, "intervalo", "3"),
        c.obtener(SECCION_CONFIGURACION, "ancho_chars", "47"),
        c.obtener(SECCION_CONFIGURACION, "abrir_cajon", "0"),
    };
}

// The text must end with the last section's final key and one blank line, because guardar_config
// inserts another key just before that blank line.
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

fs::path ruta_copia_config(const Ubicaciones& u) {
    fs::path copia = u.config_path;
    copia += ".bak";
    return copia;
}

namespace {

// What the user wrote by hand is not lost when the window saves over a file
// it could only partly read: the old text stays in config.ini.bak.
void guardar_copia_si_no_leia_bien(const Ubicaciones& u) {
    std::error_code ec;
    if (!fs::is_regular_file(u.config_path, ec)) return;
    bool lee_bien = false;
    try {
        // A non-empty `aviso` means that lines were ignored or bytes reinterpreted, and the next
        // save would lose what was originally there.
        lee_bien = leer_ini(leer_archivo(u.config_path)).aviso.empty();
    } catch (const Error&) {
        lee_bien = false;  // unreadable: the copy is still attempted
    }
    if (lee_bien) return;
    const fs::path copia = ruta_copia_config(u);
    fs::copy_file(u.config_path, copia, fs::copy_options::overwrite_existing, ec);
    // Thrown before guardar_config writes anything, so the file is not replaced when its copy
    // could not be made.
    if (ec) throw Error(texto_de_ruta(copia) + ": " + ec.message());
    // The copy can hold the token, so its mode is narrowed to the owner as well.
    fs::permissions(copia, fs::perms::owner_read | fs::perms::owner_write, ec);
}

}  // namespace

// The order matters: the values are checked first, then the folder and the backup copy are made,
// and config.ini is touched only by the final move. Whatever fails earlier leaves it as it was.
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
    guardar_copia_si_no_leia_bien(u);
    const fs::path temporal = u.appdata_dir / nombre_temporal();
    try {
        std::string texto = escribir_ini(ajustes);
        // The installer's key that the window does not show survives a save.
        const auto estado = cargar_config(u).buscar(SECCION_CONFIGURACION, "estado_impresora");
        if (estado && estado->find_first_of("\r\n") == std::string::npos) {
            // The text ends in "\r\n\r\n", so two characters before the end is the start of the
            // blank line, and the key joins the last section.
            texto.insert(texto.size() - 2, "estado_impresora = " + *estado + "\r\n");
        }
        escribir_privado(temporal, texto);
        reemplazar(temporal, u.config_path);
    } catch (const fs::filesystem_error& e) {
        fs::remove(temporal, ec);
        throw Error(texto_de_ruta(u.config_path) + ": " + mensaje_de(e.code()));
    } catch (...) {
        // Other failures keep their own type and text; removing the temporary file with `ec`
        // cannot replace them with a new exception.
        fs::remove(temporal, ec);
        throw;
    }
}

// Both files must go: if the old one stayed, preparar_ubicaciones would copy it back at the next
// start.
void borrar_config(const Ubicaciones& u) {
    for (const fs::path* ruta : {&u.config_path, &u.old_config}) {
        std::error_code ec;
        // Looks at a link itself and not at its target, so a link that leads nowhere is removed
        // too.
        const fs::file_status estado = fs::symlink_status(*ruta, ec);
        // Comes before the test of `ec`, which may also be set for a file that simply does not
        // exist.
        if (estado.type() == fs::file_type::not_found) continue;
        if (ec) throw Error(texto_de_ruta(*ruta) + ": " + ec.message());
        fs::remove(*ruta, ec);
        if (ec) throw Error(texto_de_ruta(*ruta) + ": " + ec.message());
    }
}

// 0 means no fixed width, and leer_trabajo then goes by the record's paper. The upper limit also
// keeps the cast within int.
int ancho_fijo(std::string_view texto) {
    const auto valor = leer_entero(texto, false);
    // A width no printer can have: take it from the paper instead.
    if (!valor || *valor > 100000) return 0;
    return static_cast<int>(*valor);
}

// Only "1" turns it on; "true" or "01" leave it off.
bool cajon_activado(std::string_view texto) { return recortar(texto) == "1"; }

bool estado_impresora_activado(const Configuracion& config) {
    // The opposite rule to cajon_activado: only "0" turns it off, so a missing key, an empty value
    // or "no" all leave it on.
    return recortar(config.obtener(SECCION_CONFIGURACION, "estado_impresora", "1")) != "0";
}

}  // namespace koltra
