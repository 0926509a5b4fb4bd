/*
 * Puts each message on screen as a modal Qt box, so each call blocks until the user closes it, and
 * reduces a question to a bool.
 */
#include "shell/dialogos.hpp"

#include <QMessageBox>

namespace koltra {

void DialogosQt::aviso(QWidget* padre, const QString& titulo, const QString& texto) {
    QMessageBox::warning(padre, titulo, texto);
}

void DialogosQt::informacion(QWidget* padre, const QString& titulo, const QString& texto) {
    QMessageBox::information(padre, titulo, texto);
}

bool DialogosQt::pregunta(QWidget* padre, const QString& titulo, const QString& texto) {
    return QMessageBox::question(padre, titulo, texto, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace koltra
