#pragma once

#include <QString>

class QWidget;

namespace koltra {

// The window's message boxes, behind an interface so tests never block on a
// modal dialog.
class Dialogos {
public:
    virtual ~Dialogos() = default;
    virtual void aviso(QWidget* padre, const QString& titulo, const QString& texto) = 0;
    virtual void informacion(QWidget* padre, const QString& titulo, const QString& texto) = 0;
    // true for "yes".
    virtual bool pregunta(QWidget* padre, const QString& titulo, const QString& texto) = 0;
};

// Real modal boxes.
class DialogosQt : public Dialogos {
public:
    void aviso(QWidget* padre, const QString& titulo, const QString& texto) override;
    void informacion(QWidget* padre, const QString& titulo, const QString& texto) override;
    bool pregunta(QWidget* padre, const QString& titulo, const QString& texto) override;
};

}  // namespace koltra
