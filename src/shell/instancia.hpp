#pragma once

#include <memory>

#include <QLocalServer>
#include <QObject>
#include <QString>

#include "config/cerrojo.hpp"

namespace koltra {

// One running agent per settings folder: two would print every job twice.
// The first launch holds the folder's lock (the same one `koltra run` takes)
// and listens on a local socket; a later launch asks it to show its window
// and leaves.
class InstanciaUnica : public QObject {
    Q_OBJECT
public:
    // `carpeta` is the user's settings folder; it names the lock and the socket.
    explicit InstanciaUnica(const QString& carpeta, QObject* padre = nullptr);
    ~InstanciaUnica() override;

    // true when this is the only running agent (it now listens for requests).
    bool primera();
    // From a later launch: asks the running agent to show its window.
    bool pedir_mostrar(int espera_ms = 3000);

    QString nombre_servidor() const { return nombre_; }

signals:
    void mostrar_pedido();

private:
    QString nombre_;
    std::unique_ptr<CerrojoCarpeta> cerrojo_;
    std::unique_ptr<QLocalServer> servidor_;
};

}  // namespace koltra
