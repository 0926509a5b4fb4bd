#include "shell/instancia.hpp"

#include <algorithm>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace koltra {

namespace {

constexpr char PEDIDO_MOSTRAR[] = "mostrar\n";

}  // namespace

InstanciaUnica::InstanciaUnica(const QString& carpeta, QObject* padre) : QObject(padre) {
    const QString absoluta = QDir(carpeta).absolutePath();
    // Short, per-user and valid both as a socket file name and a pipe name.
    const QByteArray huella =
        QCryptographicHash::hash(absoluta.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    nombre_ = QStringLiteral("koltra-agente-") + QString::fromLatin1(huella);
    const std::u16string ruta = absoluta.toStdU16String();
    cerrojo_ = std::make_unique<CerrojoCarpeta>(std::filesystem::path(ruta));
}

InstanciaUnica::~InstanciaUnica() = default;

bool InstanciaUnica::primera() {
    if (cerrojo_->tomar() == CerrojoCarpeta::Resultado::ocupado) return false;
    // Without a usable lock (folder not writable) we cannot tell; run anyway.
    servidor_ = std::make_unique<QLocalServer>();
    servidor_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed run would block listen().
    QLocalServer::removeServer(nombre_);
    servidor_->listen(nombre_);
    connect(servidor_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* cliente = servidor_->nextPendingConnection()) {
            connect(cliente, &QLocalSocket::disconnected, cliente, &QObject::deleteLater);
            connect(cliente, &QLocalSocket::readyRead, this, [this, cliente] {
                while (cliente->canReadLine()) {
                    if (cliente->readLine() == PEDIDO_MOSTRAR) emit mostrar_pedido();
                }
            });
        }
    });
    return true;
}

bool InstanciaUnica::pedir_mostrar(int espera_ms) {
    // The running agent may still be starting up: keep trying for a moment.
    const QDeadlineTimer limite(espera_ms);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(nombre_);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, limite.remainingTime())))) {
            socket.write(PEDIDO_MOSTRAR);
            const bool enviado = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
            return enviado;
        }
        if (limite.hasExpired()) return false;
        QThread::msleep(50);
    }
}

}  // namespace koltra
