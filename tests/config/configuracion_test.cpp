/*
 * Exercises the whole life of the settings file: choosing its folder, copying an older file,
 * saving, reading, and deleting. A `Ubicaciones` from `calcular_ubicaciones` is handed to every
 * step; `preparar_ubicaciones` readies the user folder, `guardar_config` writes, and
 * `cargar_config` reads into a `Configuracion`, which `ajustes_de` turns into settings with
 * fallbacks filled in. The disk tests run inside temporary folders, while the reading rules are
 * checked on plain strings through `leer_ini`. Problems come back in two ways: preparing and
 * reading report them as text that is empty on success, saving and deleting throw `Error`.
 */
#include "config/configuracion.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/error.hpp"
#include "support/entorno.hpp"

namespace koltra {
namespace {

namespace fs = std::filesystem;

using koltra::prueba::leer_archivo;

// Replaces whatever the file held and creates missing parent folders. Binary mode matters: on
// Windows, text mode would turn each \n into \r\n and the exact comparisons would fail. The stream
// closes on return, so the next read sees the full text.
void escribir(const fs::path& ruta, std::string_view texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream salida(ruta, std::ios::binary);
    salida << texto;
}

// The file's mode keeps others out. Windows has no mode bits (the folder's
// ACL does it): there, the file must at least be an ordinary writable one.
bool solo_del_usuario(const fs::path& ruta) {
#if defined(_WIN32)
    return (fs::status(ruta).permissions() & fs::perms::owner_write) != fs::perms::none;
#else
    // Masking with perms::all drops the setuid, setgid and sticky bits. The match is exact, so
    // 0600 passes while 0644 (others can read) and 0400 (owner can't write) both fail.
    return (fs::status(ruta).permissions() & fs::perms::all) ==
           (fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// A fresh executable folder and user folder per test.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(raiz_ / "programa");
        // The reader answers APPDATA alone, so the real environment of the machine can't leak into
        // a test. The user folder becomes raiz_/usuario/Koltra; it is not created here, which
        // leaves that to `preparar_ubicaciones` and lets one test put a plain file in its place.
        u_ = calcular_ubicaciones(raiz_ / "programa", [this](const char* nombre) {
            if (std::string_view(nombre) == "APPDATA") return std::optional<std::string>(
                (raiz_ / "usuario").string());
            return std::optional<std::string>();
        });
    }
    // Must stay declared before `raiz_`: members are initialised in declaration order, and `raiz_`
    // takes its value from this one.
    prueba::CarpetaTemporal carpeta_{"koltra-config"};
    const fs::path raiz_ = carpeta_.ruta();
    Ubicaciones u_;
};

using Entorno = std::map<std::string, std::string>;

// The map is captured by copy, so the reader stays valid after the caller's map is gone. A missing
// name gives nullopt and a name set to nothing gives "", which lets the cases below tell the two
// apart.
LeerEntorno de(const Entorno& e) {
    return [e](const char* nombre) -> std::optional<std::string> {
        auto it = e.find(nombre);
        if (it == e.end()) return std::nullopt;
        return it->second;
    };
}

// The order of preference is APPDATA, then XDG_CONFIG_HOME, then .config under HOME, then the
// program's own folder. A variable that is set but empty counts as unset: with XDG_CONFIG_HOME=""
// and HOME=/h the result is /h/.config/Koltra, not a path relative to nothing.
TEST(Ubicaciones, CarpetaDeUsuarioSegunEntorno) {
    const fs::path base = "/opt/koltra";
    struct Caso {
        Entorno entorno;
        fs::path esperado;
    } casos[] = {
        {{{"APPDATA", "/w/Roaming"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/w/Roaming/Koltra"},
        {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/Koltra"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "/h/.config/Koltra"},
        {{{"HOME", "/h"}}, "/h/.config/Koltra"},
        {{{"APPDATA", ""}}, "/opt/koltra/Koltra"},
        {{}, "/opt/koltra/Koltra"},
    };
    for (const auto& caso : casos) {
        const Ubicaciones u = calcular_ubicaciones(base, de(caso.entorno));
        EXPECT_EQ(u.appdata_dir, caso.esperado);
        EXPECT_EQ(u.config_path, caso.esperado / "config.ini");
        // The old file's place depends only on the program folder. Even when the user folder falls
        // back to it, the two paths differ: /opt/koltra/config.ini against
        // /opt/koltra/Koltra/config.ini.
        EXPECT_EQ(u.old_config, base / "config.ini");
        EXPECT_EQ(u.base_dir, base);
    }
}

TEST(Ubicaciones, CarpetaDelEjecutableEsLaDeEstePrograma) {
    // Being a folder proves little, so the test program's own binary is looked for in it. The
    // names below must follow the name of the built test executable.
    const fs::path carpeta = carpeta_del_ejecutable();
    EXPECT_TRUE(fs::is_directory(carpeta));
#if defined(_WIN32)
    EXPECT_TRUE(fs::exists(carpeta / "koltra_tests_config.exe"));
#else
    EXPECT_TRUE(fs::exists(carpeta / "koltra_tests_config"));
#endif
}

// The process's own APPDATA, with letters beyond ASCII in the user's name
// (read as UTF-16 on Windows), leads to a folder that saves and loads.
TEST(Ubicaciones, CarpetaDeUsuarioConAcentosDesdeElEntorno) {
    const prueba::CarpetaTemporal raiz("koltra-appdata");
    const fs::path roaming = raiz.ruta() / u8"Users" / u8"José Núñez" / u8"AppData" / u8"Roaming";
    fs::create_directories(roaming);
    fs::create_directories(raiz.ruta() / "programa");
    // `u8string` gives char8_t, which doesn't convert to std::string, so the UTF-8 bytes are
    // copied one by one. The variable must be set before `calcular_ubicaciones` runs, as the call
    // without a reader takes the process's environment.
    const std::u8string u8 = roaming.u8string();
    const prueba::VariableTemporal appdata("APPDATA", std::string(u8.begin(), u8.end()));
    const Ubicaciones u = calcular_ubicaciones(raiz.ruta() / "programa");
    EXPECT_EQ(u.appdata_dir, roaming / "Koltra");
    EXPECT_EQ(preparar_ubicaciones(u), "");
    guardar_config(u, "http://tienda/cola.php", "tok", "2", "3");
    EXPECT_TRUE(fs::is_regular_file(roaming / "Koltra" / "config.ini"));
    EXPECT_EQ(ajustes_de(cargar_config(u), "").url, "http://tienda/cola.php");
    // The second save finds a file already there, so replacing it is covered on the accented path
    // as well as creating it.
    guardar_config(u, "http://tienda/otra.php", "tok", "2", "3");
    EXPECT_EQ(ajustes_de(cargar_config(u), "").url, "http://tienda/otra.php");
}

TEST_F(ConfigTest, PrimerArranqueSinArchivosDaLosValoresDeRespaldo) {
    EXPECT_EQ(preparar_ubicaciones(u_), "");
    EXPECT_TRUE(fs::is_directory(u_.appdata_dir));
    // A missing file is a normal first start, not a fault: the configuration is empty and carries
    // no notice.
    const Configuracion c = cargar_config(u_);
    EXPECT_TRUE(c.vacia());
    EXPECT_EQ(c.aviso, "");
    // The second argument is the token to use when the file has none; the other fallbacks are
    // fixed.
    const Ajustes a = ajustes_de(c, "abc123def456ghi78");
    EXPECT_EQ(a.url, "");
    EXPECT_EQ(a.token, "abc123def456ghi78");
    EXPECT_EQ(a.empresa, "1");
    EXPECT_EQ(a.intervalo, "3");
    EXPECT_EQ(a.ancho_chars, "47");
    EXPECT_EQ(a.abrir_cajon, "0");
    EXPECT_FALSE(cajon_activado(a.abrir_cajon));
}

TEST_F(ConfigTest, ArchivoAntiguoSeCopiaYSeConserva) {
    const std::string antiguo = "[SERVIDOR]\r\nurl = http://viejo/cola.php\r\n";
    escribir(u_.old_config, antiguo);
    EXPECT_EQ(preparar_ubicaciones(u_), "");
    EXPECT_EQ(leer_archivo(u_.config_path), antiguo);
    EXPECT_EQ(leer_archivo(u_.old_config), antiguo);
    EXPECT_EQ(ajustes_de(cargar_config(u_), "").url, "http://viejo/cola.php");
    // `escribir` made the old file with default permissions, so this shows the copy gets its own
    // private mode instead of inheriting one.
    EXPECT_TRUE(solo_del_usuario(u_.config_path));

    // Once the user's file exists, the old one never overwrites it again.
    escribir(u_.old_config, "[SERVIDOR]\r\nurl = http://otro\r\n");
    EXPECT_EQ(preparar_ubicaciones(u_), "");
    EXPECT_EQ(leer_archivo(u_.config_path), antiguo);
}

// Fixes the byte layout: CRLF endings, a set order of sections and keys, and a blank line after
// each section, the last included. An `ancho_chars` passed as "" is written blank, whereas leaving
// the last two arguments out writes 0 for both.
TEST_F(ConfigTest, GuardarEscribeElFormatoExacto) {
    preparar_ubicaciones(u_);
    guardar_config(u_, "http://h/tirillas/api_cola_impresion.php", "tok", "7", "5", "", "1");
    EXPECT_EQ(leer_archivo(u_.config_path),
              "[SERVIDOR]\r\n"
              "url = http://h/tirillas/api_cola_impresion.php\r\n"
              "token = tok\r\n"
              "\r\n"
              "[EMPRESA]\r\n"
              "empresa_id = 7\r\n"
              "\r\n"
              "[CONFIGURACION]\r\n"
              "intervalo = 5\r\n"
              "ancho_chars = \r\n"
              "abrir_cajon = 1\r\n"
              "\r\n");
    guardar_config(u_, "", "", "", "");
    EXPECT_NE(leer_archivo(u_.config_path).find("ancho_chars = 0\r\nabrir_cajon = 0\r\n"), std::string::npos);
}

TEST_F(ConfigTest, GuardarReemplazaTodoYDejaElArchivoPrivado) {
    preparar_ubicaciones(u_);
    escribir(u_.config_path, "[OTRA]\nclave = x\n[SERVIDOR]\nurl = a\nextra = y\n");
    // The file is opened to everyone first, so the private mode checked after saving must come
    // from the save itself.
    fs::permissions(u_.config_path, fs::perms::all);
    guardar_config(u_, "http://u", "t%k", "1", "3", "47", "0");
    const std::string texto = leer_archivo(u_.config_path);
    EXPECT_EQ(texto.find("OTRA"), std::string::npos);
    EXPECT_EQ(texto.find("extra"), std::string::npos);
    EXPECT_TRUE(solo_del_usuario(u_.config_path));
    // No temporary file is left behind.
    int archivos = 0;
    for (const auto& e : fs::directory_iterator(u_.appdata_dir)) {
        (void)e;
        ++archivos;
    }
    EXPECT_EQ(archivos, 1);
}

// Only a trimmed "0" under [CONFIGURACION] turns the query off. A missing key, "no", or a 0 in
// another section leaves it on.
TEST_F(ConfigTest, ConsultaDeEstadoSoloSeApagaConCeroYGuardarLaConserva) {
    const struct {
        const char* ini;
        bool activada;
    } casos[] = {{"", true},
                 {"[CONFIGURACION]\nestado_impresora = 0\n", false},
                 {"[CONFIGURACION]\nESTADO_IMPRESORA =  0 \n", false},
                 {"[CONFIGURACION]\nestado_impresora = 1\n", true},
                 {"[CONFIGURACION]\nestado_impresora = no\n", true},
                 {"[SERVIDOR]\nestado_impresora = 0\n", true}};
    for (const auto& c : casos) {
        EXPECT_EQ(estado_impresora_activado(leer_ini(c.ini)), c.activada) << c.ini;
    }

    preparar_ubicaciones(u_);
    // `guardar_config` has no argument for `estado_impresora`, so it has to carry the value over
    // from the file on disk. The interval is an argument, so 9 gives way to 3. The kept line goes
    // after `abrir_cajon`, inside the same section.
    escribir(u_.config_path, "[CONFIGURACION]\nestado_impresora = 0\nintervalo = 9\n");
    guardar_config(u_, "http://u", "t", "1", "3", "47", "0");
    const Configuracion config = cargar_config(u_);
    EXPECT_FALSE(estado_impresora_activado(config));
    EXPECT_EQ(ajustes_de(config, "").intervalo, "3");
    EXPECT_NE(leer_archivo(u_.config_path).find("abrir_cajon = 0\r\nestado_impresora = 0\r\n\r\n"),
              std::string::npos);
}

TEST_F(ConfigTest, IdaYVueltaConservaCadaValorLiteral) {
    preparar_ubicaciones(u_);
    // Values full of characters that INI readers may treat as syntax, plus a negative interval and
    // a width that isn't a number. Saving and loading don't judge or convert them; that is left to
    // functions such as `ancho_fijo` and `cajon_activado`.
    const Ajustes a{"http://h/a.php?x=1&y=%20", "50% ; # : =", "ñandú", "-5", "abc", "true"};
    guardar_config(u_, a.url, a.token, a.empresa, a.intervalo, a.ancho_chars, a.abrir_cajon);
    const Configuracion c = cargar_config(u_);
    EXPECT_EQ(c.aviso, "");
    // The fallback differs from the saved token, so a token lost on the way would show up as "x".
    const Ajustes b = ajustes_de(c, "x");
    EXPECT_EQ(b.url, a.url);
    EXPECT_EQ(b.token, a.token);
    EXPECT_EQ(b.empresa, a.empresa);
    EXPECT_EQ(b.intervalo, a.intervalo);
    EXPECT_EQ(b.ancho_chars, a.ancho_chars);
    EXPECT_EQ(b.abrir_cajon, a.abrir_cajon);
    EXPECT_FALSE(cajon_activado(b.abrir_cajon));
}

TEST_F(ConfigTest, GuardarRechazaSaltosDeLineaSinTocarElArchivo) {
    preparar_ubicaciones(u_);
    guardar_config(u_, "http://bueno", "t", "1", "3");
    const std::string antes = leer_archivo(u_.config_path);
    // Written as is, this value would end the url line and add a second line that sets
    // `abrir_cajon`. The save must throw before changing anything, hence the comparison with the
    // earlier bytes.
    EXPECT_THROW(guardar_config(u_, "http://x\r\nabrir_cajon = 1", "t", "1", "3"), Error);
    EXPECT_EQ(leer_archivo(u_.config_path), antes);
}

TEST_F(ConfigTest, GuardarEnCarpetaImposibleFallaConMensaje) {
    // The user folder's place is taken by a plain file.
    escribir(raiz_ / "usuario", "no soy carpeta");
    EXPECT_NE(preparar_ubicaciones(u_), "");
    try {
        guardar_config(u_, "u", "t", "1", "3");
        FAIL() << "se esperaba un error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

TEST(LeerIni, ReglasDeLectura) {
    struct Caso {
        const char* nombre;
        std::string texto;
        std::string seccion, clave;
        std::optional<std::string> esperado;
    } casos[] = {
        {"claves en cualquier caja", "[SERVIDOR]\nURL = a\n", "SERVIDOR", "url", "a"},
        {"busqueda en cualquier caja", "[SERVIDOR]\nurl = a\n", "SERVIDOR", "Url", "a"},
        {"secciones exactas", "[servidor]\nurl = a\n", "SERVIDOR", "url", std::nullopt},
        {"valores recortados", "[SERVIDOR]\n  url   =   a b  \t\n", "SERVIDOR", "url", "a b"},
        {"dos puntos", "[SERVIDOR]\nurl: http://h:8080/x\n", "SERVIDOR", "url", "http://h:8080/x"},
        {"primer separador", "[SERVIDOR]\nurl = http://h/?a=b\n", "SERVIDOR", "url", "http://h/?a=b"},
        {"porcentaje literal", "[SERVIDOR]\ntoken = 100%\n", "SERVIDOR", "token", "100%"},
        {"porcentaje doble literal", "[SERVIDOR]\ntoken = a%%b\n", "SERVIDOR", "token", "a%%b"},
        {"interpolacion no", "[SERVIDOR]\ntoken = %(url)s\n", "SERVIDOR", "token", "%(url)s"},
        {"comentarios", "# c\n; c\n[SERVIDOR]\n  # url = no\nurl = si\n", "SERVIDOR", "url", "si"},
        {"punto y coma dentro del valor", "[SERVIDOR]\ntoken = a ; b\n", "SERVIDOR", "token", "a ; b"},
        {"bom", "\xEF\xBB\xBF[SERVIDOR]\r\nurl = a\r\n", "SERVIDOR", "url", "a"},
        {"clave repetida gana la ultima", "[SERVIDOR]\nurl = a\nurl = b\n", "SERVIDOR", "url", "b"},
        {"seccion repetida se une", "[SERVIDOR]\nurl = a\n[EMPRESA]\nempresa_id = 2\n[SERVIDOR]\ntoken = t\n",
         "SERVIDOR", "url", "a"},
        {"seccion repetida gana la ultima", "[SERVIDOR]\nurl = a\n[SERVIDOR]\nurl = c\n", "SERVIDOR",
         "url", "c"},
        {"valor vacio", "[SERVIDOR]\nurl =\n", "SERVIDOR", "url", ""},
        {"sin salto final", "[EMPRESA]\nempresa_id = 9", "EMPRESA", "empresa_id", "9"},
        {"solo cr lf", "[EMPRESA]\r\nempresa_id = 9\r\n", "EMPRESA", "empresa_id", "9"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const Configuracion c = leer_ini(caso.texto);
        // Repeated keys, repeated sections and a BOM are accepted forms, so none of them may raise
        // a notice.
        EXPECT_EQ(c.aviso, "");
        // `buscar` returns an optional: "url =" gives an empty string, while a key that isn't
        // found gives nullopt.
        EXPECT_EQ(c.buscar(caso.seccion, caso.clave), caso.esperado);
    }
}

// Broken files keep every good line; each bad one is named once.
TEST(LeerIni, ArchivoRotoConservaLoLegible) {
    const struct {
        const char* nombre;
        std::string texto;
        std::string url;        // what survives
        std::string intervalo;  // "3" when lost
        std::string aviso;
    } casos[] = {
        {"linea sin igual", "[SERVIDOR]\nurl = http://a\nesto no es ini\n[CONFIGURACION]\nintervalo = 9\n",
         "http://a", "9", "línea 3 ignorada"},
        {"varias malas", "[SERVIDOR]\n= valor\nurl = http://b\nbasura\n", "http://b", "3",
         "líneas 2, 4 ignoradas"},
        {"clave fuera de seccion", "url = perdida\n[SERVIDOR]\nurl = http://c\n", "http://c", "3",
         "línea 1 ignorada"},
        {"cabecera rota", "[SERVIDOR]\nurl = http://d\n[CONFIGURACION\nintervalo = 7\n", "http://d", "3",
         "líneas 3, 4 ignoradas"},
        {"latin-1", "[SERVIDOR]\nurl = http://caf\xE9.test\n", "http://caf\xC3\xA9.test", "3",
         "texto que no es UTF-8 leído como Latin-1"},
        {"latin-1 y linea mala", "[SERVIDOR]\nurl = http://e\n\xFF\xFE\n", "http://e", "3",
         "línea 3 ignorada; texto que no es UTF-8 leído como Latin-1"},
        {"binario", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), "", "3", "líneas 1, 2, 3 ignoradas; texto que no es UTF-8 leído como Latin-1"},
        {"limpio", "[SERVIDOR]\r\nurl = http://f\r\n", "http://f", "3", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Configuracion config = leer_ini(c.texto);
        EXPECT_EQ(config.aviso, c.aviso);
        const Ajustes a = ajustes_de(config, "d");
        EXPECT_EQ(a.url, c.url);
        EXPECT_EQ(a.intervalo, c.intervalo);
        EXPECT_EQ(a.token, "d");
    }
}

TEST_F(ConfigTest, ArchivoRotoOIlegibleDaAvisoParaElRegistro) {
    preparar_ubicaciones(u_);
    escribir(u_.config_path, "[SERVIDOR]\nurl = a\nbasura\n");
    Configuracion c = cargar_config(u_);
    // `cargar_config` puts the file name in front of the notice from `leer_ini`, so the text is
    // ready for the log.
    EXPECT_EQ(c.aviso, "⚠ config.ini: línea 3 ignorada");
    EXPECT_EQ(ajustes_de(c, "d").url, "a");

    // A folder where the file should be cannot be read.
    fs::remove(u_.config_path);
    fs::create_directories(u_.config_path);
    c = cargar_config(u_);
    EXPECT_NE(c.aviso, "");
    EXPECT_EQ(ajustes_de(c, "d").token, "d");
}

TEST_F(ConfigTest, GuardarSobreUnArchivoRotoDejaLaCopia) {
    preparar_ubicaciones(u_);
    // The last line has no separator, which makes the file count as broken. Saving would lose that
    // handwritten note, so the original bytes are kept in a copy first.
    const std::string roto = "[SERVIDOR]\nurl = http://a\ntoken = secreto\nnota a mano\n";
    escribir(u_.config_path, roto);
    guardar_config(u_, "http://a", "secreto", "1", "3");
    EXPECT_EQ(leer_archivo(ruta_copia_config(u_)), roto);
    EXPECT_EQ(cargar_config(u_).aviso, "");

    // The file now reads cleanly: later saves leave the copy alone.
    guardar_config(u_, "http://b", "secreto", "1", "3");
    EXPECT_EQ(leer_archivo(ruta_copia_config(u_)), roto);
#ifndef _WIN32
    // The copy holds the token too, so it needs the same private mode as the file itself.
    EXPECT_EQ(fs::status(ruta_copia_config(u_)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    // A clean file is never copied.
    fs::remove(ruta_copia_config(u_));
    guardar_config(u_, "http://c", "secreto", "1", "3");
    EXPECT_FALSE(fs::exists(ruta_copia_config(u_)));
}

TEST_F(ConfigTest, SoloServidorYValoresDelCajon) {
    preparar_ubicaciones(u_);
    // Each setting falls back on its own: the two given here are kept and the other four take
    // their defaults.
    escribir(u_.config_path, "[SERVIDOR]\nurl = http://x\ntoken = propio\n");
    Ajustes a = ajustes_de(cargar_config(u_), "defecto");
    EXPECT_EQ(a.url, "http://x");
    EXPECT_EQ(a.token, "propio");
    EXPECT_EQ(a.empresa, "1");
    EXPECT_EQ(a.intervalo, "3");
    EXPECT_EQ(a.ancho_chars, "47");
    EXPECT_EQ(a.abrir_cajon, "0");
    escribir(u_.config_path, "[CONFIGURACION]\nabrir_cajon = 1\n");
    EXPECT_TRUE(cajon_activado(ajustes_de(cargar_config(u_), "").abrir_cajon));
    escribir(u_.config_path, "[CONFIGURACION]\nabrir_cajon = true\n");
    EXPECT_FALSE(cajon_activado(ajustes_de(cargar_config(u_), "").abrir_cajon));
}

// Both files have to go: if the old one stayed, the next `preparar_ubicaciones` would copy it back
// and revive the deleted settings.
TEST_F(ConfigTest, BorrarQuitaAmbosArchivos) {
    preparar_ubicaciones(u_);
    guardar_config(u_, "u", "t", "1", "3");
    escribir(u_.old_config, "[SERVIDOR]\n");
    borrar_config(u_);
    EXPECT_FALSE(fs::exists(u_.config_path));
    EXPECT_FALSE(fs::exists(u_.old_config));
    EXPECT_NO_THROW(borrar_config(u_));  // nothing left to remove is fine
    EXPECT_TRUE(ajustes_de(cargar_config(u_), "").intervalo == "3");
}

// The user's file is removed first and the old one second. The first half blocks the first removal
// and finds the old file untouched; the second half blocks the old one and finds the user's file
// already gone.
TEST_F(ConfigTest, BorrarSeDetieneEnElPrimerFallo) {
    preparar_ubicaciones(u_);
    // A non-empty folder in the file's place cannot be removed as a file.
    fs::create_directories(u_.config_path / "dentro");
    escribir(u_.old_config, "[SERVIDOR]\n");
    try {
        borrar_config(u_);
        FAIL() << "se esperaba un error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("config.ini"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(u_.old_config));  // not tried after the first failure

    fs::remove_all(u_.config_path);
    fs::remove(u_.old_config);
    fs::create_directories(u_.old_config / "dentro");
    guardar_config(u_, "u", "t", "1", "3");
    EXPECT_THROW(borrar_config(u_), Error);
    EXPECT_FALSE(fs::exists(u_.config_path));  // the first one went before the failure
}

// Only the first line counts, without its BOM and surrounding spaces. A missing file and an empty
// one both give an empty token.
TEST_F(ConfigTest, TokenPorDefectoDeLaInstalacion) {
    EXPECT_EQ(leer_token_por_defecto(u_.base_dir), "");
    escribir(u_.base_dir / "token_por_defecto.txt", "\xEF\xBB\xBF  k0l7r4t0k3n1234a \r\nsegunda\r\n");
    EXPECT_EQ(leer_token_por_defecto(u_.base_dir), "k0l7r4t0k3n1234a");
    escribir(u_.base_dir / "token_por_defecto.txt", "");
    EXPECT_EQ(leer_token_por_defecto(u_.base_dir), "");
}

TEST(ReglasDeInicio, AnchoFijoYCajon) {
    // After trimming, only ASCII digits are accepted, so a sign, a point or an inner space gives
    // 0, as does a number too large for an int. "007" reads as 7. The result can't tell a bad
    // width from a plain "0".
    const std::pair<const char*, int> anchos[] = {
        {"40", 40}, {" 40 ", 40}, {"0", 0}, {"", 0}, {"abc", 0}, {"-5", 0}, {"+5", 0},
        {"4.5", 0}, {"4 0", 0}, {"007", 7}, {"\xD9\xA3", 0}, {"99999999999999999999", 0},
    };
    for (const auto& [texto, esperado] : anchos) EXPECT_EQ(ancho_fijo(texto), esperado) << texto;
    EXPECT_TRUE(cajon_activado("1"));
    EXPECT_TRUE(cajon_activado(" 1 "));
    // The drawer setting is compared as text after trimming, not as a number, so "01" and "1.0"
    // don't turn it on.
    for (const char* no : {"0", "", "true", "01", "1.0", "si"}) EXPECT_FALSE(cajon_activado(no)) << no;
}

}  // namespace
}  // namespace koltra
