// Replays inputs through a fuzz target's entry point without libFuzzer, so
// the seed corpus and every minimised finding run in each ordinary build
// (and under the sanitizer presets). Arguments: files or folders of files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano);

namespace {

int reproducir(const std::filesystem::path& archivo) {
    std::ifstream entrada(archivo, std::ios::binary);
    if (!entrada) {
        const std::u8string nombre = archivo.u8string();
        std::fprintf(stderr, "no se puede leer %s\n", reinterpret_cast<const char*>(nombre.c_str()));
        return 1;
    }
    const std::string datos{std::istreambuf_iterator<char>(entrada), {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int fallos = 0;
    std::size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path ruta(argv[i]);
        std::vector<std::filesystem::path> archivos;
        if (std::filesystem::is_directory(ruta)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(ruta)) {
                if (e.is_regular_file()) archivos.push_back(e.path());
            }
        } else {
            archivos.push_back(ruta);
        }
        std::sort(archivos.begin(), archivos.end());
        for (const auto& a : archivos) {
            fallos += reproducir(a);
            ++total;
        }
    }
    std::printf("%zu entradas reproducidas\n", total);
    return fallos == 0 && total > 0 ? 0 : 1;
}
