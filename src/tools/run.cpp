// `koltra run`: the print agent without a window, as a system service runs it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#if defined(_WIN32)
#include "platform/consola.hpp"
#else
#include <pthread.h>
#include <signal.h>
#endif

#include "agent/agente.hpp"
#include "agent/protocolo.hpp"
#include "agent/registro_archivo.hpp"
#include "config/cerrojo.hpp"
#include "config/configuracion.hpp"
#include "platform/hora.hpp"
#include "platform/tcp.hpp"
#include "render/diagnostico.hpp"
#include "render/imagenes.hpp"
#include "texto/texto.hpp"
#include "tools/comando.hpp"

namespace koltra::herramienta {

namespace {

using namespace std::chrono_literals;

// Jobs in flight when the stop comes finish first (each one is bounded by
// the printer and report limits), but a stuck one never holds up a stop.
constexpr auto ESPERA_TRABAJOS = 30s;

// Stop requests: SIGINT and SIGTERM. The first stops the agent, a second one
// gives up waiting for jobs in flight.
std::atomic<int> senales{0};
// When the first one came (steady clock, since its epoch).
std::atomic<std::chrono::steady_clock::rep> primera_senal{0};

[[maybe_unused]] void anotar_senal(Agente& agente) {
    if (senales.fetch_add(1) == 0) {
        primera_senal.store(std::chrono::steady_clock::now().time_since_epoch().count());
        agente.stop();
    }
}

#if defined(_WIN32)
// Windows has no stop signals: Ctrl+C, Ctrl+Break and closing the console.
// Turns those requests into agent.stop() until it is destroyed.
class VigilanteSenales {
public:
    explicit VigilanteSenales(Agente& agente) {
        al_pedir_parada([&agente] { anotar_senal(agente); });
    }
    ~VigilanteSenales() { al_pedir_parada({}); }
    VigilanteSenales(const VigilanteSenales&) = delete;
    VigilanteSenales& operator=(const VigilanteSenales&) = delete;
};
#else
// SIGUSR2 only wakes the watcher when the program ends.
sigset_t senales_de_parada() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGUSR2);
    return s;
}

// Must run before any thread starts, so that every thread inherits the mask
// and the signals reach only the waiting thread.
void bloquear_senales() {
    const sigset_t s = senales_de_parada();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

class VigilanteSenales {
public:
    explicit VigilanteSenales(Agente& agente) {
        hilo_ = std::thread([this, &agente] {
            const sigset_t s = senales_de_parada();
            while (!fin_.load()) {
                int senal = 0;
                if (sigwait(&s, &senal) != 0 || senal == SIGUSR2) continue;
                anotar_senal(agente);
            }
        });
    }
    ~VigilanteSenales() {
        fin_.store(true);
        pthread_kill(hilo_.native_handle(), SIGUSR2);
        hilo_.join();
    }
    VigilanteSenales(const VigilanteSenales&) = delete;
    VigilanteSenales& operator=(const VigilanteSenales&) = delete;

private:
    std::atomic<bool> fin_{false};
    std::thread hilo_;
};
#endif

int comando_run(const Argumentos& args) {
    const bool con_registro = args.empty();
    if (!args.empty() && args != Argumentos{"--sin-registro"}) {
        return fallar("run solo admite --sin-registro; el resto va en el archivo de configuración", 2);
    }
#if !defined(_WIN32)
    bloquear_senales();
#endif
    const Ubicaciones ubicaciones = calcular_ubicaciones(carpeta_del_ejecutable());
    if (const std::string aviso = preparar_ubicaciones(ubicaciones); !aviso.empty()) {
        std::cerr << "koltra: " << aviso << "\n";
    }
    CerrojoCarpeta cerrojo(ubicaciones.appdata_dir);
    if (cerrojo.tomar() == CerrojoCarpeta::Resultado::ocupado) {
        return fallar("ya hay un agente en marcha para la carpeta " +
                          ubicaciones.appdata_dir.string() + " (" + cerrojo.ruta().string() + ")",
                      2);
    }
    const Configuracion config = cargar_config(ubicaciones);
    if (!config.aviso.empty()) std::cerr << "koltra: " << config.aviso << "\n";
    const Ajustes a = ajustes_de(config, leer_token_por_defecto(ubicaciones.base_dir));

    const std::string url = recortar(a.url);
    if (url.empty()) {
        return fallar("falta la URL del servidor (clave url de [SERVIDOR] en " +
                          ubicaciones.config_path.string() + ")",
                      2);
    }

    // The same file the window keeps, for installers; standard output stays for journald.
    std::shared_ptr<RegistroArchivo> archivo;
    if (con_registro) {
        archivo = std::make_shared<RegistroArchivo>(ruta_registro(ubicaciones.appdata_dir), recortar(a.token));
    }
    // Logo diagnostics quote URLs built from the queue URL; keep the token out.
    const SalidaDiagnostico diagnosticos([token = recortar(a.token), archivo,
                                          stderr_ = salida_diagnostico_stderr()](std::string_view linea) {
        stderr_(ocultar_token(std::string(linea), token));
        if (archivo) archivo->escribir(linea);
    });
    auto mutex_salida = std::make_shared<std::mutex>();
    auto escribir = [mutex_salida, archivo](const std::string& msg, const std::string&) {
        std::lock_guard<std::mutex> l(*mutex_salida);
        std::cout << "[" << hora_local() << "] " << msg << std::endl;
        if (archivo) archivo->escribir(msg);
    };

    Colaboradores colaboradores;
    colaboradores.imagenes = std::make_shared<ImagenesDeRed>(TIEMPO_LIMITE_IMAGENES, diagnosticos);
    colaboradores.diario =
        std::make_shared<DiarioTrabajos>(ubicaciones.appdata_dir / NOMBRE_DIARIO_TRABAJOS);
    const auto segundos = Agente::leer_intervalo(recortar(a.intervalo));
    if (!segundos) {
        return fallar("el intervalo no es un número entero: \"" + recortar(a.intervalo) +
                          "\" (clave intervalo de [CONFIGURACION] en " +
                          ubicaciones.config_path.string() + ")",
                      2);
    }
    auto agente = std::make_unique<Agente>(url, recortar(a.token), recortar(a.empresa), *segundos, escribir,
                                           ancho_fijo(a.ancho_chars), cajon_activado(a.abrir_cajon),
                                           std::move(colaboradores));

    agente->fijar_estado_impresora(estado_impresora_activado(config));
    bool terminados = false;
    {
        VigilanteSenales vigilante(*agente);
        agente->run();
        // Jobs in progress finish; a second stop request gives up on them.
        // The wait counts from the stop request: a fetch still in progress
        // when it came used part of it.
        auto desde = std::chrono::steady_clock::now();
        if (const auto t = primera_senal.load(); t != 0) {
            desde = std::min(desde, std::chrono::steady_clock::time_point(
                                        std::chrono::steady_clock::duration(t)));
        }
        const auto limite = desde + ESPERA_TRABAJOS;
        while (!terminados && senales.load() < 2 && std::chrono::steady_clock::now() < limite) {
            terminados = agente->esperar(
                std::min(limite, std::chrono::steady_clock::now() + 100ms));
        }
        // A name still being resolved for a printer given up on ends soon on its own.
        if (terminados) {
            terminados = esperar_resoluciones(senales.load() < 2 ? limite
                                                                 : std::chrono::steady_clock::now());
        }
    }
    std::cout.flush();
    if (!terminados) {
        // A worker still mid-job uses the agent and process-wide state:
        // leave without running the destructors it needs.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

const RegistroComando registro{"run",
                               "run [--sin-registro]   (el agente sin ventana, con la configuración "
                               "guardada; también escribe registro.log)",
                               &comando_run};

}  // namespace

}  // namespace koltra::herramienta
