/*
 * Paints the tray picture in memory and derives its stopped and trouble variants. The base comes
 * from the icon file or, failing that, from filled rectangles; the variant step then works on its
 * own copy, so one base can serve each state.
 */
#include "shell/icono.hpp"

#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace koltra {

namespace {

constexpr int LADO = 64;

// Both corners included.
void rellenar(QImage& imagen, int x0, int y0, int x1, int y1, QRgb color) {
    for (int y = y0; y <= y1; ++y) {
        // Writing pixels as QRgb needs a 32-bit image, and the corners must lie inside it, since
        // nothing here clips.
        QRgb* fila = reinterpret_cast<QRgb*>(imagen.scanLine(y));
        for (int x = x0; x <= x1; ++x) fila[x] = color;
    }
}

}  // namespace

QImage icono_dibujado() {
    QImage imagen(LADO, LADO, QImage::Format_ARGB32);
    imagen.fill(Qt::transparent);
    const QRgb azul = QColor("#1565C0").rgba();
    const QRgb blanco = QColor(Qt::white).rgba();
    rellenar(imagen, 0, 0, 63, 63, azul);
    rellenar(imagen, 12, 22, 52, 42, blanco);
    rellenar(imagen, 18, 10, 46, 24, blanco);
    rellenar(imagen, 18, 36, 46, 56, blanco);
    // Each rectangle overwrites what was painted before it, so the blue bars come last to show as
    // slots in the white sheet.
    rellenar(imagen, 22, 42, 42, 48, azul);
    rellenar(imagen, 22, 50, 38, 52, azul);
    return imagen;
}

QImage icono_de_estado(const QImage& base, Salud salud) {
    // The conversion gives the 32-bit layout the pixel loop needs, and writing to the result
    // leaves the caller's picture unchanged.
    QImage imagen = base.convertToFormat(QImage::Format_ARGB32);
    if (salud == Salud::detenido) {
        // Grey and paler, so it reads as "off" next to the other icons.
        for (int y = 0; y < imagen.height(); ++y) {
            QRgb* fila = reinterpret_cast<QRgb*>(imagen.scanLine(y));
            for (int x = 0; x < imagen.width(); ++x) {
                // Maps brightness 0-255 to 96-255: black gives 96 and white 96 + 159 = 255, so it
                // cannot overflow. Alpha is kept.
                const int gris = 96 + qGray(fila[x]) * 5 / 8;
                fila[x] = qRgba(gris, gris, gris, qAlpha(fila[x]));
            }
        }
    } else if (salud == Salud::problema) {
        QPainter p(&imagen);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal lado = imagen.width();
        // Sizes are fractions of the width: at 64 pixels the circle starts at 28.16 and is 34.56
        // wide, towards the bottom right corner.
        const QRectF marca(lado * 0.44, lado * 0.44, lado * 0.54, lado * 0.54);
        p.setPen(QPen(Qt::white, lado * 0.05));
        p.setBrush(QColor("#d32f2f"));
        p.drawEllipse(marca);
        // An exclamation mark inside.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const qreal ancho = lado * 0.08;
        const qreal cx = marca.center().x();
        p.drawRect(QRectF(cx - ancho / 2, marca.top() + marca.height() * 0.2, ancho, marca.height() * 0.38));
        p.drawRect(QRectF(cx - ancho / 2, marca.top() + marca.height() * 0.68, ancho, ancho));
    }
    return imagen;
}

QImage crear_icono(const std::filesystem::path& base_dir) {
    const std::filesystem::path ruta = base_dir / "koltra.ico";
    const std::u8string u8 = ruta.u8string();
    const QString nombre = QString::fromUtf8(reinterpret_cast<const char*>(u8.data()),
                                             static_cast<qsizetype>(u8.size()));
    if (QFile::exists(nombre)) {
        QImageReader lector(nombre, "ico");
        QImage leida = lector.read();
        if (!leida.isNull() && leida.width() > 0 && leida.height() > 0) {
            return leida.convertToFormat(QImage::Format_ARGB32)
                .scaled(LADO, LADO, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    return icono_dibujado();
}

}  // namespace koltra
