// The on-disk activity log: dated lines, rotation at 1 MB keeping three old
// files, and never the token.
#include "agent/registro_archivo.hpp"

#include <gtest/gtest.h>

#include "support/entorno.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

using koltra::prueba::leer_archivo;

class RegistroArchivoTest : public ::testing::Test {
protected:
    fs::path copia(int n) const {
        // The number goes after the whole file name; += on a path adds no separator, whereas /
        // would make a subfolder.
        fs::path p = ruta_registro(dir_);
        p += "." + std::to_string(n);
        return p;
    }
    prueba::CarpetaTemporal carpeta_{"koltra-registro"};
    // Initialised from carpeta_, so it must stay declared after it.
    const fs::path dir_ = carpeta_.ruta();
};

TEST_F(RegistroArchivoTest, LineasConFechaYSinElToken) {
    // A fixed clock lets the whole file be compared as text.
    RegistroArchivo r(ruta_registro(dir_), "s3cr3t-t0k", [] { return std::string("2026-12-21 14:03:07"); });
    r.escribir("✓ Pedido #101 impreso");
    // The value here is not the writer's token: whatever follows token= is masked. The next line
    // holds the real one under another parameter name.
    r.escribir("Red: http://x/cola?token=otro-valor&empresa=1 falló");
    r.escribir("  Logo URL: http://x/logo.png?t=s3cr3t-t0k");
    // A line break inside a message becomes a space, so each entry stays on one line.
    r.escribir("dos\nlíneas");
    r.fijar_token("n3w-t0k3n");
    r.escribir("ahora n3w-t0k3n");
    EXPECT_EQ(leer_archivo(ruta_registro(dir_)),
              "2026-12-21 14:03:07 ✓ Pedido #101 impreso\n"
              "2026-12-21 14:03:07 Red: http://x/cola?token=***&empresa=1 falló\n"
              "2026-12-21 14:03:07   Logo URL: http://x/logo.png?t=***\n"
              "2026-12-21 14:03:07 dos líneas\n"
              "2026-12-21 14:03:07 ahora ***\n");

    // A second writer (the next start) appends.
    RegistroArchivo otro(ruta_registro(dir_), "", [] { return std::string("2026-12-22 08:00:00"); });
    otro.escribir("▶ Agente iniciado");
    EXPECT_NE(leer_archivo(ruta_registro(dir_)).find("ahora ***\n2026-12-22 08:00:00 ▶ Agente iniciado\n"),
              std::string::npos);
}

TEST_F(RegistroArchivoTest, RotaAlMegabyteYGuardaTresCopias) {
    RegistroArchivo r(ruta_registro(dir_));
    const std::string linea(99, 'x');  // 120 bytes with the date
    std::uintmax_t escritos = 0;
    int n = 0;
    // A little over four full files forces a fourth rotation, which pushes the oldest copy out;
    // with less, the check that no copy 4 exists would prove nothing.
    while (escritos < 4 * RegistroArchivo::TAMANO_MAXIMO + 50000) {
        r.escribir(std::to_string(n++) + linea);
        escritos += 120;
    }
    for (int i = 1; i <= RegistroArchivo::COPIAS; ++i) {
        ASSERT_TRUE(fs::exists(copia(i))) << i;
        EXPECT_LE(fs::file_size(copia(i)), RegistroArchivo::TAMANO_MAXIMO);
        // A file rotates when the next line no longer fits, so a copy ends less than one line
        // short of the limit, and these lines are under 200 bytes.
        EXPECT_GT(fs::file_size(copia(i)), RegistroArchivo::TAMANO_MAXIMO - 200);
    }
    EXPECT_FALSE(fs::exists(copia(4)));
    // The newest line is in registro.log, and the copies run oldest to newest.
    const std::string actual = leer_archivo(ruta_registro(dir_));
    EXPECT_NE(actual.find(" " + std::to_string(n - 1) + linea + "\n"), std::string::npos);
    // The date and its space take 20 characters, and stoi stops at the first x, so "2026-12-21
    // 14:03:07 812xxx" gives 812. Lower numbers were written earlier.
    const auto primero = [&](const fs::path& p) { return std::stoi(leer_archivo(p).substr(20)); };
    EXPECT_LT(primero(copia(3)), primero(copia(2)));
    EXPECT_LT(primero(copia(2)), primero(copia(1)));
    EXPECT_LT(primero(copia(1)), primero(ruta_registro(dir_)));
}

TEST_F(RegistroArchivoTest, UnaCarpetaQueNoExisteNoRompeNada) {
    RegistroArchivo r(dir_ / "no" / "existe" / "registro.log");
    EXPECT_NO_THROW(r.escribir("hola"));
    fs::create_directories(dir_ / "no" / "existe");
    // The same object writes once the folder exists, so the earlier failure must not disable it
    // for good.
    r.escribir("ya sí");
    EXPECT_NE(leer_archivo(dir_ / "no" / "existe" / "registro.log").find("ya sí"), std::string::npos);
}

}  // namespace
}  // namespace koltra
