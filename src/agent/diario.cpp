/*
 * Keeps job entries in memory and mirrors them in an append-only file of one JSON object per line,
 * so that a restart can rebuild them. abrir() replays the file, and afterwards anotar() appends an
 * entry and waits for the disk, while confirmar() erases it and appends a "fin" line. One mutex
 * guards the state, but it is released during a disk flush so other threads can go on appending.
 * Expired entries and dead lines disappear when the file is rewritten whole. With an empty path
 * everything stays in memory.
 */
#include "agent/diario.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace koltra {

namespace {

using Json = nlohmann::json;

// A missing id is written as null, which keeps it distinct from an empty id text when the line is
// read back.
Json json_de_clave(const ClaveTrabajo& c) {
    Json j = {{"id", c.id ? Json(*c.id) : Json()},
              {"md5", c.digest},
              {"host", c.host},
              {"puerto", c.puerto}};
    return j;
}

// Throws on a missing field or a wrong type; abrir() then treats the whole journal as unreadable.
ClaveTrabajo clave_de_json(const Json& j) {
    ClaveTrabajo c;
    const Json& id = j.at("id");
    if (!id.is_null()) c.id = id.get<std::string>();
    c.digest = j.at("md5").get<std::string>();
    c.host = j.at("host").get<std::string>();
    c.puerto = j.at("puerto").get<long long>();
    return c;
}

std::string texto_de_error(int codigo) { return std::generic_category().message(codigo); }

std::FILE* abrir_archivo(const std::filesystem::path& ruta, const char* modo) {
#if defined(_WIN32)
    const std::wstring m(modo, modo + std::strlen(modo));
    return _wfopen(ruta.c_str(), m.c_str());
#else
    return std::fopen(ruta.c_str(), modo);
#endif
}

// Past the C library and the system's cache, onto the disk.
bool a_disco(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(f)) == 0;
#else
    return ::fsync(fileno(f)) == 0;
#endif
}

}  // namespace

DiarioTrabajos::DiarioTrabajos(std::filesystem::path ruta) : ruta_(std::move(ruta)) {}

DiarioTrabajos::~DiarioTrabajos() = default;

std::string DiarioTrabajos::abrir(Reloj::time_point ahora) {
    std::unique_lock<std::mutex> l(mutex_);
    // Only the first call loads the file; later ones return no warning and change nothing.
    if (abierto_) return {};
    abierto_ = true;
    if (ruta_.empty()) return {};
    std::string aviso;
    std::error_code ec;
    if (std::filesystem::exists(ruta_, ec)) {
        bool legible = true;
        std::ifstream entrada(ruta_, std::ios::binary);
        if (!entrada) legible = false;
        std::string linea;
        while (legible && std::getline(entrada, linea)) {
            // A last line without its line feed was cut by a crash while being
            // written: its write never finished, so no report followed it.
            if (entrada.eof()) break;
            if (linea.empty()) continue;
            try {
                const Json j = Json::parse(linea);
                // Lines are replayed in file order: a "fin" line cancels the entry written before
                // it, and a key noted again takes the later time.
                if (const auto fin = j.find("fin"); fin != j.end()) {
                    entradas_.erase(clave_de_json(*fin));
                } else {
                    const auto t = j.at("t").get<long long>();
                    entradas_[clave_de_json(j)] = Reloj::time_point(std::chrono::seconds(t));
                }
            } catch (const std::exception&) {
                legible = false;
            }
        }
        if (entrada.bad()) legible = false;
        entrada.close();
        if (!legible) {
            entradas_.clear();
            std::filesystem::path roto = ruta_;
            roto += ".roto";
            // The unreadable file is moved aside, or removed if that fails, so the new journal
            // does not start on top of it.
            std::filesystem::rename(ruta_, roto, ec);
            if (ec) std::filesystem::remove(ruta_, ec);
            aviso = "⚠ Diario de trabajos ilegible: " + roto.string() +
                    " apartado; se empieza uno nuevo";
        }
    }
    for (auto it = entradas_.begin(); it != entradas_.end();) {
        it = ahora - it->second > VIGENCIA ? entradas_.erase(it) : std::next(it);
    }
    // Rewriting at start also drops a cut last line, which the next append would otherwise run
    // into. A failure here only yields a warning: the entries remain in memory.
    try {
        reescribir_(l);
    } catch (const std::exception& e) {
        if (aviso.empty()) aviso = std::string("⚠ Diario de trabajos: ") + e.what();
    }
    return aviso;
}

// The caller holds `l`, but the wait releases it, so entradas_ may change before the rewrite
// begins; it is read only after the wait.
void DiarioTrabajos::reescribir_(std::unique_lock<std::mutex>& l) {
    // Not while another thread flushes the open file.
    cv_.wait(l, [this] { return !forzando_; });
    archivo_.reset();
    lineas_muertas_ = 0;
    std::filesystem::path nuevo = ruta_;
    nuevo += ".nuevo";
    {
        // The inner block closes the new file before the rename, since Windows does not rename a
        // file held open this way. Until the rename, the old journal stays whole under its own
        // name.
        std::unique_ptr<std::FILE, CerrarArchivo> f(abrir_archivo(nuevo, "wb"));
        if (!f) throw Error(nuevo.string() + ": " + texto_de_error(errno));
        for (const auto& [clave, t] : entradas_) {
            Json j = json_de_clave(clave);
            j["t"] = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
            const std::string linea = j.dump() + "\n";
            if (std::fwrite(linea.data(), 1, linea.size(), f.get()) != linea.size()) {
                throw Error(nuevo.string() + ": " + texto_de_error(errno));
            }
        }
        if (!a_disco(f.get())) throw Error(nuevo.string() + ": " + texto_de_error(errno));
    }
    std::error_code ec;
    std::filesystem::rename(nuevo, ruta_, ec);
    if (ec) throw Error(ruta_.string() + ": " + ec.message());
    archivo_.reset(abrir_archivo(ruta_, "ab"));
    if (!archivo_) throw Error(ruta_.string() + ": " + texto_de_error(errno));
    // The new file was flushed to disk whole.
    en_disco_ = escritas_;
}

void DiarioTrabajos::escribir_linea_(const std::string& linea) {
    if (ruta_.empty()) return;
    if (!archivo_) {
        archivo_.reset(abrir_archivo(ruta_, "ab"));
        if (!archivo_) throw Error(ruta_.string() + ": " + texto_de_error(errno));
    }
    const bool escrito = std::fwrite(linea.data(), 1, linea.size(), archivo_.get()) == linea.size();
    if (!escrito || std::fflush(archivo_.get()) != 0) {
        // Saved first, because closing the file may change errno.
        const int codigo = errno;
        archivo_.reset();
        throw Error(ruta_.string() + ": " + texto_de_error(codigo));
    }
    ++escritas_;
}

void DiarioTrabajos::a_disco_(std::unique_lock<std::mutex>& l) {
    if (ruta_.empty()) return;
    const std::uint64_t mia = escritas_;
    while (en_disco_ < mia) {
        if (forzando_) {
            cv_.wait(l);
            continue;
        }
        if (!archivo_) throw Error(ruta_.string() + ": no está abierto");
        forzando_ = true;
        // Taken before unlocking: lines appended during the flush may not be covered by it, so
        // they must not be counted as on disk.
        const std::uint64_t hasta = escritas_;
        std::FILE* f = archivo_.get();
        // While the mutex is free, forzando_ keeps reescribir_() from closing `f`. No fflush is
        // needed, as escribir_linea_() has already emptied the C buffer.
        l.unlock();
#if defined(_WIN32)
        const bool bien = _commit(_fileno(f)) == 0;
#else
        const bool bien = ::fsync(fileno(f)) == 0;
#endif
        const int codigo = errno;
        l.lock();
        forzando_ = false;
        if (bien) en_disco_ = std::max(en_disco_, hasta);
        cv_.notify_all();
        if (!bien) throw Error(ruta_.string() + ": " + texto_de_error(codigo));
    }
}

// Returns only once the line is on disk. If writing or flushing throws, the entry still stays in
// memory and pendiente() reports it.
void DiarioTrabajos::anotar(const ClaveTrabajo& clave, Reloj::time_point ahora) {
    std::unique_lock<std::mutex> l(mutex_);
    entradas_[clave] = ahora;
    Json j = json_de_clave(clave);
    j["t"] = std::chrono::duration_cast<std::chrono::seconds>(ahora.time_since_epoch()).count();
    escribir_linea_(j.dump() + "\n");
    a_disco_(l);
}

void DiarioTrabajos::confirmar(const ClaveTrabajo& clave) noexcept {
    try {
        std::unique_lock<std::mutex> l(mutex_);
        if (entradas_.erase(clave) == 0) return;
        // Not forced to disk: losing this line only resends one report.
        escribir_linea_(Json{{"fin", json_de_clave(clave)}}.dump() + "\n");
        ++lineas_muertas_;
        // Rewrites only when dead lines clearly outnumber live entries: with none left, at the
        // 65th confirmation since the last rewrite; with 10 left, at the 85th.
        if (!ruta_.empty() && lineas_muertas_ > 2 * entradas_.size() + 64) reescribir_(l);
    } catch (...) {
        // The entry is gone from memory; at worst a restart resends its report.
    }
}

bool DiarioTrabajos::pendiente(const ClaveTrabajo& clave) const {
    std::lock_guard<std::mutex> l(mutex_);
    return entradas_.count(clave) != 0;
}

void DiarioTrabajos::podar(Reloj::time_point ahora) noexcept {
    try {
        std::unique_lock<std::mutex> l(mutex_);
        std::size_t antes = entradas_.size();
        for (auto it = entradas_.begin(); it != entradas_.end();) {
            it = ahora - it->second > VIGENCIA ? entradas_.erase(it) : std::next(it);
        }
        // The file is rewritten only if something expired; an entry exactly VIGENCIA old is still
        // kept.
        if (entradas_.size() != antes && !ruta_.empty()) reescribir_(l);
    } catch (...) {
    }
}

std::size_t DiarioTrabajos::cuantos() const {
    std::lock_guard<std::mutex> l(mutex_);
    return entradas_.size();
}

}  // namespace koltra
