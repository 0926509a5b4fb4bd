// `koltra printer`: a virtual network receipt printer that prints to files.

#include <csignal>
#include <iostream>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include "platform/consola.hpp"
#else
#include <pthread.h>
#endif

#include "preview/impresora_virtual.hpp"
#include "preview/vista.hpp"
#include "texto/numeros.hpp"
#include "tools/argumentos_vista.hpp"
#include "tools/comando.hpp"

namespace koltra::herramienta {

namespace {

// Leaves `puerto` as it was on failure. The upper limit matters for the cast: 65536 would wrap to
// 0.
bool leer_puerto(const std::string& texto, unsigned short& puerto) {
    const auto n = leer_entero(texto, false);
    if (!n || *n > 65535) return false;
    puerto = static_cast<unsigned short>(*n);
    return true;
}

int comando_printer(const Argumentos& args) {
    ImpresoraVirtual::Opciones o;
    o.puerto = 9100;
    o.carpeta = "recibos";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The two state flags take no value and write the same field, so the last one given wins.
        if (a == "--sin-papel") {
            o.estado = ImpresoraVirtual::ESTADO_SIN_PAPEL;
            continue;
        }
        if (a == "--tapa-abierta") {
            o.estado = ImpresoraVirtual::ESTADO_TAPA_ABIERTA;
            continue;
        }
        // Names are checked before asking for a value, so an unknown option at the end is reported
        // as unknown and not as lacking a value.
        if (a != "--bind" && a != "--port" && a != "--out" && a != "--dots") {
            return fallar("opción desconocida: " + a);
        }
        if (i + 1 >= args.size()) return fallar("falta el valor de " + a);
        const std::string& valor = args[++i];
        if (a == "--bind") {
            o.direccion = valor;
        } else if (a == "--out") {
            o.carpeta = valor;
        } else if (a == "--port") {
            if (!leer_puerto(valor, o.puerto)) return fallar("--port debe ser un número de 0 a 65535");
        } else if (!leer_puntos(valor, o.puntos)) {
            return fallar("--dots debe ser un número entre " + std::to_string(PUNTOS_MINIMO) + " y " +
                          std::to_string(PUNTOS_MAXIMO));
        }
    }

    // Ctrl-C and SIGTERM are taken by sigwait below; every thread started
    // from here on inherits the blocked mask.
#if !defined(_WIN32)
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    // Must run before the printer exists. A signal arriving between here and sigwait stays pending
    // instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
#endif

    cargar_fuente();
    // Declared before the printer, so it is destroyed after it; the callback holds a reference to
    // it.
    std::mutex salida;
    // The lock keeps the lines of one receipt together if callbacks overlap, and the flush shows
    // each receipt at once even when the output is a pipe.
    o.al_imprimir = [&salida](const ReciboVirtual& r) {
        std::lock_guard<std::mutex> g(salida);
        char numero[16];
        // Pads to four digits, 7 as "0007"; longer numbers keep all their digits, and the buffer
        // has room for them.
        std::snprintf(numero, sizeof numero, "%04d", r.numero);
        std::cout << numero << ": ";
        if (!r.consultas.empty()) std::cout << "estado pedido (DLE EOT " << r.consultas << "), ";
        std::cout << r.resumen << " -> " << r.ruta_png << "\n";
        if (!r.error.empty()) std::cout << numero << ": " << r.error << "\n";
        std::cout.flush();
    };
    ImpresoraVirtual impresora(o);
    {
        // Takes the callback's lock, so a receipt that arrives meanwhile cannot split this line.
        std::lock_guard<std::mutex> g(salida);
        // Address, port and folder are asked of the printer itself, not copied from the options.
        std::cout << "Impresora virtual en " << impresora.direccion() << ":" << impresora.puerto()
                  << ", recibos en " << impresora.carpeta();
        if (o.estado == ImpresoraVirtual::ESTADO_SIN_PAPEL) std::cout << ", sin papel";
        if (o.estado == ImpresoraVirtual::ESTADO_TAPA_ABIERTA) std::cout << ", tapa abierta";
        std::cout << " (Ctrl-C para terminar)" << std::endl;
    }
#if defined(_WIN32)
    esperar_parada();  // Ctrl+C, Ctrl+Break or the console closing
#else
    int senal = 0;
    // The main thread sleeps here until one of the two blocked signals arrives, then goes on
    // normally, so the shutdown below needs no signal handler.
    sigwait(&senales, &senal);
#endif
    // Stopped before the receipts are counted for the closing line.
    impresora.detener();
    std::cout << "Impresora virtual detenida: " << impresora.recibos().size() << " recibos"
              << std::endl;
    return 0;
}

const RegistroComando registro{
    "printer", "printer [--bind 127.0.0.1] [--port 9100] [--out CARPETA] [--dots N] [--sin-papel | --tapa-abierta]",
    &comando_printer};

}  // namespace

}  // namespace koltra::herramienta
