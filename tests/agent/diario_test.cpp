// The journal of printed jobs whose report the server has not confirmed.
#include "agent/diario.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/entorno.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the job journal through its file, with a fresh temporary folder for each test. Most tests
// write through one DiarioTrabajos, then open another on the same path, so what the second reports
// can only have come from disk. A job is noted with anotar, stays pending until confirmar or until
// it is over a day old, and abrir must run first to load earlier entries. An empty string from
// abrir means there was nothing to warn about.
class Diario : public testing::Test {
protected:
    fs::path ruta() const { return dir_ / NOMBRE_DIARIO_TRABAJOS; }
    std::string contenido() const { return prueba::leer_archivo(ruta()); }

    prueba::CarpetaTemporal carpeta_{"koltra-diario"};
    const fs::path dir_ = carpeta_.ruta();
};

const ClaveTrabajo UNO{"1", "aa", "127.0.0.1", 9100};
const ClaveTrabajo NULO{std::nullopt, "aa", "127.0.0.1", 9100};

TEST_F(Diario, LoAnotadoSobreviveAUnReinicioHastaConfirmarse) {
    // The line break and quotes in the id would split or corrupt a line-based record if they were
    // written unescaped.
    const ClaveTrabajo raro{"7\n\"x\" y", "bb", "impresora.local", 9101};
    {
        DiarioTrabajos d(ruta());
        EXPECT_EQ(d.abrir(), "");
        d.anotar(UNO);
        d.anotar(NULO);
        d.anotar(raro);
        d.confirmar(NULO);
    }
    {
        DiarioTrabajos d(ruta());
        EXPECT_EQ(d.abrir(), "");
        EXPECT_EQ(d.cuantos(), 2u);
        EXPECT_TRUE(d.pendiente(UNO));
        EXPECT_TRUE(d.pendiente(raro));
        EXPECT_FALSE(d.pendiente(NULO));
        // Same id, other page, printer or port: another job.
        for (const ClaveTrabajo& otra : {ClaveTrabajo{"1", "cc", "127.0.0.1", 9100},
                                         ClaveTrabajo{"1", "aa", "127.0.0.2", 9100},
                                         ClaveTrabajo{"1", "aa", "127.0.0.1", 9101},
                                         ClaveTrabajo{std::nullopt, "aa", "127.0.0.1", 9100}}) {
            EXPECT_FALSE(d.pendiente(otra));
        }
        d.confirmar(UNO);
        d.confirmar(raro);
    }
    DiarioTrabajos d(ruta());
    d.abrir();
    EXPECT_EQ(d.cuantos(), 0u);
    // Start-up leaves only live entries in the file.
    EXPECT_EQ(contenido(), "");
}

TEST_F(Diario, LasEntradasDeMasDeUnDiaSeDescartan) {
    const auto ahora = DiarioTrabajos::Reloj::now();
    {
        DiarioTrabajos d(ruta());
        d.abrir(ahora);
        d.anotar(UNO, ahora - 25h);
        d.anotar(NULO, ahora - 23h);
    }
    DiarioTrabajos d(ruta());
    d.abrir(ahora);
    EXPECT_FALSE(d.pendiente(UNO));
    EXPECT_TRUE(d.pendiente(NULO));
    // And while running, hourly.
    d.podar(ahora + 2h);
    EXPECT_EQ(d.cuantos(), 0u);
    // Reopened at ahora, when NULO is only 23 hours old, so loading would keep it: finding nothing
    // shows that podar also removed it from the file.
    DiarioTrabajos otra_vez(ruta());
    otra_vez.abrir(ahora);
    EXPECT_EQ(otra_vez.cuantos(), 0u);
}

TEST_F(Diario, UnArchivoIlegibleSeApartaYSeEmpiezaOtro) {
    // The second sample is valid JSON and is still rejected. The third needs its explicit length
    // because it starts with a zero byte, which would otherwise end the string at once.
    for (const std::string& basura : {std::string("no es json\n"), std::string("{\"id\":1}\n"),
                                     std::string("\x00\xff\x10\n", 4)}) {
        SCOPED_TRACE(basura);
        // Clears the copy set aside in the previous round, so the comparison below sees this
        // round's bytes.
        fs::remove(fs::path(ruta()).concat(".roto"));
        std::ofstream(ruta(), std::ios::binary) << basura;
        auto d = std::make_unique<DiarioTrabajos>(ruta());
        const std::string aviso = d->abrir();
        EXPECT_NE(aviso.find(".roto"), std::string::npos) << aviso;
        EXPECT_EQ(aviso.rfind("⚠", 0), 0u) << aviso;
        EXPECT_EQ(d->cuantos(), 0u);
        EXPECT_EQ(prueba::leer_archivo(fs::path(ruta()).concat(".roto")), basura);
        d->anotar(UNO);
        d.reset();  // closed, as when the program ends (Windows replaces no open file)
        DiarioTrabajos despues(ruta());
        EXPECT_EQ(despues.abrir(), "");
        EXPECT_TRUE(despues.pendiente(UNO));
    }
}

TEST_F(Diario, UnaUltimaLineaCortadaPorUnFalloNoLoRompe) {
    {
        DiarioTrabajos d(ruta());
        d.abrir();
        d.anotar(UNO);
    }
    // The fragment has no closing brace or line break, as after a write cut short. It is dropped
    // without a warning, unlike a complete line that cannot be read.
    std::ofstream(ruta(), std::ios::binary | std::ios::app) << R"({"id":"2","md5":"a)";
    DiarioTrabajos d(ruta());
    EXPECT_EQ(d.abrir(), "");
    EXPECT_TRUE(d.pendiente(UNO));
    EXPECT_EQ(d.cuantos(), 1u);
}

TEST_F(Diario, MuchasConfirmacionesNoHacenCrecerElArchivo) {
    DiarioTrabajos d(ruta());
    d.abrir();
    for (int i = 0; i < 2000; ++i) {
        const ClaveTrabajo c{std::to_string(i), "aa", "127.0.0.1", 9100};
        d.anotar(c);
        d.confirmar(c);
    }
    // Same key as the loop's i = 1, already confirmed: noting it again must make it pending again.
    d.anotar(UNO);
    // 2000 notes and 2000 confirmations in 40,000 bytes would leave 10 bytes each, so the file
    // must shrink while the journal is open.
    EXPECT_LT(fs::file_size(ruta()), 40'000u);
    DiarioTrabajos despues(ruta());
    despues.abrir();
    EXPECT_EQ(despues.cuantos(), 1u);
    EXPECT_TRUE(despues.pendiente(UNO));
}

TEST_F(Diario, SinRutaViveEnMemoria) {
    DiarioTrabajos d;
    EXPECT_EQ(d.abrir(), "");
    d.anotar(UNO);
    EXPECT_TRUE(d.pendiente(UNO));
    d.confirmar(UNO);
    EXPECT_FALSE(d.pendiente(UNO));
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace koltra
