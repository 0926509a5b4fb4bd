// The desktop program: control window, activity log and tray icon.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QSystemTrayIcon>
#include <QTranslator>

#include "agent/registro_archivo.hpp"
#include "config/configuracion.hpp"
#include "platform/tcp.hpp"
#include "render/diagnostico.hpp"
#include "render/imagenes.hpp"
#include "render/logos.hpp"
#include "shell/app.hpp"
#include "shell/instancia.hpp"

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    // The window hides instead of closing; only "Salir" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts (message-box buttons) in Spanish, like the rest: the copy
    // shipped beside the program first, then the system's.
    QTranslator traduccion;
    if (koltra::cargar_traduccion_qt(traduccion, QCoreApplication::applicationDirPath())) {
        QCoreApplication::installTranslator(&traduccion);
    }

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
    // The log on disk, for installers; the image diagnostics go there too,
    // since the Windows program has no console.
    opciones.registro = std::make_shared<koltra::RegistroArchivo>(
        koltra::ruta_registro(opciones.ubicaciones.appdata_dir), opciones.token_por_defecto);
    const koltra::SalidaDiagnostico diagnosticos([registro = opciones.registro](std::string_view linea) {
        std::fwrite(linea.data(), 1, linea.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        registro->escribir(linea);
    });
    opciones.imagenes =
        std::make_shared<koltra::ImagenesDeRed>(koltra::TIEMPO_LIMITE_IMAGENES, diagnosticos);
    opciones.vaciar_cache = &koltra::vaciar_cache_logos;
    opciones.bandeja = QSystemTrayIcon::isSystemTrayAvailable();

    auto ventana = std::make_unique<koltra::App>(std::move(opciones));
    QObject::connect(ventana.get(), &koltra::App::terminado, &aplicacion, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instancia, &koltra::InstanciaUnica::mostrar_pedido, ventana.get(),
                     &koltra::App::_mostrar_ventana);
    // With a notification area the window starts hidden; without one it is
    // the only way in, so it is shown. Trouble at start shows it too.
    if (!ventana->opciones().bandeja || ventana->mostrar_al_inicio()) ventana->show();

    const int codigo = QApplication::exec();

    // Jobs in progress finish, report included. Only one still busy after
    // the wait makes the program leave without the destructors it needs.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (!ventana->esperar_servicio(limite) || !koltra::esperar_resoluciones(limite)) {
        std::fflush(nullptr);
        std::_Exit(codigo);
    }
    ventana.reset();
    return codigo;
}
