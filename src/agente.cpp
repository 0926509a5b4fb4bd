// The desktop program: control window, activity log and tray icon.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QSystemTrayIcon>

#include "config/configuracion.hpp"
#include "render/logos.hpp"
#include "shell/app.hpp"
#include "shell/instancia.hpp"

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    // The window hides instead of closing; only "Salir" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    koltra::OpcionesApp opciones;
    opciones.ubicaciones = koltra::calcular_ubicaciones(koltra::carpeta_del_ejecutable());
    if (std::string aviso = koltra::preparar_ubicaciones(opciones.ubicaciones); !aviso.empty()) {
        opciones.avisos.push_back(std::move(aviso));
    }

    const std::u8string carpeta = opciones.ubicaciones.appdata_dir.u8string();
    koltra::InstanciaUnica instancia(QString::fromUtf8(reinterpret_cast<const char*>(carpeta.data()),
                                                       static_cast<qsizetype>(carpeta.size())));
    if (!instancia.primera()) {
        // Another agent already runs for this user: bring its window up.
        instancia.pedir_mostrar();
        return 0;
    }

    opciones.token_por_defecto = koltra::leer_token_por_defecto(opciones.ubicaciones.base_dir);
    opciones.vaciar_cache = &koltra::vaciar_cache_logos;
    opciones.bandeja = QSystemTrayIcon::isSystemTrayAvailable();

    auto ventana = std::make_unique<koltra::App>(std::move(opciones));
    QObject::connect(ventana.get(), &koltra::App::terminado, &aplicacion, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instancia, &koltra::InstanciaUnica::mostrar_pedido, ventana.get(),
                     &koltra::App::_mostrar_ventana);
    // With a notification area the window starts hidden; without one it is
    // the only way in, so it is shown.
    if (!ventana->opciones().bandeja) ventana->show();

    const int codigo = QApplication::exec();
    ventana.reset();

    // Workers may still be mid-job and use process-wide state (the logo
    // cache, the log channel); ending here skips the destructors they need.
    std::fflush(nullptr);
#if defined(_WIN32)
    std::_Exit(codigo);  // mingw has no quick_exit
#else
    std::quick_exit(codigo);
#endif
}
