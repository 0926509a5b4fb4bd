#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace koltra {

// The journal's file in the settings folder.
inline constexpr const char* NOMBRE_DIARIO_TRABAJOS = "trabajos.journal";

// One printed job: the id text sent back in the report (none for a null id),
// a digest of its page and the printer it went to.
struct ClaveTrabajo {
    std::optional<std::string> id;
    std::string digest;
    std::string host;
    long long puerto = 0;

    auto operator<=>(const ClaveTrabajo&) const = default;
};

// Jobs that reached their printer and whose "impreso" report the server has
// not confirmed yet. While an entry is here the job is not printed again;
// only its report is resent. Kept in a small line file so that a lost
// report, a crash or a power cut between printing and reporting cannot make
// a receipt print twice. Without a file (empty path) it lives in memory.
//
// File: one JSON object per line; {"id","md5","host","puerto","t"} adds an
// entry, {"fin":{...the same key...}} removes it. Rewritten without the dead
// lines at start-up and whenever they outnumber the live ones.
class DiarioTrabajos {
public:
    using Reloj = std::chrono::system_clock;
    static constexpr std::chrono::hours VIGENCIA{24};

    explicit DiarioTrabajos(std::filesystem::path ruta = {});
    ~DiarioTrabajos();
    DiarioTrabajos(const DiarioTrabajos&) = delete;
    DiarioTrabajos& operator=(const DiarioTrabajos&) = delete;

    // Reads the file, drops entries older than VIGENCIA and rewrites it;
    // only the first call does (agents that follow one another share it).
    // A file that cannot be read is moved aside to "<ruta>.roto" and a fresh
    // one begins; the returned text (empty when all went well) says so once.
    // Never throws.
    std::string abrir(Reloj::time_point ahora = Reloj::now());

    // Records a printed job and forces it to disk before returning. Throws
    // Error when it cannot be written (the entry is still held in memory).
    void anotar(const ClaveTrabajo& clave, Reloj::time_point ahora = Reloj::now());
    // The report was confirmed: the entry goes. Never throws.
    void confirmar(const ClaveTrabajo& clave) noexcept;
    bool pendiente(const ClaveTrabajo& clave) const;
    // Drops entries older than VIGENCIA. Never throws.
    void podar(Reloj::time_point ahora = Reloj::now()) noexcept;

    std::size_t cuantos() const;
    const std::filesystem::path& ruta() const { return ruta_; }

private:
    // All under mutex_ (`l` holds it); they throw Error.
    void reescribir_(std::unique_lock<std::mutex>& l);
    void escribir_linea_(const std::string& linea);
    // Until every line written so far is on disk. Lines written by other
    // threads meanwhile share one flush (the disk's time is the cost).
    void a_disco_(std::unique_lock<std::mutex>& l);

    std::filesystem::path ruta_;
    mutable std::mutex mutex_;
    std::map<ClaveTrabajo, Reloj::time_point> entradas_;
    struct CerrarArchivo {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, CerrarArchivo> archivo_;
    std::size_t lineas_muertas_ = 0;
    bool abierto_ = false;
    std::condition_variable cv_;
    std::uint64_t escritas_ = 0;    // lines written to archivo_
    std::uint64_t en_disco_ = 0;    // lines known to be on disk
    bool forzando_ = false;         // a thread is flushing to disk (mutex_ released)
};

}  // namespace koltra
