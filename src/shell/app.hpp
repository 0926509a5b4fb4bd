#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "config/configuracion.hpp"
#include "shell/dialogos.hpp"
#include "shell/estado_servicio.hpp"
#include "shell/registro.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QTranslator;

namespace koltra {

class Agente;
class DiarioTrabajos;
class FuenteImagenes;
class RegistroArchivo;

// Build-time texts: the demonstration queue URL and the vendor's web address.
std::string url_demo_de_compilacion();
std::string sitio_web_de_compilacion();

// What the window needs from the program around it; tests swap the parts
// that have side effects.
struct OpcionesApp {
    Ubicaciones ubicaciones;
    std::string token_por_defecto;
    std::string url_demo = url_demo_de_compilacion();
    std::string sitio_web = sitio_web_de_compilacion();
    std::shared_ptr<Dialogos> dialogos = std::make_shared<DialogosQt>();
    Reloj reloj = [] { return hora_local(); };
    // Whether the desktop has a notification area. Without one the window
    // stays visible and closing it ends the program.
    bool bandeja = true;
    std::function<void()> vaciar_cache;  // empties the logo cache (Reset)
    std::vector<std::string> avisos;     // start-up warnings for the log
    // Time for the tray notifications' pacing.
    std::function<std::chrono::steady_clock::time_point()> reloj_monotono =
        std::chrono::steady_clock::now;
    // The log's copy on disk (registro.log); none when null.
    std::shared_ptr<RegistroArchivo> registro;
    // The agents' logo and QR source, which says where their image
    // diagnostic lines go; null: the agent's own default.
    std::shared_ptr<FuenteImagenes> imagenes;
    // Shows a tray notification; by default the tray icon's own balloon.
    std::function<void(const QString& titulo, const QString& texto)> notificar;
    // Opens a file with the desktop's viewer; by default QDesktopServices.
    std::function<void(const std::filesystem::path& ruta)> abrir_archivo;
};

// The control window: six settings, start/stop, save, reset, the activity
// log, and the tray icon that shows it and ends the program.
class App : public QWidget {
    Q_OBJECT
public:
    explicit App(OpcionesApp opciones, QWidget* padre = nullptr);
    ~App() override;

    // Actions; window thread.
    void _toggle();
    bool _iniciar();  // false when the service did not start
    void _detener();
    void _guardar();
    void _reset_config();
    void _auto_iniciar();
    void _minimizar_bandeja();
    // Shows the notification that is due, if any (also every few seconds).
    void revisar_notificaciones_();
    void abrir_registro_();

    // Callable from any thread: they post to the window's thread.
    void _log_append(const std::string& msg, const std::string& tag = "info");
    void _mostrar_ventana();
    void _salir_completo();

    // Stops the service and waits, until `limite`, for every agent this
    // window started to finish its jobs. False when one is still busy.
    bool esperar_servicio(std::chrono::steady_clock::time_point limite);

    bool corriendo() const { return _corriendo; }
    std::shared_ptr<Agente> agente() const { return _agente; }
    QSystemTrayIcon* bandeja() const { return _tray; }
    const OpcionesApp& opciones() const { return op_; }
    const EstadoServicio& estado() const { return estado_; }
    // Something at start needs the user (no URL, a settings file that did not
    // read cleanly, a start-up warning): the window is shown, not hidden.
    bool mostrar_al_inicio() const { return mostrar_al_inicio_; }

signals:
    // The program should end now (after "Salir", or closing without a tray).
    void terminado();

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    void _build_ui();
    void _cargar_valores();
    void _iniciar_bandeja();
    void _insert_log(const QString& entrada, const std::string& tag);
    void marcar_(bool corriendo);
    // Creates and runs the agent from the fields; false when it cannot start.
    bool arrancar_();
    // Starts `agente` once the stopped ones have finished their jobs.
    bool iniciar_cuando_libre_(const std::shared_ptr<Agente>& agente);
    void no_arranca_(const std::string& motivo);
    void actualizar_bandeja_();
    void poner_campo_(const std::string& clave, const std::string& valor);
    std::string campo_(const std::string& clave) const;
    void guardar_campos_();  // throws on failure

    OpcionesApp op_;
    std::map<std::string, QLineEdit*> _vars;
    QCheckBox* _cajon_var = nullptr;
    std::shared_ptr<Agente> _agente;
    // Stopped agents whose last jobs may still be running.
    std::vector<std::shared_ptr<Agente>> detenidos_;
    // One journal for every agent of this window.
    std::shared_ptr<DiarioTrabajos> diario_;
    bool _corriendo = false;
    QSystemTrayIcon* _tray = nullptr;
    QPushButton* _btn = nullptr;
    QLabel* _status_lbl = nullptr;
    RegistroActividad* _log = nullptr;
    std::shared_ptr<CanalRegistro> canal_;
    bool saliendo_ = false;
    bool mostrar_al_inicio_ = false;
    EstadoServicio estado_;
    QImage icono_base_;
    std::optional<Salud> salud_mostrada_;
    QTimer* vigia_ = nullptr;
};

// Loads Qt's own Spanish texts (message-box buttons) into `traduccion`: the
// copy shipped in "translations" beside the program first, then the
// system's. False when neither is there.
bool cargar_traduccion_qt(QTranslator& traduccion, const QString& carpeta_programa);

// Font families: the named one where installed, else the platform's own.
QString familia_interfaz();
QString familia_monoespaciada();

}  // namespace koltra
