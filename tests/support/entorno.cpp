#include "support/entorno.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace koltra::prueba {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
std::wstring ancho(const std::string& s) {
    const fs::path p(std::u8string(s.begin(), s.end()));
    return p.wstring();
}

std::optional<std::string> leer(const std::string& nombre) {
    // The C runtime's copy, which getenv reads; _wgetenv keeps it in UTF-16.
    const wchar_t* v = _wgetenv(ancho(nombre).c_str());
    if (v == nullptr) return std::nullopt;
    const std::u8string u8 = fs::path(v).u8string();
    return std::string(u8.begin(), u8.end());
}

// _wputenv_s updates the C runtime's tables and the process environment
// that children inherit; an empty value removes the variable.
void escribir(const std::string& nombre, const std::optional<std::string>& valor) {
    if (_wputenv_s(ancho(nombre).c_str(), valor ? ancho(*valor).c_str() : L"") != 0) {
        throw std::runtime_error("no se pudo cambiar la variable " + nombre);
    }
}
#else
std::optional<std::string> leer(const std::string& nombre) {
    const char* v = std::getenv(nombre.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void escribir(const std::string& nombre, const std::optional<std::string>& valor) {
    const int r = valor ? ::setenv(nombre.c_str(), valor->c_str(), 1) : ::unsetenv(nombre.c_str());
    if (r != 0) throw std::runtime_error("no se pudo cambiar la variable " + nombre);
}
#endif

}  // namespace

VariableTemporal::VariableTemporal(std::string nombre, const std::optional<std::string>& valor)
    : nombre_(std::move(nombre)), anterior_(leer(nombre_)) {
    escribir(nombre_, valor);
}

VariableTemporal::~VariableTemporal() {
    try {
        escribir(nombre_, anterior_);
    } catch (const std::exception&) {
        // Nothing better to do in a destructor; the next test sees it.
    }
}

CarpetaTemporal::CarpetaTemporal(std::string_view prefijo) {
    std::random_device azar;
    const fs::path base = fs::temp_directory_path();
    // create_directory says whether it made the folder: a name another run
    // took already is never reused.
    for (int intento = 0; intento < 100; ++intento) {
        const fs::path ruta = base / (std::string(prefijo) + "-" + std::to_string(azar()));
        std::error_code ec;
        if (fs::create_directory(ruta, ec)) {
            ruta_ = ruta;
            return;
        }
    }
    throw std::runtime_error("no se pudo crear una carpeta temporal en " + base.string());
}

CarpetaTemporal::~CarpetaTemporal() {
    std::error_code ec;
    fs::remove_all(ruta_, ec);
}

std::string leer_archivo(const fs::path& ruta) {
    std::ifstream entrada(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
}

}  // namespace koltra::prueba
