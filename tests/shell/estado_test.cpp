// The tray follows the service from its log lines; notifications are paced.
#include "shell/estado_servicio.hpp"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTranslator>
#include <QFile>
#include <QScrollBar>

#include "agent/registro_archivo.hpp"
#include "agent/resumen_fallos.hpp"
#include "ayuda.hpp"
#include "shell/icono.hpp"

namespace koltra::prueba {
namespace {

using namespace std::chrono_literals;

// Feeds log lines one after another to a single EstadoServicio and checks the state and the tray
// text after each.
TEST(EstadoServicio, LasLineasDelRegistroMuevenElEstado) {
    EstadoServicio e;
    // The same instant for every line: the state depends on what the lines say, not on when they
    // come.
    const auto t = std::chrono::steady_clock::time_point{};
    const char* const activo = "Koltra Impresión — Activo";
    const char* const impresora = "Koltra Impresión — Impresora 127.0.0.1:9100 no responde";
    const struct {
        const char* linea;  // nullptr: start; "": stop
        Salud salud;
        std::string flotante;
    } pasos[] = {
        {nullptr, Salud::activo, activo},
        {"▶ Agente iniciado", Salud::activo, activo},
        {"Pedido #7 → 127.0.0.1:9100", Salud::activo, activo},
        {"✗ Error #7: no se pudo conectar (conexión rechazada)", Salud::problema, impresora},
        {"  ⚠ Cajón: conexión rechazada", Salud::problema, impresora},
        {"✗ Error #99: id que nadie envió", Salud::problema, impresora},
        {"Red: no se pudo conectar con 10.0.0.1:80 (conexión rechazada)", Salud::problema,
         "Koltra Impresión — Sin conexión con el servidor"},
        {"  (se repite: 4 veces)", Salud::problema, "Koltra Impresión — Sin conexión con el servidor"},
        {"✓ Conexión con el servidor restablecida", Salud::problema, impresora},
        {"Pedido #8 → 10.0.0.9:9100", Salud::problema, impresora},
        {"✗ Error #8: tiempo agotado", Salud::problema, std::string(impresora) + " (y 1 más)"},
        {"Factura #9 → 127.0.0.1:9100", Salud::problema, std::string(impresora) + " (y 1 más)"},
        {"✓ Factura #9 impreso", Salud::problema, "Koltra Impresión — Impresora 10.0.0.9:9100 no responde"},
        {"Pedido #10 → 10.0.0.9:9100", Salud::problema, "Koltra Impresión — Impresora 10.0.0.9:9100 no responde"},
        {"✓ Pedido #10 impreso", Salud::activo, activo},
        {"⚠ Servidor: token inválido", Salud::problema, "Koltra Impresión — Servidor: token inválido"},
        {"Red: el servidor respondió HTTP 500 con una página, no con la cola", Salud::problema,
         "Koltra Impresión — El servidor no entrega la cola"},
        {"", Salud::detenido, "Koltra Impresión — Detenido"},
        {nullptr, Salud::activo, activo},  // a new start begins clean
    };
    // Server trouble outranks printer trouble in the text: the "Red:" line replaces the printer's
    // text, and when the connection is restored the failure of #7 shows again because it was kept
    // underneath. An error for an id with no job line before it, #99, changes nothing.
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.linea ? p.linea : "(inicio)");
        // Null has to be ruled out first, as the next branch reads the first character of the
        // line.
        if (p.linea == nullptr) {
            e.iniciado();
        } else if (*p.linea == '\0') {
            e.detenido();
        } else {
            e.linea(p.linea, t);
        }
        EXPECT_EQ(e.salud(), p.salud);
        EXPECT_EQ(e.texto_flotante(), p.flotante);
    }
}

// Two separate limits are checked here: a printer is reported once until it prints again, and two
// notices are at least 60 seconds apart.
TEST(EstadoServicio, NotificacionesUnaPorImpresoraYComoMuchoUnaPorMinuto) {
    EstadoServicio e;
    auto t = std::chrono::steady_clock::time_point{} + 1h;
    e.iniciado();
    // The error line names only the id, so the job line before it has to tell which printer that
    // id went to. The clock is captured by reference, so later calls use the time the test has
    // reached.
    const auto fallo = [&](const std::string& id, const std::string& impresora) {
        e.linea("Pedido #" + id + " → " + impresora, t);
        e.linea("✗ Error #" + id + ": conexión rechazada", t);
    };
    fallo("1", "127.0.0.1:9100");
    auto n = e.notificacion(t, true);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->titulo, "Koltra Impresión");
    EXPECT_EQ(n->texto, "No se pudo imprimir #1: la impresora 127.0.0.1:9100 no responde.");
    // The same printer again: nothing new to say.
    fallo("2", "127.0.0.1:9100");
    t += 2min;
    // Two minutes have passed, so the pace is not what keeps this quiet: the printer was already
    // reported with #1 and has printed nothing since.
    EXPECT_FALSE(e.notificacion(t, true));

    // Another printer within the minute waits for it.
    fallo("3", "10.0.0.9:9100");
    // More than a minute after the notice for #1, this one goes out at once, and the minute that
    // #4 has to wait starts here.
    EXPECT_TRUE(e.notificacion(t, true));
    fallo("4", "10.0.0.8:9100");
    // At 59 seconds the notice for #4 is held back, and at exactly 60 it goes out, so a notice
    // that has to wait is delayed and not lost.
    t += 59s;
    EXPECT_FALSE(e.notificacion(t, true));
    t += 1s;
    n = e.notificacion(t, true);
    ASSERT_TRUE(n);
    EXPECT_NE(n->texto.find("10.0.0.8:9100"), std::string::npos);

    // Once it prints, its next failure is news again.
    e.linea("Pedido #5 → 127.0.0.1:9100", t);
    e.linea("✓ Pedido #5 impreso", t);
    fallo("6", "127.0.0.1:9100");
    // The last notice, for #4, went out at the current t, so a full minute has to pass before
    // another can.
    t += 60s;
    n = e.notificacion(t, true);
    ASSERT_TRUE(n);
    // The id shows that this is the new failure and not the silenced one of #2.
    EXPECT_NE(n->texto.find("#6"), std::string::npos);
}

// A server problem is reported only after it has lasted 60 seconds, and then once until the server
// answers again.
TEST(EstadoServicio, ServidorCaidoMasDeUnMinutoUnaVezHastaQueResponda) {
    EstadoServicio e;
    auto t = std::chrono::steady_clock::time_point{} + 1h;
    e.iniciado();
    e.linea("Red: no se pudo conectar con 10.0.0.1:80 (conexión rechazada)", t);
    // The time counts from the failure line above: nothing at 59 seconds, the notice at 60.
    t += 59s;
    EXPECT_FALSE(e.notificacion(t, true));
    t += 1s;
    auto n = e.notificacion(t, true);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->texto, "Sin conexión con el servidor desde hace más de un minuto.");
    t += 10min;
    // A repeat line ten minutes later neither starts the problem anew nor earns a second notice.
    e.linea("  (se repite: 100 veces)", t);
    EXPECT_FALSE(e.notificacion(t, true));

    e.linea("✓ Conexión con el servidor restablecida", t);
    // The restored line has closed the first problem, so this warning opens another at the same t,
    // with its own text and its own minute.
    e.linea("⚠ Servidor: token inválido", t);
    EXPECT_FALSE(e.notificacion(t + 30s, true));
    // The previous notice is over ten minutes old by now, so only the age of the new problem holds
    // this one back: 30 seconds is too short, 61 is enough.
    n = e.notificacion(t + 61s, true);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->texto, "Servidor: token inválido desde hace más de un minuto.");
}

// The second argument says whether a notice may be shown. When it is false, the pending notice is
// used up and not kept for later.
TEST(EstadoServicio, ConLaVentanaALaVistaNoSeNotificaNadaYSeOlvida) {
    EstadoServicio e;
    auto t = std::chrono::steady_clock::time_point{} + 1h;
    e.fallo_de_arranque("el intervalo \"x\" no es un número entero");
    EXPECT_FALSE(e.notificacion(t, false));
    EXPECT_FALSE(e.notificacion(t, true));  // dropped: the log said it
    // The failure has to be reported again to give a notice. It goes out at the same t, so the
    // dropped one does not make it wait a minute.
    e.fallo_de_arranque("el intervalo \"x\" no es un número entero");
    const auto n = e.notificacion(t, true);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->texto, "El servicio no pudo iniciar: el intervalo \"x\" no es un número entero");
    EXPECT_EQ(e.salud(), Salud::detenido);
}

TEST(Icono, VariantesDelMismoPictograma) {
    const QImage base = icono_dibujado();
    // QImage compares contents, so the active icon has to be the base drawing pixel for pixel.
    EXPECT_EQ(icono_de_estado(base, Salud::activo), base);
    const QImage gris = icono_de_estado(base, Salud::detenido);
    // Equal red, green and blue at three sample points mean that no colour is left there.
    for (QPoint p : {QPoint(0, 0), QPoint(30, 30), QPoint(20, 45)}) {
        const QColor c = gris.pixelColor(p);
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.green(), c.blue());
    }
    EXPECT_LT(gris.pixelColor(0, 0).lightness(), gris.pixelColor(30, 30).lightness());  // still the printer
    const QImage problema = icono_de_estado(base, Salud::problema);
    EXPECT_EQ(problema.pixelColor(5, 5), base.pixelColor(5, 5));      // the printer is untouched
    EXPECT_EQ(problema.pixelColor(34, 46), QColor("#d32f2f"));  // the red mark, lower right
    EXPECT_EQ(problema.size(), base.size());
}

// The window with a tray, a clock and a notification sink the test holds.
class BandejaTest : public VentanaTest {
protected:
    // The window's options are changed through ajustar_, whose lambdas keep a pointer to this
    // fixture and so use its fields as they are at the time of the call.
    void SetUp() override {
        VentanaTest::SetUp();
        ajustar_ = [this](OpcionesApp& o) {
            // Reads ahora_ at each call, so a test moves the window's clock forward by adding to
            // the field, without real waiting.
            o.reloj_monotono = [this] { return ahora_; };
            o.notificar = [this](const QString& titulo, const QString& texto) {
                notificaciones_.push_back(titulo + ": " + texto);
            };
            o.abrir_archivo = [this](const std::filesystem::path& p) { abiertos_.push_back(p); };
            // Copied when ajustar_ runs, so a test that wants a log on disk has to fill registro_
            // before it calls crear().
            o.registro = registro_;
        };
    }
    std::chrono::steady_clock::time_point ahora_ = std::chrono::steady_clock::time_point{} + 1h;
    QStringList notificaciones_;
    std::vector<std::filesystem::path> abiertos_;
    // Null unless a test sets it, which leaves the other tests without a log on disk.
    std::shared_ptr<RegistroArchivo> registro_;
};

// Follows one run from start to stop with the window hidden, comparing tooltip, icon and
// notifications after each change.
TEST_F(BandejaTest, LaBandejaMuestraElProblemaYNotificaConLaVentanaOculta) {
    App& app = crear(/*bandeja=*/true);
    // With 3600 seconds between fetches, the lines appended by hand below are not mixed with those
    // of repeated fetches.
    llenar(url_cola(), "3600");
    ASSERT_TRUE(app._iniciar());
    QSystemTrayIcon* tray = app.bandeja();
    // Lines reach the log through the event loop, so the test waits for this one before it reads
    // the tray.
    ASSERT_TRUE(esperar([&] { return log_contiene(QStringLiteral("▶ Agente iniciado")); }));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Koltra Impresión — Activo"));
    EXPECT_FALSE(app.isVisible());

    app._log_append("Pedido #15 → 127.0.0.1:9100", "info");
    app._log_append("✗ Error #15: no se pudo conectar (conexión rechazada)", "error");
    ASSERT_TRUE(esperar([&] { return app.estado().salud() == Salud::problema; }));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Koltra Impresión — Impresora 127.0.0.1:9100 no responde"));
    // A QImage comparison also takes size and format into account, hence the 64 by 64 request,
    // which is the size of the drawing, and the conversion to ARGB32.
    EXPECT_EQ(tray->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
              icono_de_estado(icono_dibujado(), Salud::problema));
    ASSERT_EQ(notificaciones_.size(), 1);
    EXPECT_EQ(notificaciones_[0],
              QStringLiteral("Koltra Impresión: No se pudo imprimir #15: la impresora 127.0.0.1:9100 no responde."));

    // The server fails too; its notice waits for the minute, then for the pace.
    app._log_append("Red: no se pudo conectar con 10.0.0.1:80 (conexión rechazada)", "error");
    ASSERT_TRUE(esperar([&] { return tray->toolTip().endsWith(QStringLiteral("Sin conexión con el servidor")); }));
    // The server line arrived at the same ahora_ as the printer's notice, so both limits, the age
    // of the problem and the pace between notices, run out together at 60 seconds.
    ahora_ += 59s;
    // Called by hand because adding to ahora_ wakes nothing by itself.
    app.revisar_notificaciones_();
    EXPECT_EQ(notificaciones_.size(), 1);
    ahora_ += 1s;
    app.revisar_notificaciones_();
    ASSERT_EQ(notificaciones_.size(), 2);
    EXPECT_EQ(notificaciones_[1],
              QStringLiteral("Koltra Impresión: Sin conexión con el servidor desde hace más de un minuto."));

    // Clicking the notification opens the window.
    emit tray->messageClicked();
    ASSERT_TRUE(esperar([&] { return app.isVisible(); }));

    app._log_append(ResumenFallos::RESTABLECIDA, "ok");
    app._log_append("Pedido #16 → 127.0.0.1:9100", "info");
    app._log_append("✓ Pedido #16 impreso", "ok");
    ASSERT_TRUE(esperar([&] { return app.estado().salud() == Salud::activo; }));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Koltra Impresión — Activo"));
    EXPECT_EQ(tray->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32), icono_dibujado());

    app._detener();
    // Checked with no wait, unlike the changes above, so _detener() has to update the tray before
    // it returns.
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Koltra Impresión — Detenido"));
    EXPECT_EQ(tray->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
              icono_de_estado(icono_dibujado(), Salud::detenido));
}

TEST_F(BandejaTest, ElServicioQueNoArrancaSeNotificaYMuestraLaVentana) {
    // Written before crear() so that the new window reads it. The URL is valid, which leaves
    // "intervalo = x" as the one thing that stops the service from starting.
    escribir_archivo(u_.config_path,
                     "[SERVIDOR]\r\nurl = " + url_cola() + "\r\n[CONFIGURACION]\r\nintervalo = x\r\n");
    App& app = crear(/*bandeja=*/true);
    // The file has a URL and reads without trouble, so at first nothing asks for the window. The
    // automatic start then fails on the interval, which shows the window and turns this answer to
    // true.
    EXPECT_FALSE(app.mostrar_al_inicio());
    ASSERT_TRUE(esperar([&] { return app.isVisible(); }, 3000));
    EXPECT_TRUE(app.mostrar_al_inicio());
    EXPECT_FALSE(app.corriendo());
    ASSERT_EQ(notificaciones_.size(), 1);
    EXPECT_EQ(notificaciones_[0],
              QStringLiteral("Koltra Impresión: El servicio no pudo iniciar: el intervalo \"x\" no es un número entero"));
}

TEST_F(BandejaTest, ProblemasDeArranqueMuestranLaVentana) {
    // No URL: shown, with the reason in the log.
    App* app = &crear(/*bandeja=*/true);
    EXPECT_TRUE(app->mostrar_al_inicio());
    ASSERT_TRUE(esperar([&] { return log_contiene(QStringLiteral("⚠ Falta la URL del servidor")); }));

    // A file that did not read cleanly: shown, and it stays shown after the automatic start.
    app_.reset();
    // The byte 0xFF cannot occur in UTF-8, so the file does not read cleanly, yet the URL and the
    // interval remain usable and the service still starts.
    escribir_archivo(u_.config_path, "[SERVIDOR]\nurl = " + url_cola() + "\n\xFF\n[CONFIGURACION]\nintervalo = 3600\n");
    app = &crear(/*bandeja=*/true);
    EXPECT_TRUE(app->mostrar_al_inicio());
    app->show();
    ASSERT_TRUE(esperar([&] { return app->corriendo(); }, 3000));
    // Gives a mistaken hide time to happen; a check made at once could pass just before it.
    QTest::qWait(50);
    EXPECT_TRUE(app->isVisible());

    // A clean file with a URL: hidden after the automatic start, as always.
    app_.reset();
    escribir_archivo(u_.config_path, "[SERVIDOR]\nurl = " + url_cola() + "\n[CONFIGURACION]\nintervalo = 3600\n");
    app = &crear(/*bandeja=*/true);
    EXPECT_FALSE(app->mostrar_al_inicio());
    // The test itself shows the window, so its going away afterwards is the work of the automatic
    // start and not merely a window that was never shown.
    app->show();
    ASSERT_TRUE(esperar([&] { return app->corriendo(); }, 3000));
    ASSERT_TRUE(esperar([&] { return !app->isVisible(); }));
}

// Runs the agent against a failing server with the log also kept on disk, then reads the file
// back.
TEST_F(BandejaTest, RegistroEnDiscoSinElTokenYAbrirRegistro) {
    const std::string token = "s3cr3t-t0k3n-9876";
    registro_ = std::make_shared<RegistroArchivo>(ruta_registro(u_.appdata_dir), "");
    // The token is placed in the server's reply, in the query of the URL and in its own field, so
    // its leaking from any of the three would show in the file.
    servidor_.responder(RUTA_COLA, RespuestaGuion{500, "<html>token=" + token + "</html>", "text/html"});
    App& app = crear(/*bandeja=*/true);
    llenar(url_cola() + "?token=" + token, "3600");
    campo("token")->setText(QString::fromStdString(token));
    ASSERT_TRUE(app._iniciar());
    ASSERT_TRUE(esperar([&] { return log_contiene(QStringLiteral("Red: el servidor respondió HTTP 500")); }));
    // Stopping and waiting for the closing line comes before the file is read, so that the lines
    // of the whole run are in it.
    app._detener();
    ASSERT_TRUE(esperar([&] { return log_contiene(QStringLiteral("⏹ Agente detenido")); }));

    const std::string texto = leer_archivo(ruta_registro(u_.appdata_dir));
    EXPECT_NE(texto.find(" ▶ Agente iniciado\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find(" Red: el servidor respondió HTTP 500 con una página, no con la cola\n"),
              std::string::npos) << texto;
    EXPECT_NE(texto.find(" ⚠ Falta la URL del servidor"), std::string::npos) << texto;  // the window's own lines too
    EXPECT_EQ(texto.find(token), std::string::npos) << texto;

    QMenu* menu = app.bandeja()->contextMenu();
    // The entry is taken by position, the fourth action, and separators count as actions too.
    // Adding one before it means changing this index.
    menu->actions()[3]->trigger();
    ASSERT_EQ(abiertos_.size(), 1u);
    EXPECT_EQ(abiertos_[0], ruta_registro(u_.appdata_dir));
}

TEST_F(VentanaTest, CamposTokenVisibleYUrlDesdeElPrincipio) {
    // Setting the text of a QLineEdit leaves the cursor at the end, and an address this long would
    // then show only its tail. Position 0 keeps the server's name in view.
    const std::string larga = "http://servidor-de-la-tienda.ejemplo.com" + std::string(60, 'x') + RUTA_COLA;
    escribir_archivo(u_.config_path, "[SERVIDOR]\nurl = " + larga + "\ntoken = abc\n");
    App& app = crear();
    EXPECT_EQ(campo("url")->cursorPosition(), 0);
    EXPECT_EQ(campo("token")->echoMode(), QLineEdit::Password);
    auto* ver = app.findChild<QToolButton*>("ver_token");
    ASSERT_NE(ver, nullptr);
    EXPECT_EQ(ver->text(), "Mostrar");
    ver->click();
    EXPECT_EQ(campo("token")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(ver->text(), "Ocultar");
    ver->click();
    EXPECT_EQ(campo("token")->echoMode(), QLineEdit::Password);

    // Resetting fills the fields again, so the cursor has to be put back at the start there as
    // well.
    app._reset_config();
    EXPECT_EQ(campo("url")->cursorPosition(), 0);
    EXPECT_EQ(campo("token")->cursorPosition(), 0);
}

// Compares the save button with and without focus, then presses it from the keyboard.
TEST_F(VentanaTest, EnterPulsaElBotonConFocoYElFocoSeVe) {
    App& app = crear();
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    auto* guardar = app.findChild<QPushButton*>("boton_guardar");
    ASSERT_NE(guardar, nullptr);
    // Grabbed before the focus is set, as it serves as the plain picture for the comparison.
    const QImage sin_foco = guardar->grab().toImage();
    guardar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(esperar([&] { return guardar->hasFocus(); }));
    const QImage con_foco = guardar->grab().toImage();
    // Column 1 at half height lies at the button's left edge, away from its text: yellow there is
    // the focus mark, and the grey-blue is what shows without it.
    EXPECT_EQ(con_foco.pixelColor(1, con_foco.height() / 2), QColor("#FFD54F"));
    EXPECT_EQ(sin_foco.pixelColor(1, sin_foco.height() / 2), QColor("#546E7A"));

    // Outside a dialog, a QPushButton by default answers to Space but not to Return, so the key
    // needs handling of its own.
    QTest::keyClick(guardar, Qt::Key_Return);
    ASSERT_TRUE(esperar([&] { return !dialogos_->llamadas.empty(); }));
    EXPECT_EQ(dialogos_->llamadas[0].titulo, "Guardado");
}

TEST_F(VentanaTest, ElRegistroMuestraLineasEnterasYNoTomaElFoco) {
    App& app = crear();
    vaciar_registro();
    // Forty entries are more than the view can hold but fewer than the 200 at which the log is
    // trimmed, so the count stays at 40.
    for (int i = 1; i <= 40; ++i) app._log_append("entrada " + std::to_string(i));
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    ASSERT_TRUE(esperar([&] { return registro()->lineas() == 40; }));
    // Lets pending layout and scrolling finish before positions are measured.
    QCoreApplication::processEvents();
    RegistroActividad* r = registro();
    EXPECT_EQ(r->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(r->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    // The newest entry is the last whole line of the view, with no strip of
    // a further line below it.
    QTextCursor fin(r->document());
    fin.movePosition(QTextCursor::End);
    const QRect ultima = r->cursorRect(fin);
    // Every line that fits is used: the lines shown are all that the height holds.
    const int mostradas = r->lineas() - r->verticalScrollBar()->value();
    // Whole-number division drops the part of a line that does not fit. With lines of 15 pixels in
    // a view of 140, for example, 9 would be shown and 5 pixels left over, which is less than a
    // line, as the check on the gap below requires.
    EXPECT_EQ(mostradas, r->viewport()->height() / ultima.height());
    EXPECT_GE(mostradas, 9);
    EXPECT_LE(ultima.bottom(), r->viewport()->height());
    EXPECT_LT(r->viewport()->height() - ultima.bottom(), ultima.height());
    EXPECT_TRUE(r->document()->lastBlock().text().endsWith("entrada 40"));
}

}  // namespace
}  // namespace koltra::prueba

namespace koltra::prueba {
namespace {

TEST(TraduccionQt, LosBotonesDeQtEnEspanol) {
    // The copy the build puts beside the program, as the Windows package ships it.
    QTranslator traduccion;
    ASSERT_TRUE(cargar_traduccion_qt(traduccion, QStringLiteral(KOLTRA_BUILD_DIR "/src")));
    // QPlatformTheme is the context under which Qt keeps its standard button texts, and the
    // ampersand of the shortcut is part of the key.
    EXPECT_EQ(traduccion.translate("QPlatformTheme", "&Yes"), QStringLiteral("&Sí"));
    EXPECT_EQ(traduccion.translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    // The texts alone would not tell where the translation came from, so the file itself is looked
    // for beside the program.
    EXPECT_TRUE(QFile::exists(QStringLiteral(KOLTRA_BUILD_DIR "/src/translations/qtbase_es.qm")));
}

}  // namespace
}  // namespace koltra::prueba
