/*
 * SetUp creates the folders and scripts an empty queue before any window exists. A test then
 * adjusts members such as avisos_, calls crear, and reaches the widgets by object name through
 * app_. The lookup helpers dereference app_, so they are valid only while a window exists. The
 * recorder is shared with the window, so its answer can still be changed after crear.
 */
#pragma once

// Shared parts of the window tests: a private settings folder, recorded
// message boxes and a loopback queue server.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "config/configuracion.hpp"
#include "support/entorno.hpp"
#include "support/servidor_http.hpp"
#include "shell/app.hpp"
#include "shell/dialogos.hpp"
#include "shell/registro.hpp"

namespace koltra::prueba {

inline constexpr char RUTA_COLA[] = "/tirillas/api_cola_impresion.php";
inline constexpr char TOKEN_DEFECTO[] = "k0ltr4d3f4ult1234";

struct Dialogo {
    std::string tipo;  // "aviso", "informacion", "pregunta"
    QString titulo;
    QString texto;
};

// Records each call and returns at once, where a real modal box would block the test. The calls
// keep their order, so tests can check them by index.
class DialogosPrueba : public Dialogos {
public:
    void aviso(QWidget*, const QString& titulo, const QString& texto) override {
        llamadas.push_back({"aviso", titulo, texto});
    }
    void informacion(QWidget*, const QString& titulo, const QString& texto) override {
        llamadas.push_back({"informacion", titulo, texto});
    }
    bool pregunta(QWidget*, const QString& titulo, const QString& texto) override {
        llamadas.push_back({"pregunta", titulo, texto});
        return respuesta;
    }
    std::vector<Dialogo> llamadas;
    bool respuesta = true;
};

// Binary mode keeps line endings exactly as given, so a test decides between \r\n and \n itself.
// Missing parent folders are created first.
inline void escribir_archivo(const std::filesystem::path& ruta, const std::string& texto) {
    std::filesystem::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << texto;
}

template <class Condicion>
bool esperar(Condicion condicion, int ms = 5000) {
    // Runs the event loop while it polls, so timers and queued signals get through. It returns
    // false when the time runs out.
    return QTest::qWaitFor(condicion, ms);
}

class VentanaTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(raiz_ / "programa");
        const std::string usuario = (raiz_ / "usuario").string();
        // Answers for APPDATA and reports any other variable as unset, which keeps the lookup
        // inside the temporary folder.
        u_ = calcular_ubicaciones(raiz_ / "programa", [usuario](const char* nombre) {
            return std::string_view(nombre) == "APPDATA" ? std::optional<std::string>(usuario)
                                                         : std::nullopt;
        });
        // An empty string means the folders were prepared without a problem.
        ASSERT_EQ(preparar_ubicaciones(u_), "");
        servidor_.responder(RUTA_COLA, RespuestaGuion{200, "[]", "application/json"});
    }
    // Destroys the window while the server and the temporary folder still exist.
    void TearDown() override { app_.reset(); }

    // The new window is built before the assignment destroys the old one, so a test that needs the
    // old one gone first calls app_.reset(). The reference is valid until the next crear or reset.
    App& crear(bool bandeja = false) {
        OpcionesApp o;
        o.ubicaciones = u_;
        o.token_por_defecto = TOKEN_DEFECTO;
        o.url_demo = KOLTRA_URL_DEMO;
        o.sitio_web = KOLTRA_SITIO_WEB;
        o.dialogos = dialogos_;
        o.reloj = [] { return std::string("09:05:03"); };
        o.bandeja = bandeja;
        o.vaciar_cache = [this] { ++vaciados_; };
        o.avisos = avisos_;
        // Runs last, so a test can override any option set above.
        if (ajustar_) ajustar_(o);
        app_ = std::make_unique<App>(std::move(o));
        return *app_;
    }

    QLineEdit* campo(const char* nombre) { return app_->findChild<QLineEdit*>(nombre); }
    QCheckBox* cajon() { return app_->findChild<QCheckBox*>("cajon"); }
    QPushButton* boton() { return app_->findChild<QPushButton*>("boton_servicio"); }
    QLabel* estado() { return app_->findChild<QLabel*>("estado"); }
    RegistroActividad* registro() { return app_->findChild<RegistroActividad*>("registro"); }
    QString texto_log() { return registro()->texto(); }
    // Lets what start-up logged reach the view, then empties it, for tests
    // that count lines.
    void vaciar_registro() {
        QCoreApplication::processEvents();
        registro()->clear();
    }
    bool log_contiene(const QString& texto) { return texto_log().contains(texto); }

    // Colour of the first log line holding `texto`.
    QColor color_de_linea(const QString& texto) {
        for (QTextBlock b = registro()->document()->begin(); b.isValid(); b = b.next()) {
            if (b.text().contains(texto)) return b.begin().fragment().charFormat().foreground().color();
        }
        return {};
    }

    void llenar(const std::string& url, const std::string& intervalo = "60") {
        campo("url")->setText(QString::fromStdString(url));
        campo("intervalo")->setText(QString::fromStdString(intervalo));
    }

    std::string url_cola() const { return servidor_.url(RUTA_COLA); }

    // Members are initialised in declaration order, so the folder must come before raiz_, which
    // takes its path.
    prueba::CarpetaTemporal carpeta_{"koltra-ventana"};
    const std::filesystem::path raiz_ = carpeta_.ruta();
    Ubicaciones u_;
    ServidorHttp servidor_;
    std::shared_ptr<DialogosPrueba> dialogos_ = std::make_shared<DialogosPrueba>();
    int vaciados_ = 0;
    std::vector<std::string> avisos_;
    std::function<void(OpcionesApp&)> ajustar_;  // more options for one test
    // Declared last and so destroyed first, before the members its callbacks use.
    std::unique_ptr<App> app_;
};

}  // namespace koltra::prueba
