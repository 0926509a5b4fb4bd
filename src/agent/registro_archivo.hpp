#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace koltra {

// Local date and time as "%Y-%m-%d %H:%M:%S".
std::string fecha_hora_local();

// "registro.log" in the per-user settings folder.
std::filesystem::path ruta_registro(const std::filesystem::path& appdata_dir);

// The activity log kept on disk for installers: one line per event,
// "{date} {time} {msg}", rotated at TAMANO_MAXIMO keeping COPIAS old files
// (registro.log.1 the newest). The token is blotted out of every line.
// Thread-safe; writing never throws: a log that cannot be written is skipped.
class RegistroArchivo {
public:
    using RelojFecha = std::function<std::string()>;
    static constexpr std::uintmax_t TAMANO_MAXIMO = 1024u * 1024u;
    static constexpr int COPIAS = 3;

    explicit RegistroArchivo(std::filesystem::path ruta, std::string token = {},
                             RelojFecha reloj = fecha_hora_local,
                             std::uintmax_t tamano_maximo = TAMANO_MAXIMO);
    RegistroArchivo(const RegistroArchivo&) = delete;
    RegistroArchivo& operator=(const RegistroArchivo&) = delete;

    // The token in use changes with the settings.
    void fijar_token(std::string token);
    void escribir(std::string_view msg);
    const std::filesystem::path& ruta() const { return ruta_; }

private:
    void abrir();
    void rotar();

    std::mutex mutex_;
    std::filesystem::path ruta_;
    std::string token_;
    RelojFecha reloj_;
    std::uintmax_t maximo_;
    std::ofstream salida_;
    std::uintmax_t tamano_ = 0;
};

}  // namespace koltra
