#include "shell/registro.hpp"

#include <ctime>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace koltra {

std::string hora_local() {
    const std::time_t ahora = std::time(nullptr);
    std::tm partes{};
#ifdef _WIN32
    localtime_s(&partes, &ahora);
#else
    localtime_r(&ahora, &partes);
#endif
    char texto[16];
    std::strftime(texto, sizeof texto, "%H:%M:%S", &partes);
    return texto;
}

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
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont fuente(familia_mono, 9);
    fuente.setStyleHint(QFont::Monospace);
    setFont(fuente);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Base, QColor("#1e1e1e"));
    paleta.setColor(QPalette::Text, QColor("#d4d4d4"));
    setPalette(paleta);
    setStyleSheet("QPlainTextEdit { background: #1e1e1e; color: #d4d4d4; border: none; }");
    // Nine lines of the log font, plus the document margins.
    const QFontMetrics medidas(fuente);
    setMinimumHeight(medidas.lineSpacing() * 9 + 2 * static_cast<int>(document()->documentMargin()));
}

void RegistroActividad::insertar(const QString& entrada, const std::string& tag) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat formato;
    formato.setForeground(color_de_etiqueta(tag));
    cursor.insertText(entrada, formato);

    if (lineas() >= LINEAS_MAXIMAS) {
        QTextCursor inicio(document());
        inicio.movePosition(QTextCursor::Start);
        inicio.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, LINEAS_RECORTADAS);
        inicio.removeSelectedText();
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

int RegistroActividad::lineas() const {
    // Every entry ends in a line feed, so the last block is always the empty
    // one after it.
    return document()->blockCount() - 1;
}

CanalRegistro::CanalRegistro(QObject* contexto, Destino destino, Reloj reloj)
    : contexto_(contexto), destino_(std::move(destino)), reloj_(std::move(reloj)) {}

void CanalRegistro::publicar(const std::string& msg, const std::string& tag) {
    std::string texto = "[";
    texto.append(reloj_()).append("] ").append(msg).push_back('\n');
    const QString entrada = QString::fromStdString(texto);
    std::lock_guard<std::mutex> cierre(mutex_);
    if (!contexto_) return;
    // Posting is thread-safe; the lock keeps the window alive while we post,
    // and Qt drops the event if the window goes before it runs.
    QMetaObject::invokeMethod(
        contexto_, [destino = destino_, entrada, tag] { destino(entrada, tag); },
        Qt::QueuedConnection);
}

void CanalRegistro::desconectar() {
    std::lock_guard<std::mutex> cierre(mutex_);
    contexto_ = nullptr;
}

}  // namespace koltra
