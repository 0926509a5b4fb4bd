#include "shell/icono.hpp"

#include <QColor>
#include <QFile>
#include <QImageReader>

namespace koltra {

namespace {

constexpr int LADO = 64;

// Both corners included.
void rellenar(QImage& imagen, int x0, int y0, int x1, int y1, QRgb color) {
    for (int y = y0; y <= y1; ++y) {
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
    rellenar(imagen, 22, 42, 42, 48, azul);
    rellenar(imagen, 22, 50, 38, 52, azul);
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
