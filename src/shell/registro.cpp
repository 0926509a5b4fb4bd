#include "shell/registro.hpp"

#include <algorithm>
#include <cmath>

#include <QTextLayout>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace koltra {

QColor color_de_etiqueta(const std::string& tag) {
    if (tag == "ok") return QColor("#4ec9b0");
    if (tag == "error") return QColor("#f44747");
    if (tag == "warn") return QColor("#dcdcaa");
    if (tag == "info") return QColor("#9cdcfe");
    return QColor("#d4d4d4");
}

RegistroActividad::RegistroActividad(const QString& familia_mono, QWidget* padre)
    : QPlainTextEdit(padre) {
    setObjectName("registro");
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Text can be selected with the mouse for copying, but the view takes no
    // caret and no Tab stop: nothing in it is for typing.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    QFont fuente(familia_mono, 9);
    fuente.setStyleHint(QFont::Monospace);
    setFont(fuente);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Base, QColor("#1e1e1e"));
    paleta.setColor(QPalette::Text, QColor("#d4d4d4"));
    setPalette(paleta);
    setStyleSheet("QPlainTextEdit { background: #1e1e1e; color: #d4d4d4; border: none; }");
    // The padding is the viewport's margins (see resizeEvent): a document
    // margin would take a line's room at the bottom once the view scrolls.
    document()->setDocumentMargin(0);
    setMinimumHeight(alto_de_linea() * 9 + 1 + 2 * RELLENO);
}

void RegistroActividad::insertar(const QString& entrada, const std::string& tag) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat formato;
    formato.setForeground(color_de_etiqueta(tag));
    // The entry's own line feed is held back until the next entry comes.
    QString texto = entrada.endsWith(QLatin1Char('\n')) ? entrada.chopped(1) : entrada;
    if (!document()->isEmpty()) texto.prepend(QLatin1Char('\n'));
    cursor.insertText(texto, formato);

    if (lineas() >= LINEAS_MAXIMAS) {
        QTextCursor inicio(document());
        inicio.movePosition(QTextCursor::Start);
        inicio.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, LINEAS_RECORTADAS);
        inicio.removeSelectedText();
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

int RegistroActividad::lineas() const {
    // One block per line, the last entry's line feed held back.
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QString RegistroActividad::texto() const {
    return document()->isEmpty() ? QString() : toPlainText() + QLatin1Char('\n');
}

int RegistroActividad::alto_de_linea() const {
    // What the layout gives a one-line block of this font.
    QTextLayout muestra(QStringLiteral("Ag"), font());
    muestra.beginLayout();
    QTextLine linea = muestra.createLine();
    muestra.endLayout();
    return std::max(1, static_cast<int>(std::ceil(linea.height())));
}

void RegistroActividad::resizeEvent(QResizeEvent* evento) {
    // Qt scrolls so the last line ends at least one pixel above the
    // viewport's bottom; a viewport of whole lines plus that pixel shows
    // every line that fits and no blank strip after the newest one.
    const int total = height() - 2 * frameWidth();
    const int alto = alto_de_linea();
    const int lineas = std::max(1, (total - 2 * RELLENO - 1) / alto);
    const int abajo = std::max(0, total - RELLENO - (lineas * alto + 1));
    setViewportMargins(RELLENO, RELLENO, RELLENO, abajo);
    QPlainTextEdit::resizeEvent(evento);
}

CanalRegistro::CanalRegistro(QObject* contexto, Destino destino, Reloj reloj)
    : contexto_(contexto), destino_(std::move(destino)), reloj_(std::move(reloj)) {}

void CanalRegistro::publicar(const std::string& msg, const std::string& tag) {
    std::string texto = "[";
    texto.append(reloj_()).append("] ").append(msg).push_back('\n');
    const QString entrada = QString::fromStdString(texto);
    std::lock_guard<std::mutex> cierre(mutex_);
    if (copia_) copia_(msg);
    if (!contexto_) return;
    // Posting is thread-safe; the lock keeps the window alive while we post,
    // and Qt drops the event if the window goes before it runs.
    QMetaObject::invokeMethod(
        contexto_, [destino = destino_, entrada, tag] { destino(entrada, tag); },
        Qt::QueuedConnection);
}

void CanalRegistro::copiar_a(std::function<void(const std::string& msg)> copia) {
    std::lock_guard<std::mutex> cierre(mutex_);
    copia_ = std::move(copia);
}

void CanalRegistro::desconectar() {
    std::lock_guard<std::mutex> cierre(mutex_);
    contexto_ = nullptr;
}

}  // namespace koltra
