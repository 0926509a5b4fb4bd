/*
 * Covers the window's life around the tray: the icon image, the tray menu, closing versus
 * quitting, and the rule of one running agent per settings folder. With a tray, closing hides the
 * window and the service goes on, while the Salir action stops the service and then emits
 * terminado. The instance tests first use InstanciaUnica objects inside this process, and the last
 * one launches the built program twice.
 */
#include <QBuffer>
#include <QImageWriter>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include "ayuda.hpp"
#include "shell/icono.hpp"
#include "shell/instancia.hpp"

namespace koltra::prueba {
namespace {

TEST(Icono, DibujadoEsElCuadroAzulConLaImpresora) {
    const QImage i = icono_dibujado();
    ASSERT_EQ(i.size(), QSize(64, 64));
    EXPECT_TRUE(i.hasAlphaChannel());
    const QColor azul("#1565C0");
    const QColor blanco(Qt::white);
    // Neighbouring points on both sides of an edge fix its exact place. For example, (11, 30) is
    // blue and (12, 22) white, so the body starts at x = 12; (52, 42) is white and (53, 30) blue,
    // so it ends at 52.
    const struct {
        int x, y;
        QColor color;
    } puntos[] = {
        {0, 0, azul},     {63, 63, azul},   {11, 30, azul},   {12, 22, blanco}, {52, 42, blanco},
        {53, 30, azul},   {18, 10, blanco}, {46, 10, blanco}, {17, 10, azul},   {32, 9, azul},
        {22, 42, azul},   {42, 48, azul},   {43, 45, blanco}, {30, 49, blanco}, {22, 50, azul},
        {38, 52, azul},   {39, 51, blanco}, {46, 56, blanco}, {32, 57, azul},
    };
    for (const auto& p : puntos) EXPECT_EQ(i.pixelColor(p.x, p.y), p.color) << p.x << "," << p.y;
}

// Goes through a missing file, an unreadable one and a valid one. The first two must give the
// drawn icon, pixel for pixel.
TEST_F(VentanaTest, IconoDesdeArchivoOElDibujado) {
    EXPECT_EQ(crear_icono(u_.base_dir), icono_dibujado());

    escribir_archivo(u_.base_dir / "koltra.ico", "esto no es un icono");
    EXPECT_EQ(crear_icono(u_.base_dir), icono_dibujado());

    // The source is 16 by 16 in a single colour, so the 64 by 64 result shows that the file was
    // used and scaled up.
    QImage rojo(16, 16, QImage::Format_ARGB32);
    rojo.fill(QColor("#ff0000"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "ico").write(rojo));
    escribir_archivo(u_.base_dir / "koltra.ico", bytes.toStdString());
    const QImage i = crear_icono(u_.base_dir);
    EXPECT_EQ(i.size(), QSize(64, 64));
    EXPECT_EQ(i.pixelColor(32, 32), QColor("#ff0000"));
}

TEST_F(VentanaTest, MenuDeLaBandeja) {
    App& app = crear(/*bandeja=*/true);
    QSystemTrayIcon* tray = app.bandeja();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Koltra Impresión — Detenido"));
    QMenu* menu = tray->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> acciones = menu->actions();
    ASSERT_EQ(acciones.size(), 6);
    EXPECT_EQ(acciones[0]->text(), QStringLiteral("🖨 Koltra — Agente"));
    EXPECT_FALSE(acciones[0]->isEnabled());
    EXPECT_TRUE(acciones[1]->isSeparator());
    EXPECT_EQ(acciones[2]->text(), QStringLiteral("Abrir configuración"));
    EXPECT_EQ(menu->defaultAction(), acciones[2]);
    EXPECT_EQ(acciones[3]->text(), QStringLiteral("Abrir registro"));
    EXPECT_TRUE(acciones[4]->isSeparator());
    EXPECT_EQ(acciones[5]->text(), "Salir");
    // Images in different formats do not compare equal, so the pixmap is converted to ARGB32
    // first. The tray icon carries the stopped state, while the window icon below stays plain.
    EXPECT_EQ(tray->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
              icono_de_estado(icono_dibujado(), Salud::detenido));
    EXPECT_EQ(app.windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
              icono_dibujado());

    EXPECT_FALSE(app.isVisible());
    // The window is awaited and not expected at once, which allows the action to show it through
    // the event loop.
    acciones[2]->trigger();
    ASSERT_TRUE(esperar([&] { return app.isVisible(); }));

    // Activating the icon does what "Abrir configuración" does.
    app.hide();
    // Emitting the signal stands in for a click, which a test cannot make on a real tray.
    emit tray->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(esperar([&] { return app.isVisible(); }));
}

TEST_F(VentanaTest, CerrarOcultaYElServicioSigue) {
    App& app = crear(/*bandeja=*/true);
    QSignalSpy terminado(&app, &App::terminado);
    llenar(url_cola());
    app._iniciar();
    app.show();
    app.close();
    // Leaves time for a wrongly emitted terminado to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_FALSE(app.isVisible());
    EXPECT_TRUE(app.corriendo());
    EXPECT_EQ(terminado.count(), 0);
    EXPECT_NE(app.bandeja(), nullptr);

    // Hidden, it gave back its native window; showing it again builds a new one.
    app._mostrar_ventana();
    ASSERT_TRUE(esperar([&] { return app.isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    // The rebuilt window must come back at its full size.
    EXPECT_EQ(app.grab().size(), QSize(520, 560));
    app.close();
    ASSERT_TRUE(esperar([&] { return !app.isVisible(); }));
    EXPECT_TRUE(app.corriendo());
}

TEST_F(VentanaTest, SalirDetieneElServicioAntesDeTerminar) {
    App& app = crear(/*bandeja=*/true);
    QSignalSpy terminado(&app, &App::terminado);
    llenar(url_cola());
    app._iniciar();
    ASSERT_TRUE(app.corriendo());
    // Salir is the last entry of the menu, so back() finds it. The signal has to arrive during the
    // wait that follows, not inside trigger().
    app.bandeja()->contextMenu()->actions().back()->trigger();
    ASSERT_TRUE(terminado.wait(2000));
    EXPECT_FALSE(app.corriendo());
    EXPECT_EQ(boton()->text(), QStringLiteral("▶  INICIAR SERVICIO"));
    EXPECT_FALSE(app.bandeja()->isVisible());
    EXPECT_TRUE(esperar([&] { return log_contiene("⏹ Agente detenido"); }, 3000));
}

// The settings folder is the key: a second object on the same folder is refused but can ask the
// first to show itself, while another folder has a first instance of its own.
TEST_F(VentanaTest, UnaSolaInstanciaPorUsuario) {
    const QString carpeta = QString::fromStdString(u_.appdata_dir.string());
    auto primera = std::make_unique<InstanciaUnica>(carpeta);
    ASSERT_TRUE(primera->primera());
    QSignalSpy mostrar(primera.get(), &InstanciaUnica::mostrar_pedido);

    InstanciaUnica segunda(carpeta);
    EXPECT_FALSE(segunda.primera());
    EXPECT_TRUE(segunda.pedir_mostrar());
    ASSERT_TRUE(mostrar.wait(2000));
    EXPECT_EQ(mostrar.count(), 1);

    // Another user's folder is another agent.
    InstanciaUnica otra(QString::fromStdString((raiz_ / "otro").string()));
    std::filesystem::create_directories(raiz_ / "otro");
    EXPECT_TRUE(otra.primera());

    // Once the first one is gone, the next launch takes over.
    primera.reset();
    InstanciaUnica tercera(carpeta);
    EXPECT_TRUE(tercera.primera());
    InstanciaUnica sola(QString::fromStdString((raiz_ / "nadie").string()));
    // Nobody listens on this folder, so the request has to give up and return false.
    EXPECT_FALSE(sola.pedir_mostrar(200));
}

TEST_F(VentanaTest, SegundoArranqueDelProgramaMuestraElPrimeroYSale) {
#if defined(_WIN32)
    const QString programa = QStringLiteral(KOLTRA_BUILD_DIR "/src/koltra-agente.exe");
#else
    const QString programa = QStringLiteral(KOLTRA_BUILD_DIR "/src/koltra-agente");
#endif
    if (!QFile::exists(programa)) GTEST_SKIP() << "koltra-agente not built";
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    // Uses the same APPDATA value as the fixture, so the program's settings folder is the one in
    // u_.
    entorno.insert("APPDATA", QString::fromStdString((raiz_ / "usuario").string()));
    // Lets the program run on a machine without a display.
    entorno.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess primero;
    primero.setProcessEnvironment(entorno);
    primero.start(programa, {});
    ASSERT_TRUE(primero.waitForStarted(5000));
    // The first one listens once its lock is taken.
    InstanciaUnica sonda(QString::fromStdString(u_.appdata_dir.string()));
    ASSERT_TRUE(esperar([&] { return std::filesystem::exists(u_.appdata_dir / "koltra-agente.lock"); }));

    QProcess segundo;
    segundo.setProcessEnvironment(entorno);
    segundo.start(programa, {});
    // The second launch must end by itself with code 0, and the first must still be running
    // afterwards.
    ASSERT_TRUE(segundo.waitForFinished(10000));
    EXPECT_EQ(segundo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(segundo.exitCode(), 0);
    EXPECT_EQ(primero.state(), QProcess::Running);
    EXPECT_FALSE(sonda.primera());

    primero.terminate();
    // terminate() is a request that a process may ignore, so one still alive after three seconds
    // is killed and no program outlasts the test's folder.
    if (!primero.waitForFinished(3000)) {
        primero.kill();
        primero.waitForFinished(3000);
    }
}

}  // namespace
}  // namespace koltra::prueba
