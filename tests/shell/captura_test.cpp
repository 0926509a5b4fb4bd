/*
 * Renders the window with a filled activity log to a PNG, then checks its fixed size and a few
 * pixels, and saves a strip with the three tray icons beside it. The log is emptied first so that
 * the wait for exactly five lines can succeed, and the window is grabbed only once it is exposed
 * and those lines have arrived. Both images go to the artifacts folder of the build, for a person
 * to look at.
 */
#include <QDir>
#include <QPainter>

#include "ayuda.hpp"
#include "shell/icono.hpp"

namespace koltra::prueba {
namespace {

TEST_F(VentanaTest, CapturaDeLaVentana) {
    App& app = crear(/*bandeja=*/false);
    vaciar_registro();
    campo("url")->setText(QString::fromStdString(url_cola()));
    app._log_append("▶ Agente iniciado", "ok");
    app._log_append("Factura #15 → 192.168.1.50:9100", "info");
    app._log_append("✓ Factura #15 impreso", "ok");
    app._log_append("  ⚠ Cajón: Connection refused", "warn");
    app._log_append("✗ Error #16: Connection refused", "error");
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    ASSERT_TRUE(esperar([&] { return registro()->lineas() == 5; }));

    const QImage imagen = app.grab().toImage();
    const QString carpeta = QStringLiteral(KOLTRA_BUILD_DIR "/artifacts");
    QDir().mkpath(carpeta);
    ASSERT_TRUE(imagen.save(carpeta + "/ventana.png"));
    // The tray's three states, large, for the eye.
    QImage iconos(3 * 128, 128, QImage::Format_ARGB32);
    iconos.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // save.
        QPainter p(&iconos);
        const Salud estados[] = {Salud::activo, Salud::detenido, Salud::problema};
        for (int i = 0; i < 3; ++i) {
            p.drawImage(QRect(i * 128, 0, 128, 128), icono_de_estado(icono_dibujado(), estados[i]));
        }
    }
    ASSERT_TRUE(iconos.save(carpeta + "/iconos_bandeja.png"));

    EXPECT_EQ(imagen.size(), QSize(520, 560));
    EXPECT_EQ(app.size(), QSize(520, 560));
    EXPECT_EQ(app.minimumSize(), app.maximumSize());  // not resizable
    const QColor azul("#1565C0");
    // Both edges, a point near the left and the middle, at rows 0 and 55: the blue band spans the
    // full width and ends before row 56.
    for (int x : {0, 5, 260, 519}) {
        EXPECT_EQ(imagen.pixelColor(x, 0), azul) << x;
        EXPECT_EQ(imagen.pixelColor(x, 55), azul) << x;
    }
    EXPECT_EQ(imagen.pixelColor(5, 56), QColor("#f0f4f8"));
    EXPECT_EQ(imagen.pixelColor(5, 540), QColor("#f0f4f8"));
    // The log's dark background somewhere in the lower half.
    const QWidget* vista = registro();
    // The grab is of the whole window, so the point has to be mapped from the log to window
    // coordinates.
    const QPoint centro = vista->mapTo(&app, vista->rect().bottomRight() - QPoint(10, 10));
    EXPECT_EQ(imagen.pixelColor(centro), QColor("#1e1e1e"));
}

}  // namespace
}  // namespace koltra::prueba
