#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace koltra::prueba {

// An environment variable of this process set (or, with no value, removed)
// for one scope and put back as it was afterwards. Values are UTF-8.
class VariableTemporal {
public:
    VariableTemporal(std::string nombre, const std::optional<std::string>& valor);
    ~VariableTemporal();
    VariableTemporal(const VariableTemporal&) = delete;
    VariableTemporal& operator=(const VariableTemporal&) = delete;

private:
    std::string nombre_;
    std::optional<std::string> anterior_;
};

// A file's whole content; empty when it cannot be read. The file is closed
// again before this returns, so a test may remove it right after.
std::string leer_archivo(const std::filesystem::path& ruta);

// A new empty folder under the system's temporary folder, named from
// `prefijo`, removed with everything in it at the end of the scope.
class CarpetaTemporal {
public:
    explicit CarpetaTemporal(std::string_view prefijo = "koltra");
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

    const std::filesystem::path& ruta() const { return ruta_; }

private:
    std::filesystem::path ruta_;
};

}  // namespace koltra::prueba
