#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace koltra {

// One receipt as the virtual printer kept it.
struct ReciboVirtual {
    int numero = 0;
    std::size_t bytes = 0;
    bool corte = false;
    bool cajon = false;
    int omitidos = 0;
    std::string ruta_bin;
    std::string ruta_png;
    std::string consultas;  // status requests that came first, e.g. "1 2 4"
    std::string resumen;  // resumen_vista of the receipt
    std::string error;    // why a file could not be written; empty when both were
};

// A network receipt printer on TCP that prints to files: one connection at a
// time (others wait in the backlog, as with a real one), each connection's
// bytes one receipt, saved as {carpeta}/NNNN.bin and its preview NNNN.png.
// Numbering goes on after the highest number already in the folder. The
// previews are drawn on the printer's own thread; without a font a receipt
// keeps its bytes and carries the reason in `error`.
class ImpresoraVirtual {
public:
    using AlImprimir = std::function<void(const ReciboVirtual&)>;

    // Answers to DLE EOT 1, 2 and 4, as a real printer gives them.
    static inline const std::string ESTADO_LISTA{"\x12\x12\x12", 3};
    static inline const std::string ESTADO_SIN_PAPEL{"\x1a\x32\x72", 3};
    static inline const std::string ESTADO_TAPA_ABIERTA{"\x1a\x16\x12", 3};

    struct Opciones {
        std::string direccion = "127.0.0.1";
        unsigned short puerto = 9100;  // 0: any free port
        std::string carpeta = ".";
        int puntos = 576;
        // A connection that sends nothing for this long is taken as finished.
        std::chrono::milliseconds inactividad{10'000};
        AlImprimir al_imprimir = {};  // called on the printer's thread after each receipt
        // What it answers to status requests (DLE EOT n) at the start of a
        // connection; those requests are not part of the receipt.
        std::string estado = ESTADO_LISTA;
    };

    // Listens at once; throws koltra::Error when the address cannot be bound
    // or the folder cannot be created.
    explicit ImpresoraVirtual(Opciones opciones);
    ~ImpresoraVirtual();
    ImpresoraVirtual(const ImpresoraVirtual&) = delete;
    ImpresoraVirtual& operator=(const ImpresoraVirtual&) = delete;

    unsigned short puerto() const { return puerto_; }
    const std::string& direccion() const { return opciones_.direccion; }
    const std::string& carpeta() const { return opciones_.carpeta; }

    // Stops listening; a receipt being received is kept with what arrived.
    void detener();

    // Changes the status answers from now on (paper reloaded, cover closed).
    void fijar_estado(std::string estado);

    std::vector<ReciboVirtual> recibos() const;
    // Waits until at least `n` receipts were kept; false when `limite` ran out.
    bool esperar_recibos(std::size_t n, std::chrono::milliseconds limite) const;

    // More than this in one connection is not a receipt: the rest is dropped.
    static constexpr std::size_t MAXIMO_BYTES = 32u * 1024 * 1024;

private:
    struct Red;
    void guardar(std::string bytes, std::string consultas);
    std::string estado() const;

    Opciones opciones_;
    unsigned short puerto_ = 0;
    int siguiente_ = 1;
    std::unique_ptr<Red> red_;
    std::shared_ptr<std::function<void()>> detener_pendiente_;
    std::thread hilo_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cambio_;
    std::vector<ReciboVirtual> recibos_;
    bool detenida_ = false;
    std::string estado_;
};

}  // namespace koltra
