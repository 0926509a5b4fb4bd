#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace koltra::prueba {

// The id of this process (folder names that two runs must not share).
unsigned long id_proceso();

// Runs `programa` with `argumentos` (no shell between: each one arrives as
// written), standard input from `entrada` (nothing when empty) and standard
// output and error into the given files. Returns the exit code, -1 when it
// did not start or did not end normally.
int ejecutar_programa(const std::string& programa, const std::vector<std::string>& argumentos,
                      const std::filesystem::path& entrada, const std::filesystem::path& salida,
                      const std::filesystem::path& error);

// A running child with its standard output and error on pipes, for tests
// that read it while it runs and stop it. Killed and reaped when this goes
// out of scope, unless it already ended.
//
// Stopping: on POSIX a signal. Windows has none; `koltra run` and `koltra
// printer` stop on console control events, so the child starts in a process
// group of its own on this program's console and gets Ctrl+Break (Ctrl+C
// cannot be sent to one group). That needs a console here; Wine delivers no
// such events at all (see sin_parada_ordenada in support/textos_sistema.hpp).
class ProcesoHijo {
public:
    struct Opciones {
        std::vector<std::string> entorno{};  // "NAME=VALUE", added or replacing
        std::vector<std::string> sin{};      // names left out of the environment
        bool juntar_error = false;           // standard error into `salida`, in order
    };

    // What terminar() returns for a child ended by matar(): 128 + SIGKILL,
    // as a shell reports it; on Windows the exit code given to TerminateProcess.
    static constexpr int CODIGO_MATADO = 128 + 9;

    ProcesoHijo(const std::string& programa, const std::vector<std::string>& argumentos,
                const Opciones& opciones);
    ProcesoHijo(const std::string& programa, const std::vector<std::string>& argumentos)
        : ProcesoHijo(programa, argumentos, Opciones{}) {}
    ~ProcesoHijo();
    ProcesoHijo(const ProcesoHijo&) = delete;
    ProcesoHijo& operator=(const ProcesoHijo&) = delete;

    // Reads until `texto` shows on standard output; false when the time or
    // the output runs out first.
    bool esperar_salida(const std::string& texto,
                        std::chrono::milliseconds limite = std::chrono::seconds(30));
    // The stop request a service manager sends: SIGTERM; Ctrl+Break on Windows.
    // False when the system would not deliver it.
    bool pedir_parada();
    // Ctrl-C at a terminal: SIGINT; Ctrl+Break on Windows. False when not delivered.
    bool interrumpir();
    // Ends it at once, with no chance to clean up: SIGKILL; TerminateProcess.
    void matar();
    // Reads all its output and waits for it to end: the exit code, 128 + the
    // signal that killed it, or -1 when it is still running at `limite`.
    int terminar(std::chrono::milliseconds limite = std::chrono::seconds(90));

    std::string salida;
    std::string error;

private:
    bool leer(int ms);  // false once both pipes are closed

#if defined(_WIN32)
    bool control_break();
    void* proceso_ = nullptr;  // HANDLE
    unsigned long id_ = 0;
    void* salida_ = nullptr;   // read ends of the pipes (HANDLE)
    void* error_ = nullptr;
#else
    bool senal(int numero);
    int pid_ = -1;
    int salida_ = -1, error_ = -1;
#endif
    bool abierta_[2] = {true, true};
    bool terminado_ = false;
    int codigo_ = -1;
};

}  // namespace koltra::prueba
