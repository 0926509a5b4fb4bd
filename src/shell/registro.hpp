#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QPlainTextEdit>
#include <QObject>

#include "platform/hora.hpp"

namespace koltra {

// Local time of day as "%H:%M:%S".
using Reloj = std::function<std::string()>;

// Text colour of a log tag ("ok", "info", "warn", "error"); unknown tags get
// the view's default colour.
QColor color_de_etiqueta(const std::string& tag);

// The activity log view: dark, read-only, no scroll bar, kept at its newest
// line and trimmed so it never holds 200 lines.
class RegistroActividad : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int LINEAS_MAXIMAS = 200;
    static constexpr int LINEAS_RECORTADAS = 49;
    static constexpr int RELLENO = 4;  // around the text, inside the dark area

    explicit RegistroActividad(const QString& familia_mono, QWidget* padre = nullptr);

    // Appends one entry (text ending in a line feed) in its tag's colour.
    // Window thread only.
    void insertar(const QString& entrada, const std::string& tag);
    // Line feeds in the view.
    int lineas() const;
    // The entries as logged, each with its line feed.
    QString texto() const;

protected:
    void resizeEvent(QResizeEvent* evento) override;

private:
    // The newest line sits on the view's last whole line: the document holds
    // no empty block after the last entry, and the strip below the last
    // whole line is left out of the viewport.
    int alto_de_linea() const;
};

// Carries log entries from any thread to the view's thread. Workers hold it
// through the agent's callback, so it outlives the window: once the window
// is gone, entries are dropped instead of reaching a destroyed object.
class CanalRegistro {
public:
    using Destino = std::function<void(const QString& entrada, const std::string& tag)>;

    CanalRegistro(QObject* contexto, Destino destino, Reloj reloj);

    // Time-stamps the entry now and posts it to the context's thread.
    void publicar(const std::string& msg, const std::string& tag);
    // Also hands every message, as it is published, to `copia` (the log
    // file). Set before anything is published.
    void copiar_a(std::function<void(const std::string& msg)> copia);
    // Called by the window as it is destroyed.
    void desconectar();

private:
    std::mutex mutex_;
    QObject* contexto_;  // cleared by desconectar() before the window goes
    Destino destino_;
    Reloj reloj_;
    std::function<void(const std::string& msg)> copia_;
};

}  // namespace koltra
