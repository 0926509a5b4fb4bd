// `koltra run`: the print agent without a window, as a system service runs it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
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
#include "config/configuracion.hpp"
#include "render/diagnostico.hpp"
#include "render/texto.hpp"
#include "tools/comando.hpp"

namespace koltra::herramienta {

namespace {

using namespace std::chrono_literals;

// Jobs in flight when the stop comes finish first (each one is bounded by
// the printer and report limits), but a stuck one never holds up a stop.
constexpr auto ESPERA_TRABAJOS = 30s;

std::string hora_local() {
    const std::time_t ahora = std::time(nullptr);
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &ahora);
#else
    localtime_r(&ahora, &tm);
#endif
    char texto[16];
    const std::size_t n = std::strftime(texto, sizeof texto, "%H:%M:%S", &tm);
    return std::string(texto, n);
}

// Stop requests: SIGINT and SIGTERM. The first stops the agent, a second one
// gives up waiting for jobs in flight.
std::atomic<int> senales{0};

#if defined(_WIN32)
// Windows has no stop signals: Ctrl+C, Ctrl+Break and closing the console.
void vigilar_senales(const std::weak_ptr<Agente>& agente) {
    al_pedir_parada([agente] {
        if (senales.fetch_add(1) == 0) {
            if (auto a = agente.lock()) a->stop();
        }
    });
}
#else
sigset_t senales_de_parada() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    return s;
}

// Must run before any thread starts, so that every thread inherits the mask
// and the signals reach only the waiting thread.
void bloquear_senales() {
    const sigset_t s = senales_de_parada();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void vigilar_senales(const std::weak_ptr<Agente>& agente) {
    std::thread([agente] {
        const sigset_t s = senales_de_parada();
        for (;;) {
            int senal = 0;
            if (sigwait(&s, &senal) != 0) continue;
            if (senales.fetch_add(1) == 0) {
                if (auto a = agente.lock()) a->stop();
            }
        }
    }).detach();
}
#endif

int comando_run(const Argumentos& args) {
    if (!args.empty()) return fallar("run no lleva argumentos; usa el archivo de configuración", 2);
#if !defined(_WIN32)
    bloquear_senales();
#endif
    const Ubicaciones ubicaciones = calcular_ubicaciones(carpeta_del_ejecutable());
    if (const std::string aviso = preparar_ubicaciones(ubicaciones); !aviso.empty()) {
        std::cerr << "koltra: " << aviso << "\n";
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

    // Logo diagnostics quote URLs built from the queue URL; keep the token out.
    fijar_salida_diagnostico([token = recortar(a.token),
                              stderr_ = salida_diagnostico_stderr()](std::string_view linea) {
        stderr_(ocultar_token(std::string(linea), token));
    });
    auto mutex_salida = std::make_shared<std::mutex>();
    auto escribir = [mutex_salida](const std::string& msg, const std::string&) {
        std::lock_guard<std::mutex> l(*mutex_salida);
        std::cout << "[" << hora_local() << "] " << msg << std::endl;
    };

    std::shared_ptr<Agente> agente;
    try {
        agente = std::make_shared<Agente>(url, recortar(a.token), recortar(a.empresa),
                                          recortar(a.intervalo), escribir, ancho_fijo(a.ancho_chars),
                                          cajon_activado(a.abrir_cajon));
    } catch (const std::invalid_argument&) {
        return fallar("el intervalo no es un número entero: \"" + recortar(a.intervalo) +
                          "\" (clave intervalo de [CONFIGURACION] en " +
                          ubicaciones.config_path.string() + ")",
                      2);
    }

    vigilar_senales(agente);
    agente->run();

    // Every worker holds the agent: when only ours is left, all are done.
    const auto limite = std::chrono::steady_clock::now() + ESPERA_TRABAJOS;
    while (agente.use_count() > 1 && senales.load() < 2 &&
           std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(20ms);
    }
    std::cout.flush();
    if (agente.use_count() > 1) {
        // Workers still mid-job use process-wide state (patterns, the logo
        // cache): leave without running the destructors they need.
        std::fflush(nullptr);
#if defined(_WIN32)
        std::_Exit(0);  // mingw has no quick_exit
#else
        std::quick_exit(0);
#endif
    }
    return 0;
}

const RegistroComando registro{"run", "run   (el agente sin ventana, con la configuración guardada)",
                               &comando_run};

}  // namespace

}  // namespace koltra::herramienta
