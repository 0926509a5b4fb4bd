#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace koltra {

// One running agent per settings folder, window or service: two would print
// every job twice. An exclusive lock on a file in the folder, held by the
// operating system for the lock's life and let go by it when the process
// dies, so a killed agent never blocks the next start.
class CerrojoCarpeta {
public:
    static constexpr const char* NOMBRE = "koltra-agente.lock";

    enum class Resultado { tomado, ocupado, sin_cerrojo };

    explicit CerrojoCarpeta(const std::filesystem::path& carpeta);
    ~CerrojoCarpeta();
    CerrojoCarpeta(const CerrojoCarpeta&) = delete;
    CerrojoCarpeta& operator=(const CerrojoCarpeta&) = delete;

    // tomado: this process holds the lock now. ocupado: another one does.
    // sin_cerrojo: the lock file cannot be opened (folder not writable).
    Resultado tomar();
    const std::filesystem::path& ruta() const { return ruta_; }

private:
    struct Manija;
    std::filesystem::path ruta_;
    std::unique_ptr<Manija> manija_;
};

}  // namespace koltra
