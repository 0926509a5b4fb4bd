#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace koltra {

// Where the program and its settings live, fixed once at start.
struct Ubicaciones {
    std::filesystem::path base_dir;     // folder of the executable
    std::filesystem::path appdata_dir;  // per-user folder "Koltra"
    std::filesystem::path config_path;  // config.ini in appdata_dir
    std::filesystem::path old_config;   // config.ini beside the executable (older installs)
};

// Reads an environment variable; nullopt when it is not set.
using LeerEntorno = std::function<std::optional<std::string>(const char* nombre)>;

// The process environment.
std::optional<std::string> entorno_del_proceso(const char* nombre);

// Folder holding the running executable (current folder when it cannot be told).
std::filesystem::path carpeta_del_ejecutable();

// APPDATA when set; otherwise XDG_CONFIG_HOME, then ~/.config (HOME); only when
// none of them is known, inside base_dir.
Ubicaciones calcular_ubicaciones(const std::filesystem::path& base_dir,
                                 const LeerEntorno& entorno = entorno_del_proceso);

// Start-up step: creates appdata_dir and copies an old config.ini over when the
// per-user one is missing (the old file stays). Never throws; returns a warning
// for the activity log, empty when all went well.
std::string preparar_ubicaciones(const Ubicaciones& ubicaciones);

// The default token shipped with the installation: first line of
// "token_por_defecto.txt" beside the executable, trimmed; empty when there is none.
std::string leer_token_por_defecto(const std::filesystem::path& base_dir);

// Section and key names as stored in the file.
inline constexpr std::string_view SECCION_SERVIDOR = "SERVIDOR";
inline constexpr std::string_view SECCION_EMPRESA = "EMPRESA";
inline constexpr std::string_view SECCION_CONFIGURACION = "CONFIGURACION";

// A parsed settings file. Section names match exactly, keys in any letter case.
class Configuracion {
public:
    std::optional<std::string> buscar(std::string_view seccion, std::string_view clave) const;
    std::string obtener(std::string_view seccion, std::string_view clave,
                        std::string_view respaldo) const;
    void poner(std::string_view seccion, std::string_view clave, std::string valor);
    bool vacia() const { return secciones_.empty(); }

    // What went wrong reading the file (unreadable, lines skipped, bytes that
    // were not UTF-8); empty when it was fine or simply missing. Shown in the
    // activity log.
    std::string aviso;

private:
    std::map<std::string, std::map<std::string, std::string>, std::less<>> secciones_;
};

// Parses INI text line by line. Values are literal and trimmed; "key = value"
// and "key: value", # and ; comment lines, a leading BOM and repeated sections
// or keys (the last one wins) are accepted. A line that is none of these is
// skipped and named in `aviso` ("línea 3 ignorada"); bytes that are not UTF-8
// are read as Latin-1 and noted there too. Good lines are always kept.
Configuracion leer_ini(std::string_view texto);

// The configuration in config_path; empty when the file is missing (no
// warning) or cannot be read or parsed (with a warning).
Configuracion cargar_config(const Ubicaciones& ubicaciones);

// The six settings as text.
struct Ajustes {
    std::string url;
    std::string token;
    std::string empresa;
    std::string intervalo;
    std::string ancho_chars;
    std::string abrir_cajon;
};

// Each setting from the configuration, or its fallback when missing.
Ajustes ajustes_de(const Configuracion& config, const std::string& token_por_defecto);

// The file text for these settings: three sections, CR LF line ends, no BOM.
std::string escribir_ini(const Ajustes& ajustes);

// config.ini.bak beside config_path.
std::filesystem::path ruta_copia_config(const Ubicaciones& ubicaciones);

// Replaces config_path with exactly these six values. A file there that does
// not read cleanly is first copied to config.ini.bak. The new file is written
// beside the old one, readable by the user only, and renamed into place, so a
// failure never leaves a half-written file. Throws koltra::Error (the
// platform's message) when it cannot be written or a value holds a line break.
void guardar_config(const Ubicaciones& ubicaciones, const std::string& url,
                    const std::string& token, const std::string& empresa,
                    const std::string& intervalo, const std::string& ancho_chars = "0",
                    const std::string& abrir_cajon = "0");

// Removes config_path, then old_config, each if it exists. Stops at the first
// failure and throws koltra::Error with its description.
void borrar_config(const Ubicaciones& ubicaciones);

// Start rules shared by the window and the headless agent.
// Fixed line width: the trimmed text when it is ASCII digits only and above 0,
// else 0 (width from each job's paper).
int ancho_fijo(std::string_view texto);
// The drawer is on only for exactly "1" (after trimming).
bool cajon_activado(std::string_view texto);
// Asking the printer for its status before each receipt is on unless the
// installer wrote `estado_impresora = 0` in [CONFIGURACION]. The window has
// no field for it, and saving from the window keeps the key.
bool estado_impresora_activado(const Configuracion& config);

}  // namespace koltra
