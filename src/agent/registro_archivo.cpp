/*
 * Appends time-stamped lines to a log file and rotates it by size. escribir drives everything: it
 * builds the line with the token hidden, opens the file on first use, rotates when the line would
 * not fit, then writes and flushes. mutex_ guards the token, the stream and the size count, and
 * abrir and rotar rely on escribir already holding it.
 */
#include "agent/registro_archivo.hpp"

#include <system_error>

#include "agent/protocolo.hpp"
#include "platform/hora.hpp"
#include "texto/texto.hpp"

namespace koltra {

namespace fs = std::filesystem;

std::string fecha_hora_local() { return hora_local("%Y-%m-%d %H:%M:%S"); }

fs::path ruta_registro(const fs::path& appdata_dir) { return appdata_dir / "registro.log"; }

RegistroArchivo::RegistroArchivo(fs::path ruta, std::string token, RelojFecha reloj,
                                 std::uintmax_t tamano_maximo)
    : ruta_(std::move(ruta)), token_(std::move(token)), reloj_(std::move(reloj)),
      maximo_(tamano_maximo) {}

void RegistroArchivo::fijar_token(std::string token) {
    std::lock_guard<std::mutex> l(mutex_);
    token_ = std::move(token);
}

void RegistroArchivo::abrir() {
    std::error_code ec;
    const auto tam = fs::file_size(ruta_, ec);
    // A file that does not exist yet counts as empty; from here escribir keeps the count itself.
    tamano_ = ec ? 0 : tam;
    salida_.open(ruta_, std::ios::binary | std::ios::app);
}

void RegistroArchivo::rotar() {
    salida_.close();
    std::error_code ec;
    const auto copia = [&](int n) {
        fs::path p = ruta_;
        p += "." + std::to_string(n);
        return p;
    };
    // Oldest first, so that no rename lands on a copy still to be moved: .3 is deleted, .2 becomes
    // .3, .1 becomes .2 and the current file becomes .1. Errors are ignored because early on some
    // copies do not exist.
    fs::remove(copia(COPIAS), ec);
    for (int n = COPIAS - 1; n >= 1; --n) fs::rename(copia(n), copia(n + 1), ec);
    fs::rename(ruta_, copia(1), ec);
    abrir();
}

void RegistroArchivo::escribir(std::string_view msg) {
    try {
        std::lock_guard<std::mutex> l(mutex_);
        std::string linea =
            reloj_() + ' ' + en_una_linea(ocultar_token(std::string(msg), token_)) + '\n';
        if (!salida_.is_open()) abrir();
        // An empty file is not rotated, so a line longer than the maximum is still written, alone.
        if (tamano_ > 0 && tamano_ + linea.size() > maximo_) rotar();
        if (!salida_.is_open()) return;
        salida_.write(linea.data(), static_cast<std::streamsize>(linea.size()));
        salida_.flush();
        if (!salida_) {
            // Try again from a fresh handle next time (a removed folder, a full disk).
            salida_.close();
            salida_.clear();
            return;
        }
        tamano_ += linea.size();
    } catch (...) {
        // The log must never stop the service.
    }
}

}  // namespace koltra
