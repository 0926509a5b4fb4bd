/*
 * Runs the control window and the life of the print agent behind it. Each start saves or reads the
 * fields and builds a new agent from them; stopped agents wait in a list until their jobs end, and
 * the new one begins only when that list is empty. Log messages travel through one channel to the
 * window's thread, where they reach the visible log and the service state that drives the tray
 * icon and notifications. Widgets, agent pointers and flags are used on the window's thread.
 * Leaving stops the agent before the program is told to end.
 */
#include "shell/app.hpp"

#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdexcept>
#include <system_error>
#include <thread>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QAbstractButton>
#include <QUrl>
#include <QVBoxLayout>

#include "agent/agente.hpp"
#include "agent/diario.hpp"
#include "agent/registro_archivo.hpp"
#include "texto/texto.hpp"
#include "shell/icono.hpp"

namespace koltra {

namespace {

// Used for the window palette and again in the style sheets of the labels and groups, so that they
// blend into the window; change it here and not in one of them.
constexpr char FONDO[] = "#f0f4f8";
constexpr char AZUL[] = "#1565C0";
// Lets the window appear and the event loop settle before the service starts by itself.
constexpr int RETARDO_AUTO_INICIO_MS = 600;
// How often a new agent looks whether the stopped one has finished its jobs.
constexpr int ESPERA_AGENTE_ANTERIOR = 50;
// How often waiting notifications are looked at (a throttled one, the
// server down for a minute while the agent logs nothing new).
constexpr int REVISION_NOTIFICACIONES_MS = 5000;
// A clear focus ring on the coloured buttons.
constexpr char ANILLO_FOCO[] = "#FFD54F";

QString q(const std::string& texto) { return QString::fromStdString(texto); }

// Goes through UTF-8 because a path's plain string() depends on the system code page on Windows,
// where accented folder names could be altered.
QString texto_de_ruta(const std::filesystem::path& ruta) {
    const std::u8string u8 = ruta.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(u8.data()),
                             static_cast<qsizetype>(u8.size()));
}

// Qt silently substitutes another font for a missing family, so the installed list is checked
// first and the system's choice is made explicit.
QString familia_o(const QString& preferida, QFontDatabase::SystemFont respaldo) {
    if (QFontDatabase::families().contains(preferida, Qt::CaseInsensitive)) return preferida;
    return QFontDatabase::systemFont(respaldo).family();
}

QFont fuente(int puntos, bool negrita = false) {
    QFont f(familia_interfaz(), puntos);
    f.setBold(negrita);
    return f;
}

// An entry as wide as `caracteres` digits of its font, shrinking only when
// the row has less room.
class Entrada : public QLineEdit {
public:
    Entrada(int caracteres, QWidget* padre) : QLineEdit(padre), caracteres_(caracteres) {
        // Preferred replaces the Expanding policy of a plain line edit, so the entry keeps its
        // hinted width and can still shrink to its minimum.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        QSize s = QLineEdit::sizeHint();
        // Measured at each call, so it follows a font set after construction. With digits 7 pixels
        // wide, an entry of 50 asks for 50 * 7 + 10 = 360 pixels.
        s.setWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * caracteres_ + 10);
        return s;
    }
    QSize minimumSizeHint() const override {
        QSize s = QLineEdit::minimumSizeHint();
        // The cap of 60 pixels lets long entries shrink, while short ones keep their full width:
        // with 7-pixel digits, 5 characters need 45 and stay at 45, but 360 drops to 60.
        s.setWidth(std::min(sizeHint().width(), 60));
        return s;
    }

private:
    int caracteres_;
};

// Places `w` in `destino` with outer margins.
void con_margenes(QVBoxLayout* destino, QWidget* w, int lados, int arriba, int abajo,
                  int estirar = 0) {
    // A layout has margins and a bare widget does not, hence the wrapper. `estirar` is its share
    // of the spare height: the activity log passes 1 and the other callers leave it at 0, so the
    // log takes what is left.
    auto* envoltura = new QVBoxLayout;
    envoltura->setContentsMargins(lados, arriba, lados, abajo);
    envoltura->addWidget(w);
    destino->addLayout(envoltura, estirar);
}

// The top margin reserves the strip in which the title is drawn. Layouts inside the group add
// their own top margin to keep clear of it.
QString estilo_grupo() {
    return QStringLiteral(
               "QGroupBox { background: %1; border: 1px solid #c5cfd9; border-radius: 3px;"
               " margin-top: 9px; }"
               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
               " left: 8px; padding: 0px; color: %2; }")
        .arg(FONDO, AZUL);
}

// The pressed rule repeats the same background so that the colour stays put during a click. The
// style has no border of its own, which makes the focus ring the only sign of keyboard focus.
QString estilo_boton(const char* fondo) {
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; padding: 0px; }"
               "QPushButton:pressed { background: %1; }"
               "QPushButton:focus { border: 3px solid %2; }")
        .arg(fondo, ANILLO_FOCO);
}

// Enter or Return on a focused button presses it, as Space does.
class PulsarConEnter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes the key, so the button does not see it as well. animateClick shows
    // the button going down and emits clicked or toggled through the normal path; other keys and
    // other objects go on to the base class.
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::KeyPress) {
            const int tecla = static_cast<QKeyEvent*>(evento)->key();
            auto* boton = qobject_cast<QAbstractButton*>(objeto);
            if (boton && (tecla == Qt::Key_Return || tecla == Qt::Key_Enter)) {
                boton->animateClick();
                return true;
            }
        }
        return QObject::eventFilter(objeto, evento);
    }
};

}  // namespace

std::string url_demo_de_compilacion() { return KOLTRA_URL_DEMO; }
std::string sitio_web_de_compilacion() { return KOLTRA_SITIO_WEB; }

bool cargar_traduccion_qt(QTranslator& traduccion, const QString& carpeta_programa) {
    // The first folder that loads wins. The translator is only filled here; it has no effect until
    // the caller installs it in the application.
    for (const QString& carpeta : {carpeta_programa + QStringLiteral("/translations"),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (traduccion.load(QStringLiteral("qtbase_es"), carpeta)) return true;
    }
    return false;
}

QString familia_interfaz() { return familia_o("Segoe UI", QFontDatabase::GeneralFont); }
QString familia_monoespaciada() { return familia_o("Consolas", QFontDatabase::FixedFont); }

App::App(OpcionesApp opciones, QWidget* padre) : QWidget(padre), op_(std::move(opciones)) {
    // The channel must exist before the first _log_append, which publishes through it. Its
    // callback captures `this`, which is why the destructor disconnects it before anything else.
    canal_ = std::make_shared<CanalRegistro>(
        this, [this](const QString& entrada, const std::string& tag) { _insert_log(entrada, tag); },
        op_.reloj);
    if (op_.registro) {
        // The copy function holds its own reference to the file log, so the log lives as long as
        // the channel may write to it.
        canal_->copiar_a([registro = op_.registro](const std::string& msg) { registro->escribir(msg); });
    }
    icono_base_ = crear_icono(op_.ubicaciones.base_dir);
    // Builds the widgets before _cargar_valores fills them and before the tray is created; the
    // state is shown in the tray once _iniciar_bandeja runs.
    _build_ui();
    for (const std::string& aviso : op_.avisos) _log_append(aviso, "warn");
    mostrar_al_inicio_ = !op_.avisos.empty();
    _cargar_valores();
    if (campo_("url").empty()) {
        _log_append("⚠ Falta la URL del servidor: escríbela y pulsa Guardar.", "warn");
        mostrar_al_inicio_ = true;
    }
    if (op_.bandeja) _iniciar_bandeja();
    vigia_ = new QTimer(this);
    vigia_->setInterval(REVISION_NOTIFICACIONES_MS);
    connect(vigia_, &QTimer::timeout, this, &App::revisar_notificaciones_);
    vigia_->start();
    // A single-shot timer fires from the event loop, so the constructor returns first and its
    // owner can connect to the signals before the service starts.
    QTimer::singleShot(RETARDO_AUTO_INICIO_MS, this, &App::_auto_iniciar);
}

App::~App() {
    // Entries still on their way from workers are dropped from here on.
    canal_->desconectar();
    if (_agente) _agente->stop();
    // The agents' destructors wait for their jobs.
}

bool App::esperar_servicio(std::chrono::steady_clock::time_point limite) {
    if (_agente) _agente->stop();
    bool todos = true;
    for (const auto& a : detenidos_) todos = a->esperar(limite) && todos;
    if (_agente) todos = _agente->esperar(limite) && todos;
    return todos;
}

void App::_build_ui() {
    setObjectName("App");
    setWindowTitle(QStringLiteral("Koltra — Agente de Impresión"));
    setWindowIcon(QIcon(QPixmap::fromImage(icono_base_)));
    setFixedSize(520, 560);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Window, QColor(FONDO));
    setPalette(paleta);
    setAutoFillBackground(true);
    setFont(fuente(9));

    auto* principal = new QVBoxLayout(this);
    principal->setContentsMargins(0, 0, 0, 0);
    principal->setSpacing(0);

    auto* cabecera = new QLabel(QStringLiteral("🖨  Koltra — Agente de Impresión"), this);
    cabecera->setObjectName("cabecera");
    cabecera->setFixedHeight(56);
    cabecera->setAlignment(Qt::AlignCenter);
    cabecera->setFont(fuente(13, true));
    cabecera->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; }").arg(AZUL));
    principal->addWidget(cabecera);

    auto* grupo = new QGroupBox(QStringLiteral("  Configuración del servidor  "), this);
    grupo->setObjectName("grupo_servidor");
    grupo->setFont(fuente(9, true));
    grupo->setStyleSheet(estilo_grupo());
    auto* rejilla = new QGridLayout(grupo);
    rejilla->setContentsMargins(12, 8 + 8, 12, 8);
    rejilla->setHorizontalSpacing(8);
    rejilla->setVerticalSpacing(3);
    struct Fila {
        const char* etiqueta;
        const char* clave;
        int ancho;
    };
    // The key is both the widget's object name and its entry in _vars, and campo_ and poner_campo_
    // look it up with at(), which throws for an unknown key. Renaming one here means changing
    // those calls too. The number is the entry's width in digits.
    const Fila filas[] = {
        {"URL del servidor:", "url", 50},
        {"Token de seguridad:", "token", 30},
        {"ID de Empresa:", "empresa", 8},
        {"Intervalo (segundos):", "intervalo", 5},
        {"Caracteres por línea:", "ancho_chars", 5},
    };
    // One filter serves the three buttons and the token switch; the window owns it.
    auto* enter = new PulsarConEnter(this);
    int fila = 0;
    for (const Fila& f : filas) {
        auto* etiqueta = new QLabel(QString::fromUtf8(f.etiqueta), grupo);
        etiqueta->setFont(fuente(9));
        etiqueta->setStyleSheet(QStringLiteral("QLabel { background: %1; padding: 3px 0px; }").arg(FONDO));
        auto* entrada = new Entrada(f.ancho, grupo);
        entrada->setObjectName(f.clave);
        entrada->setFont(fuente(9));
        rejilla->addWidget(etiqueta, fila, 0, Qt::AlignLeft | Qt::AlignVCenter);
        if (std::string_view(f.clave) == "token") {
            entrada->setEchoMode(QLineEdit::Password);
            // The installer checks a pasted token without retyping it.
            auto* ver = new QToolButton(grupo);
            ver->setObjectName("ver_token");
            ver->setCheckable(true);
            ver->setText(QStringLiteral("Mostrar"));
            ver->setToolTip(QStringLiteral("Mostrar u ocultar el token"));
            ver->setFont(fuente(8));
            ver->setCursor(Qt::PointingHandCursor);
            ver->setFocusPolicy(Qt::TabFocus);
            ver->setStyleSheet(
                QStringLiteral("QToolButton { background: #dfe6ee; border: 1px solid #c5cfd9;"
                               " border-radius: 2px; padding: 1px 6px; }"
                               "QToolButton:focus { border: 2px solid %1; }")
                    .arg(AZUL));
            ver->installEventFilter(enter);
            // The entry is the connection's context object, so the lambda cannot run once the
            // entry is gone.
            connect(ver, &QToolButton::toggled, entrada, [entrada, ver](bool visible) {
                entrada->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
                ver->setText(visible ? QStringLiteral("Ocultar") : QStringLiteral("Mostrar"));
            });
            auto* caja = new QHBoxLayout;
            caja->setContentsMargins(0, 0, 0, 0);
            caja->setSpacing(4);
            caja->addWidget(entrada);
            caja->addWidget(ver);
            rejilla->addLayout(caja, fila, 1, Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            rejilla->addWidget(entrada, fila, 1, Qt::AlignLeft | Qt::AlignVCenter);
        }
        _vars[f.clave] = entrada;
        ++fila;
    }
    _cajon_var = new QCheckBox(QStringLiteral("Abrir cajón monedero al imprimir"), grupo);
    _cajon_var->setObjectName("cajon");
    _cajon_var->setFont(fuente(9));
    _cajon_var->setStyleSheet(
        QStringLiteral("QCheckBox { background: %1; padding: 4px 0px; }"
                       "QCheckBox:pressed { background: %1; }")
            .arg(FONDO));
    // After the loop `fila` is 5, the first free row below the five settings, and the box spans
    // both columns.
    rejilla->addWidget(_cajon_var, fila, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    rejilla->setColumnStretch(1, 1);
    con_margenes(principal, grupo, 18, 10, 10);

    _status_lbl = new QLabel(this);
    _status_lbl->setObjectName("estado");
    _status_lbl->setAlignment(Qt::AlignCenter);
    _status_lbl->setFont(fuente(10, true));
    con_margenes(principal, _status_lbl, 18, 4, 4);

    auto* botones = new QHBoxLayout;
    botones->setContentsMargins(0, 4, 0, 4);
    botones->setSpacing(12);
    botones->addStretch(1);
    const auto boton = [&](const QString& texto, const char* nombre, const QFont& f, int ancho,
                           const char* fondo) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(nombre);
        b->setFont(f);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        // Keyboard focus comes from Tab only, so a mouse click does not leave the focus ring on
        // the button.
        b->setFocusPolicy(Qt::TabFocus);
        const QFontMetrics m(f);
        // The size comes from the font and not from the text, so the row does not move when the
        // service button changes its caption. With 9-pixel digits, 20 characters give 20 * 9 + 8 =
        // 188 pixels.
        b->setFixedSize(m.horizontalAdvance(QLatin1Char('0')) * ancho + 8, m.lineSpacing() * 2 + 8);
        b->setStyleSheet(estilo_boton(fondo));
        b->installEventFilter(enter);
        botones->addWidget(b);
        return b;
    };
    _btn = boton(QStringLiteral("▶  INICIAR SERVICIO"), "boton_servicio", fuente(11, true), 20, AZUL);
    auto* guardar = boton(QStringLiteral("💾  Guardar"), "boton_guardar", fuente(10), 12, "#546E7A");
    auto* reset = boton(QStringLiteral("🔄  Reset"), "boton_reset", fuente(10), 10, "#bf360c");
    botones->addStretch(1);
    principal->addLayout(botones);
    connect(_btn, &QPushButton::clicked, this, &App::_toggle);
    connect(guardar, &QPushButton::clicked, this, &App::_guardar);
    connect(reset, &QPushButton::clicked, this, &App::_reset_config);

    auto* grupo_log = new QGroupBox(QStringLiteral("  Registro de actividad  "), this);
    grupo_log->setObjectName("grupo_registro");
    grupo_log->setFont(fuente(9, true));
    grupo_log->setStyleSheet(estilo_grupo());
    auto* capa_log = new QVBoxLayout(grupo_log);
    capa_log->setContentsMargins(4, 4 + 9, 4, 4);
    _log = new RegistroActividad(familia_monoespaciada(), grupo_log);
    capa_log->addWidget(_log);
    con_margenes(principal, grupo_log, 18, 6, 6, 1);

    auto* sitio = new QLabel(q(op_.sitio_web), this);
    sitio->setObjectName("sitio");
    sitio->setAlignment(Qt::AlignCenter);
    sitio->setFont(fuente(8));
    sitio->setStyleSheet(QStringLiteral("QLabel { color: #aaa; padding: 2px 0px; }"));
    principal->addWidget(sitio);

    // Sets the stopped texts and colours. It comes last because marcar_ writes to the button and
    // the status label; the tray does not exist yet and is skipped.
    marcar_(false);
}

void App::_cargar_valores() {
    const Configuracion config = cargar_config(op_.ubicaciones);
    if (!config.aviso.empty()) {
        _log_append(config.aviso, "warn");
        mostrar_al_inicio_ = true;
    }
    // Merges the stored settings with the default token into the texts for the fields. They are
    // shown as they come; the interval is checked only at start, in arrancar_.
    const Ajustes a = ajustes_de(config, op_.token_por_defecto);
    poner_campo_("url", a.url);
    poner_campo_("token", a.token);
    poner_campo_("empresa", a.empresa);
    poner_campo_("intervalo", a.intervalo);
    poner_campo_("ancho_chars", a.ancho_chars);
    // Only the exact text "1" ticks the box, matching the "1" or "0" that guardar_campos_ writes.
    _cajon_var->setChecked(a.abrir_cajon == "1");
    // Trimmed as campo_ does, so the file log holds the same form of the token that the agent is
    // given.
    if (op_.registro) op_.registro->fijar_token(recortar(a.token));
}

void App::poner_campo_(const std::string& clave, const std::string& valor) {
    QLineEdit* campo = _vars.at(clave);
    campo->setText(q(valor));
    // A long URL shows its start (the host), not its end.
    campo->setCursorPosition(0);
}

void App::_iniciar_bandeja() {
    // Qt keeps tray icons on the window's thread; the menu's actions are
    // posted like any other request.
    _tray = new QSystemTrayIcon(this);
    _tray->setObjectName("Koltra");
    auto* menu = new QMenu(this);
    menu->setObjectName("menu_bandeja");
    QAction* titulo = menu->addAction(QStringLiteral("🖨 Koltra — Agente"));
    titulo->setEnabled(false);
    menu->addSeparator();
    QAction* abrir = menu->addAction(QStringLiteral("Abrir configuración"));
    menu->setDefaultAction(abrir);
    QAction* registro = menu->addAction(QStringLiteral("Abrir registro"));
    connect(registro, &QAction::triggered, this, &App::abrir_registro_);
    menu->addSeparator();
    QAction* salir = menu->addAction(QStringLiteral("Salir"));
    connect(abrir, &QAction::triggered, this, &App::_mostrar_ventana);
    connect(salir, &QAction::triggered, this, &App::_salir_completo);
    connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) _mostrar_ventana();
    });
    connect(_tray, &QSystemTrayIcon::messageClicked, this, &App::_mostrar_ventana);
    _tray->setContextMenu(menu);
    // The state has already been set by marcar_ and perhaps by log lines, so the icon and tooltip
    // are brought up to date before the icon is shown.
    actualizar_bandeja_();
    _tray->show();
}

void App::actualizar_bandeja_() {
    // Reached during construction and on desktops without a notification area, where there is no
    // icon to update.
    if (!_tray) return;
    const Salud salud = estado_.salud();
    // This runs for each log line, so the picture is redrawn only when the health changes.
    // salud_mostrada_ starts empty, which differs from any value, so the first call draws it. The
    // tooltip can change while the health does not and is set each time.
    if (salud_mostrada_ != salud) {
        _tray->setIcon(QIcon(QPixmap::fromImage(icono_de_estado(icono_base_, salud))));
        salud_mostrada_ = salud;
    }
    _tray->setToolTip(q(estado_.texto_flotante()));
}

void App::revisar_notificaciones_() {
    // Passes whether the window is hidden, since a visible window already shows the log. An empty
    // result means that nothing is due now; the timer asks again later.
    const auto n = estado_.notificacion(op_.reloj_monotono(), !isVisible());
    if (!n) return;
    // The injected function takes precedence over the tray balloon. With neither of them, nothing
    // is shown.
    if (op_.notificar) {
        op_.notificar(q(n->titulo), q(n->texto));
    } else if (_tray) {
        _tray->showMessage(q(n->titulo), q(n->texto), QIcon(QPixmap::fromImage(icono_de_estado(icono_base_, Salud::problema))),
                           10000);
    }
}

void App::abrir_registro_() {
    const std::filesystem::path ruta =
        op_.registro ? op_.registro->ruta() : ruta_registro(op_.ubicaciones.appdata_dir);
    if (op_.abrir_archivo) {
        op_.abrir_archivo(ruta);
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(texto_de_ruta(ruta)))) {
        _log_append("⚠ No se pudo abrir " + texto_de_ruta(ruta).toStdString(), "warn");
    }
}

std::string App::campo_(const std::string& clave) const {
    // Trims on every read, so spaces pasted around a URL or token reach neither the settings file
    // nor the agent.
    return recortar(_vars.at(clave)->text().toStdString());
}

void App::guardar_campos_() {
    guardar_config(op_.ubicaciones, campo_("url"), campo_("token"), campo_("empresa"),
                   campo_("intervalo"), campo_("ancho_chars"), _cajon_var->isChecked() ? "1" : "0");
}

void App::_toggle() {
    if (_corriendo) {
        _detener();
    } else {
        _iniciar();
    }
}

bool App::_iniciar() {
    // Checked before saving, so an empty URL does not replace the stored one by this route. The
    // dialog waits for the user, which is why _auto_iniciar tests the URL itself before calling
    // here.
    const std::string url = campo_("url");
    if (url.empty()) {
        op_.dialogos->aviso(this, QStringLiteral("Falta URL"),
                            QStringLiteral("Ingresa la URL del servidor."));
        return false;
    }
    try {
        // Saving comes before arrancar_, which reads the printer-status setting back from the
        // file. If it fails, the service does not start.
        guardar_campos_();
    } catch (const std::exception& e) {
        _log_append(std::string("Error guardando config: ") + e.what(), "error");
        no_arranca_(std::string("no se pudo guardar la configuración (") + e.what() + ")");
        return false;
    }
    return arrancar_();
}

// Shows a failed start at once in the tray and as a notification, instead of leaving it to the
// next timer tick up to 5 seconds later.
void App::no_arranca_(const std::string& motivo) {
    estado_.fallo_de_arranque(motivo);
    actualizar_bandeja_();
    revisar_notificaciones_();
}

// Everything that can be refused is tried before the previous agent is touched, so a bad value
// returns false with _agente and _corriendo unchanged. True means that the start was accepted; the
// agent may still be waiting for an earlier one.
bool App::arrancar_() {
    const std::string url = campo_("url");
    if (url.empty()) {
        _log_append("✗ Falta la URL del servidor", "error");
        no_arranca_("falta la URL del servidor");
        return false;
    }
    if (op_.registro) op_.registro->fijar_token(campo_("token"));
    const std::string intervalo = campo_("intervalo");
    // The callback holds the channel and not `this`, so an agent that is still finishing jobs can
    // publish without depending on the window.
    auto canal = canal_;
    FuncionLog on_log = [canal](const std::string& msg, const std::string& tag) {
        canal->publicar(msg, tag);
    };
    // Made at the first start and then kept, so that successive agents share the same journal
    // object.
    if (!diario_) {
        diario_ = std::make_shared<DiarioTrabajos>(op_.ubicaciones.appdata_dir /
                                                   NOMBRE_DIARIO_TRABAJOS);
    }
    Colaboradores colaboradores;
    colaboradores.diario = diario_;
    // Set only when given; otherwise the collaborators keep their own default.
    if (op_.imagenes) colaboradores.imagenes = op_.imagenes;
    const auto segundos = Agente::leer_intervalo(intervalo);
    if (!segundos) {
        _log_append("✗ Intervalo no válido: \"" + intervalo + "\"", "error");
        no_arranca_("el intervalo \"" + intervalo + "\" no es un número entero");
        return false;
    }
    std::shared_ptr<Agente> agente;
    try {
        agente = std::make_shared<Agente>(url, campo_("token"), campo_("empresa"), *segundos, on_log,
                                          ancho_fijo(campo_("ancho_chars")), _cajon_var->isChecked(),
                                          std::move(colaboradores));
        agente->fijar_estado_impresora(estado_impresora_activado(cargar_config(op_.ubicaciones)));
    } catch (const std::exception& e) {
        _log_append(std::string("✗ ") + e.what(), "error");
        no_arranca_(e.what());
        return false;
    }
    // The previous agent may still finish its last jobs; keep it until then
    // so that dropping it never waits on the window's thread.
    if (_agente) {
        // _detener leaves the stopped agent in _agente, so this one may already have been told to
        // stop and still be printing.
        _agente->stop();
        detenidos_.push_back(std::move(_agente));
    }
    _agente = agente;
    // Must follow the assignment and precede the next call: iniciar_cuando_libre_ gives up unless
    // `agente` is the current agent and _corriendo is true.
    marcar_(true);
    return iniciar_cuando_libre_(agente);
}

bool App::iniciar_cuando_libre_(const std::shared_ptr<Agente>& agente) {
    // A limit of "now" makes this a check without waiting, so the window stays responsive. Agents
    // that have finished leave the list and the others stay for the next round.
    std::erase_if(detenidos_, [](const std::shared_ptr<Agente>& a) {
        return a->esperar(std::chrono::steady_clock::now());
    });
    if (_agente != agente || !_corriendo) return false;  // stopped or replaced meanwhile
    if (!detenidos_.empty()) {
        // A job the previous agent is still printing is still in the
        // server's queue: fetching now would print it a second time.
        QTimer::singleShot(ESPERA_AGENTE_ANTERIOR, this, [this, agente] { iniciar_cuando_libre_(agente); });
        return true;
    }
    try {
        agente->iniciar();
    } catch (const std::system_error& e) {
        _log_append(std::string("✗ ") + e.what(), "error");
        // The agent never ran, so it is dropped and not kept for waiting. no_arranca_ comes after
        // marcar_, so the failure and not the plain stop is the last thing recorded in the state.
        _agente.reset();
        marcar_(false);
        no_arranca_(e.what());
        return false;
    }
    return true;
}

void App::_detener() {
    // The pointer is kept after the stop: the jobs may still be running, and both arrancar_ and
    // esperar_servicio need the agent to wait for them.
    if (_agente) _agente->stop();
    marcar_(false);
}

void App::marcar_(bool corriendo) {
    // The state changes first, because actualizar_bandeja_ reads the icon and tooltip from it.
    if (corriendo) {
        estado_.iniciado();
    } else {
        estado_.detenido();
    }
    actualizar_bandeja_();
    _corriendo = corriendo;
    if (corriendo) {
        _btn->setText(QStringLiteral("⏹  DETENER SERVICIO"));
        _btn->setStyleSheet(estilo_boton("#c62828"));
        _status_lbl->setText(QStringLiteral("▶  Escuchando pedidos..."));
        _status_lbl->setStyleSheet("QLabel { color: #2e7d32; background: #e8f5e9; padding: 8px 0px; }");
    } else {
        _btn->setText(QStringLiteral("▶  INICIAR SERVICIO"));
        _btn->setStyleSheet(estilo_boton(AZUL));
        _status_lbl->setText(QStringLiteral("⏹  Servicio detenido"));
        _status_lbl->setStyleSheet("QLabel { color: #b71c1c; background: #fce4ec; padding: 8px 0px; }");
    }
}

void App::_guardar() {
    try {
        guardar_campos_();
    } catch (const std::exception& e) {
        _log_append(std::string("Error guardando config: ") + e.what(), "error");
        return;
    }
    if (_corriendo) {
        // New settings take effect now, not at the next start.
        _detener();
        if (arrancar_()) _log_append("↻ Configuración aplicada", "info");
    }
    op_.dialogos->informacion(this, QStringLiteral("Guardado"),
                              QStringLiteral("Configuración guardada en:\n") +
                                  texto_de_ruta(op_.ubicaciones.config_path));
}

void App::_reset_config() {
    // Answering no leaves the fields, the file and the service as they are.
    if (!op_.dialogos->pregunta(this, QStringLiteral("Reset configuración"),
                                QStringLiteral("¿Resetear la configuración a los valores por defecto?"))) {
        return;
    }
    // The old settings must not go on printing under the new ones.
    if (_corriendo) _detener();
    poner_campo_("url", op_.url_demo);
    poner_campo_("token", op_.token_por_defecto);
    poner_campo_("empresa", "1");
    poner_campo_("intervalo", "6");
    poner_campo_("ancho_chars", "47");
    _cajon_var->setChecked(false);
    try {
        borrar_config(op_.ubicaciones);
    } catch (const std::exception& e) {
        _log_append(std::string("Error borrando config: ") + e.what(), "error");
    }
    if (op_.vaciar_cache) op_.vaciar_cache();
    _log_append("Configuración reseteada. Ingresa los datos nuevamente.", "warn");
    op_.dialogos->informacion(this, QStringLiteral("Reset"),
                              QStringLiteral("Configuración borrada correctamente.\n"
                                             "Ingresa los datos y pulsa Guardar."));
}

void App::_auto_iniciar() {
    // Started by hand meanwhile: a second agent would print every job twice.
    if (_corriendo || campo_("url").empty()) return;
    if (!_iniciar()) {
        // Start-up trouble is shown, not left in a hidden window.
        mostrar_al_inicio_ = true;
        _mostrar_ventana();
        return;
    }
    // Hides only after a clean start and only where a tray icon can bring the window back; any
    // start-up warning keeps it in view.
    if (op_.bandeja && !mostrar_al_inicio_) _minimizar_bandeja();
}

void App::_minimizar_bandeja() {
    hide();
    // Hidden all day: give back the native window and its pixel buffers
    // (rebuilt on the next show), and the heap freed meanwhile.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    destroy();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void App::_log_append(const std::string& msg, const std::string& tag) { canal_->publicar(msg, tag); }

void App::_insert_log(const QString& entrada, const std::string& tag) {
    _log->insertar(entrada, tag);
    // "[hh:mm:ss] {msg}\n": the tray follows the message.
    QString msg = entrada.mid(entrada.indexOf(QStringLiteral("] ")) + 2);
    if (msg.endsWith(QLatin1Char('\n'))) msg.chop(1);
    estado_.linea(msg.toStdString(), op_.reloj_monotono());
    actualizar_bandeja_();
    revisar_notificaciones_();
}

void App::_mostrar_ventana() {
    // Queued even when called from the window's own thread. The flag is therefore tested when the
    // request runs, and one posted before leaving cannot bring the window back afterwards.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (saliendo_) return;
            if (isMinimized()) showNormal();
            show();
            raise();
            activateWindow();
        },
        Qt::QueuedConnection);
}

void App::_salir_completo() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A second request, from the menu or from closing, stops here, so `terminado` is
            // emitted once.
            if (saliendo_) return;
            if (_corriendo) _detener();
            if (_tray) _tray->hide();
            // Set before the program is told to end, so that a close event arriving during
            // shutdown is accepted and not turned into hiding.
            saliendo_ = true;
            hide();
            emit terminado();
        },
        Qt::QueuedConnection);
}

void App::closeEvent(QCloseEvent* evento) {
    if (saliendo_) {
        evento->accept();
        return;
    }
    // An accepted close could end the application with its last window; ignoring it leaves the
    // choice between hiding and leaving to the code below.
    evento->ignore();
    if (op_.bandeja) {
        _minimizar_bandeja();
    } else {
        // Nowhere to reopen a hidden window from: closing ends the program.
        _salir_completo();
    }
}

}  // namespace koltra
