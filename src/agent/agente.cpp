#include "agent/agente.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "agent/protocolo.hpp"
#include "agent/resumen_fallos.hpp"
#include "platform/error.hpp"
#include "platform/md5.hpp"
#include "render/escpos.hpp"
#include "render/imagenes.hpp"
#include "render/recibo.hpp"
#include "texto/texto.hpp"
#include "render/tipo.hpp"

namespace koltra {

namespace {

// Beyond this a wait is "forever" and still fits the clock's range.
constexpr long long MAX_INTERVALO_S = 1'000'000'000LL;
// Below this the fetches would run back to back.
constexpr long long MIN_INTERVALO_S = 1;
constexpr auto PODA_DIARIO = std::chrono::hours(1);
constexpr auto RECIENTE = std::chrono::minutes(2);

bool confirmado(long estado) { return estado >= 200 && estado < 300; }

}  // namespace

void Agente::Evento::fijar() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        fijado_ = true;
    }
    cv_.notify_all();
}

bool Agente::Evento::fijado() const {
    std::lock_guard<std::mutex> l(mutex_);
    return fijado_;
}

bool Agente::Evento::esperar(std::chrono::milliseconds espera) const {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, espera, [this] { return fijado_; });
}

std::optional<long long> Agente::leer_intervalo(std::string_view texto) { return leer_entero(texto); }

Agente::Agente(std::string url, std::string token, std::string empresa,
               long long intervalo, FuncionLog on_log, int ancho_chars, bool abrir_cajon,
               Colaboradores colaboradores)
    : url_(std::move(url)),
      token_(std::move(token)),
      empresa_(std::move(empresa)),
      intervalo_(intervalo),
      on_log_(std::move(on_log)),
      ancho_chars_(ancho_chars),
      abrir_cajon_(abrir_cajon),
      col_(std::move(colaboradores)) {
    if (!col_.conectar) {
        col_.conectar = [](const std::string& host, long long puerto) {
            return conectar_impresora(host, puerto);
        };
    }
    col_.max_trabajadores = std::max<std::size_t>(1, col_.max_trabajadores);
    diario_ = col_.diario ? col_.diario : std::make_shared<DiarioTrabajos>();
    if (!col_.imagenes) {
        col_.imagenes = std::make_shared<ImagenesDeRed>(TIEMPO_LIMITE_IMAGENES, salida_diagnostico_stdout());
    }
}

Agente::~Agente() {
    stop();
    std::unique_lock<std::mutex> l(_lock);
    esperar_hilos_(l, std::nullopt);
}

void Agente::stop() {
    _stop.fijar();
    {
        std::lock_guard<std::mutex> l(_lock);
        fin_ = true;
        // Not started: dropped unreported; the server still holds them.
        for (auto it = colas_.begin(); it != colas_.end();) {
            for (const Tarea& t : it->second) _procesando.erase(t.id);
            it->second.clear();
            it = ocupadas_.count(it->first) ? std::next(it) : colas_.erase(it);
        }
        listas_.clear();
        for (Puesto* p : dormidos_) {
            {
                std::lock_guard<std::mutex> g(p->m);
                p->salir = true;
            }
            p->cv.notify_one();
        }
        dormidos_.clear();
    }
    cv_.notify_all();
}

void Agente::iniciar() {
    std::lock_guard<std::mutex> l(_lock);
    if (hilo_run_.joinable()) return;
    run_en_hilo_ = true;
    try {
        hilo_run_ = std::thread([this] {
            run();
            {
                std::lock_guard<std::mutex> g(_lock);
                run_en_hilo_ = false;
            }
            cv_.notify_all();
        });
    } catch (...) {
        run_en_hilo_ = false;
        throw;
    }
}

bool Agente::esperar(std::chrono::steady_clock::time_point limite) {
    std::unique_lock<std::mutex> l(_lock);
    return esperar_hilos_(l, limite);
}

bool Agente::esperar_hilos_(std::unique_lock<std::mutex>& l,
                            std::optional<std::chrono::steady_clock::time_point> limite) {
    const auto terminados = [this] { return vivos_ == 0 && !run_en_hilo_; };
    if (limite) {
        if (!cv_.wait_until(l, *limite, terminados)) return false;
    } else {
        cv_.wait(l, terminados);
    }
    // Each one has left its loop; joining only collects it.
    std::vector<std::thread> hilos = std::move(trabajadores_);
    trabajadores_.clear();
    std::thread run_hilo = std::move(hilo_run_);
    l.unlock();
    for (std::thread& h : hilos) h.join();
    if (run_hilo.joinable() && run_hilo.get_id() != std::this_thread::get_id()) run_hilo.join();
    l.lock();
    return true;
}

std::size_t Agente::en_proceso() const {
    std::lock_guard<std::mutex> l(_lock);
    return _procesando.size();
}

void Agente::_log(const std::string& msg, const std::string& tag) const {
    if (!on_log_) return;
    try {
        // The token may reach a message through a URL quoted by the platform.
        on_log_(en_una_linea(ocultar_token(msg, token_)), tag);
    } catch (...) {
        // A broken log must not take the service down with it.
    }
}

void Agente::run() {
    try {
        _log("▶ Agente iniciado", "ok");
        if (ancho_chars_ > 0) _log("  Ancho fijo: " + std::to_string(ancho_chars_) + " chars", "info");
        if (intervalo_ < MIN_INTERVALO_S) {
            _log("⚠ Intervalo " + std::to_string(intervalo_) + " s: se usa 1 s", "warn");
        }
        const long long intervalo = std::clamp(intervalo_, MIN_INTERVALO_S, MAX_INTERVALO_S);
        if (const std::string aviso = diario_->abrir(); !aviso.empty()) _log(aviso, "warn");
        auto poda = std::chrono::steady_clock::now() + PODA_DIARIO;
        ResumenFallos fallos([this](const std::string& m, const std::string& t) { _log(m, t); });
        while (!_stop.fijado()) {
            try {
                const auto pedido = std::chrono::steady_clock::now();
                despachar_(obtener_trabajos(url_, token_, empresa_, col_.limite_obtener), pedido);
                fallos.exito();
            } catch (const std::exception& e) {
                fallos.fallo(e);
            }
            if (std::chrono::steady_clock::now() >= poda) {
                diario_->podar();
                poda = std::chrono::steady_clock::now() + PODA_DIARIO;
            }
            _stop.esperar(col_.segundo * intervalo);
        }
        _log("⏹ Agente detenido", "warn");
    } catch (...) {
        // Nothing leaves the fetch thread.
    }
}

void Agente::confirmado_(const ClaveTrabajo& clave) {
    diario_->confirmar(clave);
    std::lock_guard<std::mutex> l(_lock);
    confirmados_[clave] = std::chrono::steady_clock::now();
    anunciados_.erase(clave);
}

void Agente::despachar_(nlohmann::json trabajos, std::chrono::steady_clock::time_point pedido) {
    bool recientes = false;
    {
        std::lock_guard<std::mutex> l(_lock);
        // Longer than any fetch can take.
        std::erase_if(confirmados_, [&](const auto& c) { return pedido - c.second > RECIENTE; });
        recientes = !confirmados_.empty();
    }
    const bool hay_pendientes = recientes || diario_->cuantos() > 0;

    // Jobs are read in groups and each group is queued under one hold of the
    // lock: a lock taken per job would meet the workers just woken for the
    // jobs before it, and every job would wait for those hand-offs in turn.
    constexpr std::size_t GRUPO = 32;
    struct Preparada {
        Cola cola;
        Tarea tarea;
        // The confirmation after which this answer no longer asks for it.
        std::optional<ClaveTrabajo> clave_reciente;
    };
    std::vector<Preparada> grupo;
    grupo.reserve(std::min<std::size_t>(GRUPO, trabajos.size()));
    std::vector<std::string> fallos;
    std::vector<Puesto*> despertar;

    auto encolar = [&]() -> bool {
        bool seguir = true;
        {
            std::lock_guard<std::mutex> l(_lock);
            for (Preparada& p : grupo) {
                if (fin_) {
                    seguir = false;
                    break;
                }
                if (p.clave_reciente) {
                    const auto c = confirmados_.find(*p.clave_reciente);
                    // Reported and confirmed after this answer was asked
                    // for: the answer is older than the report, not a
                    // request to print again.
                    if (c != confirmados_.end() && c->second > pedido) continue;
                }
                if (!_procesando.insert(p.tarea.id).second) continue;
                auto& q = colas_[p.cola];
                const bool nueva = q.empty() && !ocupadas_.count(p.cola);
                q.push_back(std::move(p.tarea));
                if (!nueva) continue;
                // A ready queue goes to an idle worker, else waits for one;
                // more ready queues than workers need more workers.
                if (!dormidos_.empty()) {
                    Puesto* puesto = dormidos_.back();
                    dormidos_.pop_back();
                    Tarea tarea = tomar_(p.cola);
                    std::lock_guard<std::mutex> g(puesto->m);
                    puesto->asignada.emplace(p.cola, std::move(tarea));
                    despertar.push_back(puesto);
                    continue;
                }
                listas_.push_back(p.cola);
                if (vivos_ < col_.max_trabajadores) {
                    try {
                        arrancar_trabajador_();
                    } catch (const std::system_error& e) {
                        // The job waits for a worker that is already running,
                        // or for the next fetch to try again.
                        fallos.push_back(std::string("Red: ") + e.what());
                    }
                }
            }
        }
        grupo.clear();
        // The workers' wake-ups live as long as the agent: no lock needed here.
        for (Puesto* puesto : despertar) puesto->cv.notify_one();
        despertar.clear();
        for (const std::string& f : fallos) _log(f, "error");
        fallos.clear();
        return seguir;
    };

    // Each record moves into its job: a large answer is not held twice.
    for (auto& trabajo : trabajos) {
        if (!trabajo.is_object()) {
            // The jobs before it are queued, as when each went on its own.
            encolar();
            throw Error("registro de trabajo que no es un objeto JSON: " +
                        std::string(trabajo.type_name()));
        }
        const auto it = trabajo.find("col_id");
        Preparada p{Cola{"", -1, false}, Tarea{}, std::nullopt};
        if (it != trabajo.end() && !it->is_null()) p.tarea.id = texto_de_id(*it);

        // The printer's queue; a record that cannot be read fails quietly in
        // its worker, so any queue does.
        try {
            p.tarea.trabajo = leer_trabajo(trabajo, ancho_chars_);
            const Trabajo& t = *p.tarea.trabajo;
            p.cola = Cola{t.ip, t.puerto, false};
            if (hay_pendientes) {
                p.tarea.digest = md5_hex(t.contenido);
                ClaveTrabajo clave{p.tarea.id, p.tarea.digest, t.ip, t.puerto};
                if (diario_->pendiente(clave)) {
                    p.tarea.reenviar = clave;
                    p.cola = Cola{"", 0, true};
                }
                if (recientes) p.clave_reciente = std::move(clave);
            }
        } catch (const std::exception&) {
        }
        trabajo = nullptr;
        grupo.push_back(std::move(p));
        if (grupo.size() == GRUPO && !encolar()) return;
    }
    if (!grupo.empty()) encolar();
}

void Agente::arrancar_trabajador_() {
    Puesto& puesto = puestos_.emplace_back();
    try {
        trabajadores_.emplace_back([this, &puesto] { trabajador_(puesto); });
    } catch (...) {
        puestos_.pop_back();
        throw;
    }
    ++vivos_;
}

Agente::Tarea Agente::tomar_(const Cola& cola) {
    auto q = colas_.find(cola);
    Tarea tarea = std::move(q->second.front());
    q->second.pop_front();
    ocupadas_.insert(cola);
    return tarea;
}

void Agente::trabajador_(Puesto& puesto) {
    std::unique_lock<std::mutex> l(_lock);
    for (;;) {
        std::optional<std::pair<Cola, Tarea>> trabajo;
        if (!listas_.empty()) {
            const Cola cola = listas_.front();
            listas_.pop_front();
            trabajo.emplace(cola, tomar_(cola));
            l.unlock();
        } else if (fin_) {
            break;  // stopped, nothing left to do
        } else {
            dormidos_.push_back(&puesto);
            l.unlock();
            {
                std::unique_lock<std::mutex> p(puesto.m);
                puesto.cv.wait(p, [&] { return puesto.asignada || puesto.salir; });
                trabajo = std::move(puesto.asignada);
                puesto.asignada.reset();
                puesto.salir = false;
            }
            if (!trabajo) {
                l.lock();
                break;
            }
        }
        const Cola& cola = trabajo->first;
        Tarea& tarea = trabajo->second;
        _procesar_seguro(tarea);
        l.lock();
        _procesando.erase(tarea.id);
        ocupadas_.erase(cola);
        auto q = colas_.find(cola);
        if (q != colas_.end()) {
            if (q->second.empty()) {
                colas_.erase(q);
            } else {
                listas_.push_back(cola);
            }
        }
    }
    --vivos_;
    l.unlock();
    cv_.notify_all();
}

void Agente::_procesar_seguro(Tarea& tarea) {
    try {
        if (!tarea.trabajo) return;  // a record that cannot be read
        if (tarea.reenviar) {
            reenviar_(*tarea.trabajo, *tarea.reenviar);
        } else {
            _procesar(*tarea.trabajo, std::move(tarea.digest));
        }
    } catch (...) {
        // Before the job's first log line: quiet, the next fetch brings it back.
    }
}

void Agente::reenviar_(const Trabajo& t, const ClaveTrabajo& clave) {
    const nlohmann::json& col_id = t.col_id;
    bool anunciar = false;
    {
        std::lock_guard<std::mutex> l(_lock);
        anunciar = anunciados_.insert(clave).second;
    }
    if (anunciar) _log("↻ #" + texto_de_id(col_id) + " ya impreso; informe reenviado", "info");
    if (_actualizar(col_id, ESTADO_IMPRESO)) confirmado_(clave);
}

void Agente::_procesar(const Trabajo& t, std::string digest) {
    const Recibo recibo =
        renderizar_recibo(t.contenido, t.ancho, url_, empresa_, t.logo_hash, *col_.imagenes);
    const std::string tipo(recibo.tipo);
    const std::string id = texto_de_id(t.col_id);

    _log(tipo + " #" + id + " → " + t.ip + ":" + std::to_string(t.puerto), "info");
    try {
        // Never a default host: an empty address is the server's mistake.
        if (t.ip.empty()) throw Error("dirección de impresora vacía");
        auto conexion = col_.conectar(t.ip, t.puerto);
        if (estado_impresora_) conexion->comprobar_estado();
        if (conexion->papel_por_acabarse()) avisar_poco_papel_(t.ip, t.puerto);
        conexion->escribir(recibo.bytes);
        conexion->terminar();
    } catch (const std::exception& e) {
        _log("✗ Error #" + id + ": " + e.what(), "error");
        _actualizar(t.col_id, ESTADO_ERROR);
        return;
    }
    // On disk before the report: a crash from here on cannot reprint it.
    if (digest.empty()) digest = md5_hex(t.contenido);
    const ClaveTrabajo clave{t.col_id.is_null() ? Id() : Id(id), std::move(digest), t.ip, t.puerto};
    try {
        diario_->anotar(clave);
    } catch (const std::exception& e) {
        _log(std::string("⚠ Diario de trabajos: ") + e.what(), "warn");
    }
    _log("✓ " + tipo + " #" + id + " impreso", "ok");
    if (_actualizar(t.col_id, ESTADO_IMPRESO)) confirmado_(clave);

    if (abrir_cajon_ && recibo.tipo == TIPO_FACTURA) {
        std::this_thread::sleep_for(col_.pausa_cajon);
        try {
            auto conexion = col_.conectar(t.ip, t.puerto);
            conexion->escribir(CMD_CAJON);
            conexion->terminar();
            _log("  🗃 Cajón abierto", "info");
        } catch (const std::exception& e) {
            _log(std::string("  ⚠ Cajón: ") + e.what(), "warn");
        }
    }
}

void Agente::avisar_poco_papel_(const std::string& ip, long long puerto) {
    const std::string clave = ip + ":" + std::to_string(puerto);
    const auto ahora = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> l(avisos_lock_);
        const auto it = avisos_papel_.find(clave);
        if (it != avisos_papel_.end() && ahora - it->second < std::chrono::hours(1)) return;
        avisos_papel_[clave] = ahora;
    }
    _log("⚠ Impresora " + clave + ": papel por acabarse", "warn");
}

bool Agente::_actualizar(const nlohmann::json& col_id, std::string_view estado) {
    try {
        return confirmado(
            actualizar_trabajo(url_, token_, empresa_, col_id, estado, col_.limite_actualizar));
    } catch (...) {
        // An unconfirmed "impreso" stays in the journal and is resent when
        // the job comes back; other reports are not retried.
        return false;
    }
}

}  // namespace koltra
