/*
 * Drives the settings window as a user would, filling its fields and calling its start, stop, save
 * and reset handlers, and then checks what reaches the widgets, the log, the settings file, the
 * message boxes and the queue server. The agent works in the background and its log lines arrive
 * later, so those results are awaited with esperar, while button and status texts are checked
 * straight after the call. Several tests build a second window on the same folder to see what was
 * really stored.
 */
#include "shell/app.hpp"

#include <atomic>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "agent/agente.hpp"
#include "ayuda.hpp"
#include "support/impresora_falsa.hpp"

namespace koltra::prueba {
namespace {

// Samples the painted result near the corner, so it sees the colour on screen and not what a
// palette claims. Pixel (2, 2) has to be plain background, clear of text and border, for the
// answer to mean anything.
QColor fondo_de(QWidget* w) {
    const QImage imagen = w->grab().toImage();
    return imagen.pixelColor(2, 2);
}

// With no settings file the URL is empty and the interval is 3. These fallbacks differ from the
// values Reset fills in, which are the demo URL and 6.
TEST_F(VentanaTest, PrimerArranqueMuestraLosValoresDeRespaldo) {
    App& app = crear();
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Koltra — Agente de Impresión"));
    EXPECT_EQ(campo("url")->text(), "");
    EXPECT_EQ(campo("token")->text(), TOKEN_DEFECTO);
    EXPECT_EQ(campo("token")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(campo("empresa")->text(), "1");
    EXPECT_EQ(campo("intervalo")->text(), "3");
    EXPECT_EQ(campo("ancho_chars")->text(), "47");
    EXPECT_FALSE(cajon()->isChecked());
    EXPECT_FALSE(app.corriendo());
    EXPECT_EQ(boton()->text(), QStringLiteral("▶  INICIAR SERVICIO"));
    EXPECT_EQ(estado()->text(), QStringLiteral("⏹  Servicio detenido"));
    EXPECT_EQ(app.findChild<QLabel*>("sitio")->text(), KOLTRA_SITIO_WEB);
}

TEST_F(VentanaTest, ValoresDelArchivoYAvisosDeArranqueEnElRegistro) {
    escribir_archivo(u_.config_path,
                     "[SERVIDOR]\r\nurl = \r\ntoken = propio\r\n[CONFIGURACION]\r\nabrir_cajon = 1\r\n");
    // This has to be set before crear, which copies the notices into the window's options.
    avisos_ = {"⚠ No se pudo crear la carpeta"};
    crear();
    EXPECT_EQ(campo("token")->text(), "propio");
    EXPECT_TRUE(cajon()->isChecked());
    ASSERT_TRUE(esperar([&] { return log_contiene("No se pudo crear la carpeta"); }));
    EXPECT_EQ(color_de_linea("No se pudo crear"), QColor("#dcdcaa"));

    // The first window goes before the file is rewritten, so the next one starts from the new
    // content alone. The bad text is the third line, after the section header and the url line,
    // hence "línea 3" in the notice.
    app_.reset();
    escribir_archivo(u_.config_path, "[SERVIDOR]\nurl = x\nesto no es ini\n");
    crear();
    EXPECT_EQ(campo("url")->text(), "x");  // a broken file keeps its good lines
    ASSERT_TRUE(esperar([&] { return log_contiene("⚠ config.ini: línea 3 ignorada"); }));
    EXPECT_EQ(color_de_linea("config.ini: línea 3"), QColor("#dcdcaa"));
}

TEST_F(VentanaTest, IniciarSinUrlAvisaYNoGuarda) {
    App& app = crear();
    // Blanks count as an empty URL. The check comes before saving, which is why no settings file
    // may exist afterwards.
    campo("url")->setText("   ");
    app._iniciar();
    ASSERT_EQ(dialogos_->llamadas.size(), 1u);
    EXPECT_EQ(dialogos_->llamadas[0].tipo, "aviso");
    EXPECT_EQ(dialogos_->llamadas[0].titulo, "Falta URL");
    EXPECT_EQ(dialogos_->llamadas[0].texto, "Ingresa la URL del servidor.");
    EXPECT_FALSE(std::filesystem::exists(u_.config_path));
    EXPECT_FALSE(app.corriendo());
    EXPECT_EQ(app.agente(), nullptr);
}

TEST_F(VentanaTest, IniciarConAnchoFijoSoloParaDigitosPositivos) {
    // The second value is the fixed width expected in the log, with 0 meaning that no such line
    // may appear. "abc" and "0" both give 0, and "40" gives 40.
    const std::pair<const char*, int> casos[] = {{"abc", 0}, {"0", 0}, {"40", 40}};
    for (const auto& [texto, esperado] : casos) {
        SCOPED_TRACE(texto);
        // Drops the requests of the previous pass, so that front() below belongs to this one.
        servidor_.olvidar_peticiones();
        App& app = crear();
        llenar(url_cola());
        campo("token")->setText("  tok  ");
        campo("empresa")->setText(" 12 ");
        campo("ancho_chars")->setText(texto);
        app._iniciar();
        EXPECT_TRUE(app.corriendo());
        EXPECT_EQ(boton()->text(), QStringLiteral("⏹  DETENER SERVICIO"));
        EXPECT_EQ(estado()->text(), QStringLiteral("▶  Escuchando pedidos..."));
        ASSERT_TRUE(esperar([&] { return servidor_.cuantas(RUTA_COLA) >= 1; }));
        ASSERT_TRUE(esperar([&] { return log_contiene("▶ Agente iniciado"); }));
        // Gives a width line that follows the start message time to arrive; without the pause its
        // absence would prove little.
        QTest::qWait(20);
        EXPECT_EQ(log_contiene("  Ancho fijo: 40 chars"), esperado == 40);
        EXPECT_EQ(color_de_linea("Agente iniciado"), QColor("#4ec9b0"));
        const auto peticion = servidor_.peticiones().front();
        EXPECT_EQ(peticion.parametro("token"), "tok");
        EXPECT_EQ(peticion.parametro("empresa"), "12");
        EXPECT_EQ(peticion.parametro("accion"), "obtener");
        // The settings were saved, trimmed, before the start.
        const Ajustes guardados = ajustes_de(cargar_config(u_), "");
        EXPECT_EQ(guardados.token, "tok");
        // The width is stored as typed, so "abc" survives in the file even though the agent runs
        // without a fixed width.
        EXPECT_EQ(guardados.ancho_chars, texto);

        // Stop shows the stopped state at once; the agent ends by itself.
        app._toggle();
        EXPECT_FALSE(app.corriendo());
        EXPECT_EQ(boton()->text(), QStringLiteral("▶  INICIAR SERVICIO"));
        EXPECT_EQ(estado()->text(), QStringLiteral("⏹  Servicio detenido"));
        // The stop message is awaited because the agent may still be winding down after the window
        // already shows it as stopped.
        EXPECT_TRUE(esperar([&] { return log_contiene("⏹ Agente detenido"); }, 3000));
        app_.reset();
    }
}

// Start saves first and reads the interval afterwards, so "x" ends up in the file although no
// agent is created. The window stays in its stopped state and no message box opens.
TEST_F(VentanaTest, IntervaloNoEnteroGuardaPeroNoInicia) {
    App& app = crear();
    llenar(url_cola(), "x");
    app._iniciar();
    EXPECT_FALSE(app.corriendo());
    EXPECT_EQ(app.agente(), nullptr);
    EXPECT_EQ(boton()->text(), QStringLiteral("▶  INICIAR SERVICIO"));
    EXPECT_EQ(estado()->text(), QStringLiteral("⏹  Servicio detenido"));
    EXPECT_NE(leer_archivo(u_.config_path).find("intervalo = x\r\n"), std::string::npos);
    EXPECT_TRUE(dialogos_->llamadas.empty());

    // Signed integers are the agent's business, not the window's.
    llenar(url_cola(), "-5");
    app._iniciar();
    EXPECT_TRUE(app.corriendo());
}

// Saving while the service runs must swap the agent for one with the new values, whereas saving
// while stopped must leave the agent alone. The token sent with each request shows which settings
// are in use.
TEST_F(VentanaTest, GuardarMientrasCorreAplicaLaConfiguracionEnSeguida) {
    App& app = crear();
    llenar(url_cola(), "1");
    campo("token")->setText("uno");
    app._iniciar();
    const auto agente = app.agente();
    ASSERT_TRUE(esperar([&] { return servidor_.cuantas(RUTA_COLA) >= 1; }));

    campo("token")->setText("dos");
    cajon()->setChecked(true);
    app._guardar();
    ASSERT_EQ(dialogos_->llamadas.size(), 1u);
    EXPECT_EQ(dialogos_->llamadas[0].tipo, "informacion");
    EXPECT_EQ(dialogos_->llamadas[0].titulo, "Guardado");
    EXPECT_EQ(dialogos_->llamadas[0].texto,
              "Configuración guardada en:\n" + QString::fromStdString(u_.config_path.string()));
    const Ajustes guardados = ajustes_de(cargar_config(u_), "");
    EXPECT_EQ(guardados.token, "dos");
    EXPECT_EQ(guardados.abrir_cajon, "1");

    // The service was restarted with the new values.
    EXPECT_TRUE(app.corriendo());
    EXPECT_NE(app.agente(), agente);
    ASSERT_TRUE(esperar([&] { return log_contiene(QStringLiteral("↻ Configuración aplicada")); }));
    EXPECT_EQ(color_de_linea(QStringLiteral("↻ Configuración aplicada")), QColor("#9cdcfe"));
    // Forgets the requests made with the old token. Two more fetches are then awaited, and the
    // last one is checked, since it must come from the new agent.
    servidor_.olvidar_peticiones();
    ASSERT_TRUE(esperar([&] { return servidor_.cuantas(RUTA_COLA) >= 2; }));
    const auto peticiones = servidor_.peticiones();
    EXPECT_EQ(peticiones.back().parametro("token"), "dos");

    // Saved while stopped: nothing starts.
    app._detener();
    // Stopping does not clear agente(), so an unchanged result after the save shows that no new
    // agent was made.
    const auto detenido = app.agente();
    app._guardar();
    EXPECT_FALSE(app.corriendo());
    EXPECT_EQ(app.agente(), detenido);
}

TEST_F(VentanaTest, GuardarMientrasSeImprimeNoImprimeDosVeces) {
    // The server keeps returning the job until it has its report, as a real
    // queue does; the printer holds the first receipt while Save restarts
    // the service.
    ImpresoraFalsa impresora(OpcionesImpresora{ModoImpresora::retener});
    // Set by the queue handler and polled by the test. Once it is true the queue answers with an
    // empty list, and until then each fetch offers the same job again.
    std::atomic<bool> informado{false};
    // The job points at the fake printer on the loopback address, using the port that printer
    // reports.
    const std::string trabajo = R"([{"col_id": 7, "col_impresora_ip": "127.0.0.1", "col_puerto": )" +
                                std::to_string(impresora.puerto()) +
                                R"(, "col_contenido": "<html><body>Mesa 4</body></html>"}])";
    servidor_.responder(RUTA_COLA, [&](const PeticionRecibida& p) {
        if (p.parametro("accion") == "actualizar") {
            if (p.parametro("estado") == "impreso") informado = true;
            return RespuestaGuion{200, "ok", "text/plain"};
        }
        return RespuestaGuion{200, informado ? "[]" : trabajo, "application/json"};
    });
    App& app = crear();
    llenar(url_cola(), "1");
    campo("token")->setText("uno");
    app._iniciar();
    // The save must fall in the middle of a job, so the test first waits until the printer has
    // accepted the connection.
    ASSERT_TRUE(impresora.esperar_aceptadas(1));

    campo("token")->setText("dos");
    app._guardar();
    EXPECT_TRUE(app.corriendo());
    // The new service waits for the old one's job before it fetches.
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The log of requests covers the whole test, so a single fetch with the new token during the
    // 300 ms hold would fail here.
    for (const auto& p : servidor_.peticiones()) EXPECT_NE(p.parametro("token"), "dos");

    // Releasing the printer lets the old job finish and be reported; only then may the first fetch
    // with the token "dos" appear.
    impresora.soltar();
    ASSERT_TRUE(esperar([&] { return informado.load(); }, 10000));
    ASSERT_TRUE(esperar([&] {
        for (const auto& p : servidor_.peticiones()) {
            if (p.parametro("token") == "dos" && p.parametro("accion") == "obtener") return true;
        }
        return false;
    }, 10000));
    // A few more fetches of the new service: the job is not printed again.
    reloj.restart();
    while (reloj.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One connection stands for one printed receipt, so a second one would mean the job was
    // printed again by the new service.
    EXPECT_EQ(impresora.conexiones().size(), 1u);
    std::size_t impresos = 0;
    for (const auto& p : servidor_.peticiones()) {
        // The condition adds 1 for a report of a printed job and 0 for any other request.
        impresos += p.parametro("accion") == "actualizar" && p.parametro("estado") == "impreso";
    }
    EXPECT_EQ(impresos, 1u);
}

TEST_F(VentanaTest, GuardarQueFallaNoMuestraElAvisoYLoRegistra) {
    App& app = crear();
    // A plain file takes the place of the settings folder, so nothing can be created beneath that
    // path and the save has to fail.
    std::filesystem::remove_all(u_.appdata_dir);
    escribir_archivo(u_.appdata_dir, "un archivo donde debía haber una carpeta");
    app._guardar();
    EXPECT_TRUE(dialogos_->llamadas.empty());
    ASSERT_TRUE(esperar([&] { return log_contiene("Error guardando config: "); }));
    EXPECT_EQ(color_de_linea("Error guardando config"), QColor("#f44747"));

    // At Start the same failure means no agent and no change of state.
    llenar(url_cola());
    app._iniciar();
    EXPECT_FALSE(app.corriendo());
    EXPECT_EQ(app.agente(), nullptr);
}

// Reset has to undo everything at once: stop the agent, delete both the current and the old
// settings file, empty the cache and refill the fields. The fields are filled without writing a
// file, which the second window at the end confirms.
TEST_F(VentanaTest, ResetMientrasCorreDetieneElServicio) {
    App& app = crear();
    llenar(url_cola());
    cajon()->setChecked(true);
    app._iniciar();
    ASSERT_TRUE(app.corriendo());
    // Planted so that the test can tell whether the old file is deleted along with the current
    // one.
    escribir_archivo(u_.old_config, "[SERVIDOR]\r\nurl = http://viejo\r\n");

    app._reset_config();
    // The question comes first and the notice last, which is the order in which the recorder
    // stored them.
    ASSERT_EQ(dialogos_->llamadas.size(), 2u);
    EXPECT_EQ(dialogos_->llamadas[0].tipo, "pregunta");
    EXPECT_EQ(dialogos_->llamadas[0].titulo, "Reset configuración");
    EXPECT_EQ(dialogos_->llamadas[0].texto, "¿Resetear la configuración a los valores por defecto?");
    EXPECT_EQ(dialogos_->llamadas[1].tipo, "informacion");
    EXPECT_EQ(dialogos_->llamadas[1].titulo, "Reset");
    EXPECT_EQ(dialogos_->llamadas[1].texto,
              "Configuración borrada correctamente.\nIngresa los datos y pulsa Guardar.");
    EXPECT_EQ(campo("url")->text(), KOLTRA_URL_DEMO);
    EXPECT_EQ(campo("token")->text(), TOKEN_DEFECTO);
    EXPECT_EQ(campo("empresa")->text(), "1");
    EXPECT_EQ(campo("intervalo")->text(), "6");
    EXPECT_EQ(campo("ancho_chars")->text(), "47");
    EXPECT_FALSE(cajon()->isChecked());
    EXPECT_FALSE(std::filesystem::exists(u_.config_path));
    EXPECT_FALSE(std::filesystem::exists(u_.old_config));
    // Counts the calls of the cache callback that crear installs.
    EXPECT_EQ(vaciados_, 1);
    ASSERT_TRUE(esperar([&] { return log_contiene("Configuración reseteada. Ingresa los datos nuevamente."); }));
    EXPECT_EQ(color_de_linea("Configuración reseteada"), QColor("#dcdcaa"));
    EXPECT_FALSE(app.corriendo());
    EXPECT_EQ(boton()->text(), QStringLiteral("▶  INICIAR SERVICIO"));
    ASSERT_TRUE(esperar([&] { return log_contiene(QStringLiteral("⏹ Agente detenido")); }));

    // A restart without saving finds no file: the fallbacks, interval "3".
    app_.reset();
    crear();
    EXPECT_EQ(campo("intervalo")->text(), "3");
    EXPECT_EQ(campo("url")->text(), "");
}

TEST_F(VentanaTest, ResetRespondidoNoNoHaceNada) {
    App& app = crear();
    campo("url")->setText("http://mio");
    guardar_config(u_, "http://mio", "t", "1", "3");
    // The recorder answers yes unless told otherwise. With a no, the question is the sole call
    // recorded, and the field, the file and the cache stay as they were.
    dialogos_->respuesta = false;
    app._reset_config();
    EXPECT_EQ(dialogos_->llamadas.size(), 1u);
    EXPECT_EQ(campo("url")->text(), "http://mio");
    EXPECT_TRUE(std::filesystem::exists(u_.config_path));
    EXPECT_EQ(vaciados_, 0);
}

TEST_F(VentanaTest, ResetConFalloAlBorrarLoRegistraYSigue) {
    App& app = crear();
    // Turns the settings path into a directory with something in it, which a plain remove cannot
    // delete. It is made after the window, so loading at start-up is not affected.
    std::filesystem::create_directories(u_.config_path / "ocupado");
    app._reset_config();
    ASSERT_TRUE(esperar([&] { return log_contiene("Configuración reseteada"); }));
    EXPECT_TRUE(log_contiene("Error borrando config: "));
    EXPECT_EQ(color_de_linea("Error borrando config"), QColor("#f44747"));
    // The error comes first, then the rest of the reset.
    EXPECT_LT(texto_log().indexOf("Error borrando"), texto_log().indexOf("Configuración reseteada"));
    EXPECT_EQ(vaciados_, 1);
    EXPECT_EQ(dialogos_->llamadas.back().titulo, "Reset");
}

TEST_F(VentanaTest, InicioAutomaticoTras600msSoloConUrl) {
    guardar_config(u_, url_cola(), "t", "1", "60");
    // The clock starts before the window is built, so the measured time can only be longer than
    // the window's own delay.
    QElapsedTimer reloj;
    reloj.start();
    App& app = crear(/*bandeja=*/true);
    app.show();
    // Showing the window must not start the service at once, because the start waits for its
    // timer.
    EXPECT_FALSE(app.corriendo());
    ASSERT_TRUE(esperar([&] { return app.corriendo(); }, 3000));
    // The limit sits 10 ms below the nominal 600 to leave room for timer rounding.
    EXPECT_GE(reloj.elapsed(), 590);
    EXPECT_FALSE(app.isVisible());  // the automatic start hides the window again
    EXPECT_TRUE(esperar([&] { return servidor_.cuantas(RUTA_COLA) >= 1; }));

    app_.reset();
    std::filesystem::remove(u_.config_path);
    App& sin_url = crear(/*bandeja=*/false);
    sin_url.show();
    // Waits past the 600 ms delay, so a service that is still stopped means the start was skipped
    // and not merely pending.
    QTest::qWait(800);
    EXPECT_FALSE(sin_url.corriendo());
    EXPECT_TRUE(sin_url.isVisible());
}

// The same saved URL as in the test above, but without a tray the window must stay on screen once
// the service has started.
TEST_F(VentanaTest, SinBandejaElInicioAutomaticoDejaLaVentanaVisible) {
    guardar_config(u_, url_cola(), "t", "1", "60");
    App& app = crear(/*bandeja=*/false);
    app.show();
    ASSERT_TRUE(esperar([&] { return app.corriendo(); }, 3000));
    EXPECT_TRUE(app.isVisible());
}

TEST_F(VentanaTest, ColoresDeLosEstados) {
    App& app = crear();
    app.show();
    // The window must be on screen before its colours are sampled, so that styles and layout have
    // been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    EXPECT_EQ(fondo_de(estado()), QColor("#fce4ec"));
    EXPECT_EQ(fondo_de(boton()), QColor("#1565C0"));
    // The text colour is read from the palette because a pixel inside a letter may be blended with
    // the background.
    EXPECT_EQ(estado()->palette().color(QPalette::WindowText), QColor("#b71c1c"));
    EXPECT_EQ(fondo_de(app.findChild<QPushButton*>("boton_guardar")), QColor("#546E7A"));
    EXPECT_EQ(fondo_de(app.findChild<QPushButton*>("boton_reset")), QColor("#bf360c"));
    EXPECT_EQ(boton()->cursor().shape(), Qt::PointingHandCursor);

    llenar(url_cola());
    app._iniciar();
    EXPECT_EQ(fondo_de(estado()), QColor("#e8f5e9"));
    EXPECT_EQ(fondo_de(boton()), QColor("#c62828"));
    EXPECT_EQ(estado()->palette().color(QPalette::WindowText), QColor("#2e7d32"));
    app._detener();
    EXPECT_EQ(fondo_de(estado()), QColor("#fce4ec"));
    EXPECT_EQ(fondo_de(boton()), QColor("#1565C0"));
}

TEST_F(VentanaTest, CerrarSinBandejaTerminaComoSalir) {
    App& app = crear(/*bandeja=*/false);
    // The spy's wait() counts emissions that arrive after it is called. The signal must therefore
    // come from the event loop, as one emitted inside close() would already be over and the wait
    // would time out.
    QSignalSpy terminado(&app, &App::terminado);
    llenar(url_cola());
    app._iniciar();
    app.show();
    app.close();
    ASSERT_TRUE(terminado.wait(2000));
    EXPECT_FALSE(app.corriendo());
    EXPECT_FALSE(app.isVisible());
}

TEST_F(VentanaTest, VentanaDestruidaConUnTrabajoEnCursoNoRompeNada) {
    ImpresoraFalsa impresora(OpcionesImpresora{ModoImpresora::retener});
    std::atomic<int> consultas{0};
    const std::string trabajo = R"([{"col_id": 7, "col_impresora_ip": "127.0.0.1", "col_puerto": )" +
                                std::to_string(impresora.puerto()) +
                                R"(, "col_contenido": "<html><body>Mesa 4</body></html>"}])";
    servidor_.responder(RUTA_COLA, [&](const PeticionRecibida& p) {
        // The counter moves on fetches alone, since && stops at the first false operand. The first
        // fetch gets the job, and later fetches and reports get an empty list.
        if (p.parametro("accion") == "obtener" && consultas++ == 0) {
            return RespuestaGuion{200, trabajo, "application/json"};
        }
        return RespuestaGuion{200, "[]", "application/json"};
    });
    App& app = crear();
    llenar(url_cola());
    app._iniciar();
    ASSERT_TRUE(impresora.esperar_aceptadas(1));
    // Seeing the job number in the log shows that the worker was already reporting to this window
    // before it is destroyed.
    ASSERT_TRUE(esperar([&] { return log_contiene("#7"); }));

    // The window goes while the worker still holds the printer; the worker
    // then finishes, logs into the void and reports.
    app_.reset();
    impresora.soltar();
    // Judges the first report it finds, so a job reported with another state makes the wait fail.
    const auto reportado = [&] {
        for (const auto& p : servidor_.peticiones()) {
            if (p.parametro("accion") == "actualizar") return p.parametro("estado") == "impreso";
        }
        return false;
    };
    EXPECT_TRUE(esperar(reportado, 10000));
    // Delivers events still queued after the window has gone, so that a stale one would do its
    // harm inside this test.
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace koltra::prueba
