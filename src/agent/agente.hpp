#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/diario.hpp"
#include "agent/protocolo.hpp"
#include "platform/tcp.hpp"
#include "render/imagenes.hpp"

namespace koltra {

// The activity log: message text and tag ("ok", "info", "warn", "error").
// Called from the fetch and worker threads.
using FuncionLog = std::function<void(const std::string& msg, const std::string& tag)>;

// What the agent works with besides its settings. Defaults are the real
// ones; tests put loopback fakes in.
struct Colaboradores {
    // How printers are reached (raw TCP when empty).
    FabricaConexiones conectar{};
    // Pause between an invoice and the drawer pulse.
    std::chrono::milliseconds pausa_cajon{300};
    // The journal of printed, unconfirmed jobs, shared by the agents that
    // follow one another in a program (none: one in memory for this agent).
    std::shared_ptr<DiarioTrabajos> diario{};
    // Time-outs of the two queue requests.
    std::chrono::milliseconds limite_obtener{LIMITE_OBTENER};
    std::chrono::milliseconds limite_actualizar{LIMITE_ACTUALIZAR};
    // Where pre-invoices and invoices get their logo and QR images, and so
    // where the agent's image diagnostic lines go (null: as by default).
    // Shared by the workers.
    std::shared_ptr<FuenteImagenes> imagenes =
        std::make_shared<ImagenesDeRed>(TIEMPO_LIMITE_IMAGENES, salida_diagnostico_stdout());
    // How long one second of the fetch interval lasts (tests shorten it).
    std::chrono::milliseconds segundo{1000};
    // Workers that may run at once (different printers print in parallel).
    std::size_t max_trabajadores = 16;
};

// The print service: fetches the company's pending jobs at an interval and
// queues each new one for its printer; a bounded set of workers owned by
// the agent renders, prints and reports them, one job per printer at a time
// in fetch order.
class Agente {
public:
    // The fetch interval in seconds as the settings write it: an integer with
    // an optional sign; none for anything else. Values outside the usable
    // range are brought in (with a warning) when the loop starts.
    static std::optional<long long> leer_intervalo(std::string_view texto);

    Agente(std::string url, std::string token, std::string empresa, long long intervalo,
           FuncionLog on_log, int ancho_chars = 0, bool abrir_cajon = false,
           Colaboradores colaboradores = {});
    // Stops, and waits for every thread of the agent however long it takes;
    // call esperar() first when that must be bounded.
    ~Agente();
    Agente(const Agente&) = delete;
    Agente& operator=(const Agente&) = delete;

    // The fetch loop; blocks the calling thread until stop().
    void run();
    // run() on a thread of the agent's own.
    void iniciar();
    // Sets the stop signal and returns at once. Queued jobs that no worker
    // has started are dropped (the server still holds them); jobs in
    // progress finish, report included.
    void stop();
    // Ask each receipt's printer for its status first (on unless the
    // installation turned it off). Call before run().
    void fijar_estado_impresora(bool activado) { estado_impresora_ = activado; }
    // Waits until the fetch thread of iniciar() and every worker have
    // finished, or until `limite`. True when all have (their threads are
    // then joined). Only meaningful after stop().
    bool esperar(std::chrono::steady_clock::time_point limite);

    // Jobs taken and not yet finished or dropped (queued or in progress).
    std::size_t en_proceso() const;

private:
    // A settable event with a timed wait.
    class Evento {
    public:
        void fijar();
        bool fijado() const;
        // True when set before `espera` ran out.
        bool esperar(std::chrono::milliseconds espera) const;

    private:
        mutable std::mutex mutex_;
        mutable std::condition_variable cv_;
        bool fijado_ = false;
    };

    // A job's identity while in hand: the id text of its report, none for null.
    using Id = std::optional<std::string>;

    struct Tarea {
        // Read once, when the answer is dispatched; none: the record cannot
        // be read and the job fails quietly in its worker.
        std::optional<Trabajo> trabajo;
        // MD5 of its content, when the dispatch needed it already.
        std::string digest;
        Id id;
        // Printed before and not confirmed: only the report is resent.
        std::optional<ClaveTrabajo> reenviar;
    };
    // The queue a job waits in: its printer, or the reports' own queue.
    struct Cola {
        std::string host;
        long long puerto = 0;
        bool informes = false;
        auto operator<=>(const Cola&) const = default;
    };

    void _procesar_seguro(Tarea& tarea);
    void _procesar(const Trabajo& t, std::string digest);
    void reenviar_(const Trabajo& t, const ClaveTrabajo& clave);
    bool _actualizar(const nlohmann::json& col_id, std::string_view estado);
    void _log(const std::string& msg, const std::string& tag) const;
    // `pedido`: when the fetch of this answer was sent.
    void despachar_(nlohmann::json trabajos, std::chrono::steady_clock::time_point pedido);
    void confirmado_(const ClaveTrabajo& clave);
    // An idle worker's own wake-up. A job is handed to it directly, so a
    // worker woken for a job does not queue behind the others for _lock.
    struct Puesto {
        std::mutex m;
        std::condition_variable cv;
        // Under m: the queue and job handed over, or the call to leave.
        std::optional<std::pair<Cola, Tarea>> asignada;
        bool salir = false;
    };

    void trabajador_(Puesto& puesto);
    void arrancar_trabajador_();  // under _lock
    // The first job of the ready queue `cola`, now in progress; under _lock.
    Tarea tomar_(const Cola& cola);
    bool esperar_hilos_(std::unique_lock<std::mutex>& l,
                        std::optional<std::chrono::steady_clock::time_point> limite);
    void avisar_poco_papel_(const std::string& ip, long long puerto);

    std::string url_;
    std::string token_;
    std::string empresa_;
    long long intervalo_ = 0;
    FuncionLog on_log_;
    int ancho_chars_ = 0;
    bool abrir_cajon_ = false;
    Colaboradores col_;
    bool estado_impresora_ = true;

    Evento _stop;
    std::shared_ptr<DiarioTrabajos> diario_;
    std::set<ClaveTrabajo> anunciados_;  // resent reports already logged; under _lock
    // Recently confirmed "impreso" reports and when: an answer asked for
    // before that moment may still hold the job. Under _lock.
    std::map<ClaveTrabajo, std::chrono::steady_clock::time_point> confirmados_;

    // Under _lock: jobs in hand, their queues, the queues ready to be
    // served (not empty, no worker on them) and the workers.
    mutable std::mutex _lock;
    std::condition_variable cv_;
    std::set<Id> _procesando;
    std::map<Cola, std::deque<Tarea>> colas_;
    std::set<Cola> ocupadas_;
    std::deque<Cola> listas_;
    std::vector<std::thread> trabajadores_;
    std::deque<Puesto> puestos_;    // one per worker started; never shrinks
    std::vector<Puesto*> dormidos_;  // idle workers, waiting for a job
    std::size_t vivos_ = 0;   // workers not yet returned
    bool fin_ = false;

    std::thread hilo_run_;
    bool run_en_hilo_ = false;  // iniciar()'s thread still runs; under _lock

    // Last "paper nearly out" warning per printer: at most one an hour.
    std::mutex avisos_lock_;
    std::map<std::string, std::chrono::steady_clock::time_point> avisos_papel_;
};

}  // namespace koltra
