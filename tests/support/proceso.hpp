#pragma once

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

}  // namespace koltra::prueba
