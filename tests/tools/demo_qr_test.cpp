// The demo's invoice carries a QR code a phone can read: its printed
// preview decodes to the address the job gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/imagen.hpp"
#include "support/entorno.hpp"
#include "support/lector_qr.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

using koltra::prueba::leer_archivo;

prueba::Gris gris_de_png(const std::string& png) {
    const ImagenRgba rgba = decodificar_rgba(png);
    prueba::Gris g;
    g.ancho = rgba.ancho;
    g.alto = rgba.alto;
    g.pixeles.resize(static_cast<std::size_t>(g.ancho) * g.alto);
    for (std::size_t i = 0; i < g.pixeles.size(); ++i) g.pixeles[i] = rgba.pixeles[i * 4];  // grey paper
    return g;
}

TEST(DemoQr, LaVistaDeLaFacturaSeLeeConLaDireccionDelTrabajo) {
    const fs::path dir = fs::temp_directory_path() / ("koltra_demo_qr_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::string orden = std::string(KOLTRA_TOOL) + " demo --out '" + dir.string() + "' 2>&1";
    std::string salida;
    int codigo = -1;
    if (FILE* p = popen(orden.c_str(), "r")) {
        char b[4096];
        for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) salida.append(b, n);
        codigo = pclose(p);
    }
    ASSERT_EQ(codigo, 0) << salida;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(salida, m, std::regex(R"((http://127\.0\.0\.1:\d+)/tirillas/api_cola_impresion\.php)")))
        << salida;
    const std::string direccion_qr = m[1].str() + "/tirillas/qr/FEV0042.png";

    // Exactly one receipt carries a code, and it reads as the job's address.
    std::vector<std::string> leidos;
    int vistas = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().extension() != ".png") continue;
        ++vistas;
        for (auto& t : prueba::leer_qr(gris_de_png(leer_archivo(e.path())))) leidos.push_back(std::move(t));
    }
    EXPECT_GE(vistas, 4);
    EXPECT_EQ(leidos, std::vector<std::string>{direccion_qr});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace koltra
