// `koltra render`: a receipt page to the bytes the agent would print.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "render/diagnostico.hpp"
#include "render/imagenes.hpp"
#include "render/recibo.hpp"
#include "texto/numeros.hpp"
#include "texto/texto.hpp"
#include "tools/comando.hpp"
#include "tools/pagina.hpp"

namespace koltra::herramienta {

namespace {

namespace fs = std::filesystem;

constexpr int ANCHO_MAXIMO = 255;

// Without a queue URL the page is rendered offline: no logo, no QR.
class SinImagenes final : public FuenteImagenes {
public:
    explicit SinImagenes(SalidaDiagnostico diagnosticos) : FuenteImagenes(diagnosticos) {}
    std::optional<Bytes> descargar_logo(const std::string&, const std::string&,
                                        std::string_view) override {
        return std::nullopt;
    }
    Bytes qr_a_escpos(const std::string&, int) override { return {}; }
};

// The optional fields keep "not given" apart from "given but empty", which leer_opciones treats
// differently: `--company=` is refused as empty when a URL is given.
struct Opciones {
    int ancho = ANCHO_POR_DEFECTO;
    std::optional<std::string> salida;
    std::optional<std::string> carpeta;
    std::optional<std::string> servidor_url;
    std::optional<std::string> empresa;
    std::optional<std::string> logo_hash;
    std::vector<std::string> paginas;
};

std::optional<int> ancho_valido(const std::string& texto) {
    const auto valor = leer_entero(texto, false);
    if (!valor || *valor < 1 || *valor > ANCHO_MAXIMO) return std::nullopt;
    return static_cast<int>(*valor);
}

// Reads the options; on a usage error returns the message.
std::optional<std::string> leer_opciones(const Argumentos& args, Opciones& op) {
    bool solo_archivos = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" stands for standard input and counts as a page, as does an empty argument;
        // after "--" everything does.
        if (solo_archivos || arg == "-" || arg.empty() || arg[0] != '-') {
            op.paginas.push_back(arg);
            continue;
        }
        if (arg == "--") {
            solo_archivos = true;
            continue;
        }
        std::optional<std::string> valor;
        // Only long options split at the sign, and only at the first one: `--width=48` gives
        // "--width" and "48", while `--company=a=b` keeps "a=b". `-o=x` is not split and ends up
        // as an unknown option.
        if (const auto igual = arg.find('='); arg.rfind("--", 0) == 0 && igual != std::string::npos) {
            valor = arg.substr(igual + 1);
            arg = arg.substr(0, igual);
        }
        const bool con_valor = arg == "--width" || arg == "-o" || arg == "--out-dir" ||
                               arg == "--server-url" || arg == "--company" ||
                               arg == "--logo-hash";
        // Shows the argument as typed, because `arg` may have lost its value by now.
        if (!con_valor) return "opción desconocida: " + args[i];
        if (!valor) {
            // Only a missing "=" leads here; `--out-dir=` already has a value, an empty one.
            if (i + 1 >= args.size()) return "falta el valor de " + arg;
            valor = args[++i];
        }
        if (arg == "--width") {
            const auto ancho = ancho_valido(*valor);
            if (!ancho) {
                return "ancho no válido: \"" + *valor + "\" (un número entero de 1 a " +
                       std::to_string(ANCHO_MAXIMO) + ")";
            }
            op.ancho = *ancho;
        } else if (arg == "-o") {
            op.salida = *valor;
        } else if (arg == "--out-dir") {
            op.carpeta = *valor;
        } else if (arg == "--server-url") {
            op.servidor_url = *valor;
        } else if (arg == "--company") {
            op.empresa = *valor;
        } else {
            op.logo_hash = *valor;
        }
    }
    // Both or neither: the two flags differ exactly when one of the pair is missing. The checks
    // below can then test the URL alone and still read the company.
    if (op.servidor_url.has_value() != op.empresa.has_value()) {
        return "--server-url y --company van juntos";
    }
    if (op.servidor_url && (op.servidor_url->empty() || op.empresa->empty())) {
        return "--server-url y --company no pueden estar vacíos";
    }
    if (op.logo_hash && !op.servidor_url) return "--logo-hash necesita --server-url y --company";
    // With a folder each page names its own output, so -o and standard input have no place.
    // Without one there is at most one page, and none at all means standard input.
    if (op.carpeta) {
        if (op.salida) return "-o y --out-dir no van juntos";
        if (op.paginas.empty()) return "--out-dir necesita al menos un archivo";
        for (const auto& p : op.paginas) {
            if (p == "-") return "--out-dir no lee de la entrada estándar";
        }
    } else if (op.paginas.size() > 1) {
        return "varios archivos necesitan --out-dir";
    }
    return std::nullopt;
}

bool escribir_archivo(const std::string& ruta, const Bytes& bytes) {
    std::ofstream archivo(ruta, std::ios::binary | std::ios::trunc);
    if (!archivo) return false;
    archivo.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    archivo.close();
    // Closing first writes out what is still in the buffer, so a full disk shows up here as a
    // failure.
    return !archivo.fail();
}

// Image diagnostics go to `diagnosticos`.
Recibo renderizar(const Opciones& op, const std::string& pagina, const SalidaDiagnostico& diagnosticos) {
    // The choice depends only on the URL, and a new source is made for each page. It lives until
    // the receipt has been rendered.
    std::unique_ptr<FuenteImagenes> imagenes;
    if (op.servidor_url) {
        imagenes = std::make_unique<ImagenesDeRed>(TIEMPO_LIMITE_IMAGENES, diagnosticos);
    } else {
        imagenes = std::make_unique<SinImagenes>(diagnosticos);
    }
    // Offline, the URL, company and hash all go in as empty text.
    return renderizar_recibo(pagina, op.ancho, op.servidor_url.value_or(""),
                             op.empresa.value_or(""), op.logo_hash.value_or(""), *imagenes);
}

int varias_paginas(const Opciones& op) {
    const fs::path carpeta = *op.carpeta;
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    // The result of creating the folder is not used: it may already exist, or a file may hold the
    // name. What counts is whether a folder is there now.
    if (!fs::is_directory(carpeta, ec)) {
        return fallar("no se pudo crear la carpeta " + carpeta.string(), 1);
    }
    int resultado = 0;
    // A page that fails is reported and skipped; the others are still written, and the exit code
    // ends up as 1.
    for (const auto& ruta : op.paginas) {
        std::string error;
        const auto pagina = leer_pagina(ruta, error);
        if (!pagina) {
            fallar(error, 1);
            resultado = 1;
            continue;
        }
        // Receipts go to files: diagnostics stay on standard output.
        const Recibo recibo = renderizar(op, *pagina, salida_diagnostico_stdout());
        // Only the file's base name is kept: "in/a.html" goes to "a.bin" in the folder. Inputs
        // that share a base name share the output, and the later one overwrites the earlier.
        const fs::path destino = carpeta / (fs::path(ruta).stem().string() + ".bin");
        if (!escribir_archivo(destino.string(), recibo.bytes)) {
            fallar("no se pudo escribir " + destino.string(), 1);
            resultado = 1;
            continue;
        }
        // The kind and the path go to standard error, apart from the image diagnostics.
        std::cerr << recibo.tipo << ": " << destino.string() << "\n";
    }
    return resultado;
}

int comando_render(const Argumentos& args) {
    Opciones op;
    if (const auto error = leer_opciones(args, op)) return fallar(*error, 2);
    if (op.carpeta) return varias_paginas(op);

    const std::string ruta = op.paginas.empty() ? "-" : op.paginas.front();
    // Leaving out -o and giving "-" mean the same. This one flag picks both the output and the
    // stream for diagnostics, so the two cannot disagree.
    const bool a_salida_estandar = !op.salida || *op.salida == "-";
    // Image diagnostics must not mix with receipt bytes on standard output.
    const SalidaDiagnostico diagnosticos =
        a_salida_estandar ? salida_diagnostico_stderr() : salida_diagnostico_stdout();
    std::string error;
    const auto pagina = leer_pagina(ruta, error);
    if (!pagina) return fallar(error, 1);
    const Recibo recibo = renderizar(op, *pagina, diagnosticos);
    if (!a_salida_estandar) {
        if (!escribir_archivo(*op.salida, recibo.bytes)) {
            return fallar("no se pudo escribir " + *op.salida, 1);
        }
    } else {
        std::cout.write(recibo.bytes.data(), static_cast<std::streamsize>(recibo.bytes.size()));
        std::cout.flush();
        // Checked after the flush, since a closed pipe or a full disk may show only when the
        // buffer is written out.
        if (!std::cout) return fallar("no se pudo escribir en la salida estándar", 1);
    }
    // Printed on standard error in both cases, so it never ends up among the receipt bytes.
    std::cerr << recibo.tipo << "\n";
    return 0;
}

// The second usage line carries its own "koltra" and indent, because the help adds them only at
// the start of each command's text.
const RegistroComando registro{
    "render",
    "render [--width N] [-o FILE] [--server-url URL --company ID [--logo-hash HEX]] [FILE|-]\n"
    "  koltra render --width N --out-dir DIR [--server-url URL --company ID] FILE...",
    &comando_render};

}  // namespace

}  // namespace koltra::herramienta
