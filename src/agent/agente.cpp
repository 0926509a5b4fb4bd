#include "agent/agente.hpp"

#include <stdexcept>
#include <thread>
#include <utility>

#include "agent/protocolo.hpp"
#include "agent/resumen_fallos.hpp"
#include "platform/error.hpp"
#include "render/escpos.hpp"
#include "render/recibo.hpp"
#include "render/tipo.hpp"

namespace koltra {

namespace {

// Beyond this a wait is "forever" and still fits the clock's range.
constexpr long long MAX_INTERVALO_S = 1'000'000'000LL;

long long intervalo_de(std::string_view texto) {
    const auto n = leer_entero(texto);
    if (!n) throw std::invalid_argument("intervalo no es un número entero: " + std::string(texto));
    return *n;
}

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

Agente::Agente(std::string url, std::string token, std::string empresa,
               std::string_view intervalo, FuncionLog on_log, int ancho_chars, bool abrir_cajon)
    : url_(std::move(url)),
      token_(std::move(token)),
      empresa_(std::move(empresa)),
      intervalo_(intervalo_de(intervalo)),
      on_log_(std::move(on_log)),
      ancho_chars_(ancho_chars),
      abrir_cajon_(abrir_cajon),
      _conectar([](const std::string& host, long long puerto) {
          return conectar_impresora(host, puerto);
      }) {}

Agente::~Agente() = default;

void Agente::stop() { _stop.fijar(); }

void Agente::_log(const std::string& msg, const std::string& tag) const {
    if (!on_log_) return;
    try {
        // The token may reach a message through a URL quoted by the platform.
        on_log_(ocultar_token(msg, token_), tag);
    } catch (...) {
        // A broken log must not take the service down with it.
    }
}

void Agente::run() {
    try {
        _log("▶ Agente iniciado", "ok");
        if (ancho_chars_ > 0) _log("  Ancho fijo: " + std::to_string(ancho_chars_) + " chars", "info");
        ResumenFallos fallos([this](const std::string& m, const std::string& t) { _log(m, t); });
        while (!_stop.fijado()) {
            try {
                _despachar(obtener_trabajos(url_, token_, empresa_));
                fallos.exito();
            } catch (const std::exception& e) {
                fallos.fallo(e);
            }
            if (intervalo_ > 0) {
                _stop.esperar(std::chrono::seconds(std::min(intervalo_, MAX_INTERVALO_S)));
            }
        }
        _log("⏹ Agente detenido", "warn");
    } catch (...) {
        // Nothing leaves the fetch thread.
    }
}

void Agente::_despachar(const nlohmann::json& trabajos) {
    for (const auto& trabajo : trabajos) {
        if (!trabajo.is_object()) {
            throw Error("registro de trabajo que no es un objeto JSON: " +
                        std::string(trabajo.type_name()));
        }
        const auto it = trabajo.find("col_id");
        const nlohmann::json id = it == trabajo.end() ? nlohmann::json() : *it;
        {
            std::lock_guard<std::mutex> l(_lock);
            if (!_procesando.insert(id).second) continue;
        }
        // On failure the id stays taken: this agent never tries the job again.
        std::thread([yo = shared_from_this(), trabajo]() mutable {
            yo->_procesar_seguro(std::move(trabajo));
        }).detach();
    }
}

void Agente::_procesar_seguro(nlohmann::json trabajo) {
    nlohmann::json id;
    try {
        const auto it = trabajo.find("col_id");
        if (it != trabajo.end()) id = *it;
        _procesar(trabajo);
    } catch (...) {
        // Before the job's first log line: quiet, the next fetch brings it back.
    }
    try {
        std::lock_guard<std::mutex> l(_lock);
        _procesando.erase(id);
    } catch (...) {
    }
}

void Agente::_procesar(const nlohmann::json& registro) {
    const Trabajo t = leer_trabajo(registro, ancho_chars_);
    const Recibo recibo = renderizar_recibo(t.contenido, t.ancho, url_, empresa_, t.logo_hash);
    const std::string tipo(recibo.tipo);
    const std::string id = texto_de_id(t.col_id);

    _log(tipo + " #" + id + " → " + t.ip + ":" + std::to_string(t.puerto), "info");
    try {
        auto conexion = _conectar(t.ip, t.puerto);
        conexion->escribir(recibo.bytes);
        conexion->terminar();
    } catch (const std::exception& e) {
        _log("✗ Error #" + id + ": " + e.what(), "error");
        _actualizar(t.col_id, ESTADO_ERROR);
        return;
    }
    _log("✓ " + tipo + " #" + id + " impreso", "ok");
    _actualizar(t.col_id, ESTADO_IMPRESO);

    if (abrir_cajon_ && recibo.tipo == TIPO_FACTURA) {
        std::this_thread::sleep_for(_pausa_cajon);
        try {
            auto conexion = _conectar(t.ip, t.puerto);
            conexion->escribir(CMD_CAJON);
            conexion->terminar();
            _log("  🗃 Cajón abierto", "info");
        } catch (const std::exception& e) {
            _log(std::string("  ⚠ Cajón: ") + e.what(), "warn");
        }
    }
}

void Agente::_actualizar(const nlohmann::json& col_id, std::string_view estado) {
    try {
        actualizar_trabajo(url_, token_, empresa_, col_id, estado);
    } catch (...) {
        // A lost report is silent: the server returns the job and it prints again.
    }
}

}  // namespace koltra
