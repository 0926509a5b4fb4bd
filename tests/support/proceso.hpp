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

#if !defined(_WIN32)
// A running child with its standard output and error on pipes, for tests
// that read it while it runs and stop it with a signal. Killed and reaped
// when this goes out of scope, unless it already ended.
class ProcesoHijo {
public:
    struct Opciones {
        std::vector<std::string> entorno{};  // "NAME=VALUE", added or replacing
        std::vector<std::string> sin{};      // names left out of the environment
        bool juntar_error = false;           // standard error into `salida`, in order
    };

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
    void senal(int numero);
    // Reads all its output and waits for it to end: the exit code, 128 + the
    // signal that killed it, or -1 when it is still running at `limite`.
    int terminar(std::chrono::milliseconds limite = std::chrono::seconds(90));

    std::string salida;
    std::string error;

private:
    bool leer(int ms);  // false once both pipes are closed

    int pid_ = -1;
    int salida_ = -1, error_ = -1;
    bool abierta_[2] = {true, true};
    int codigo_ = -1;
};
#endif

}  // namespace koltra::prueba
