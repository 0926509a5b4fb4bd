/*
 * Tests the activity log in the window and the channel that carries lines to it. A line gets its
 * time when it is published, is posted to the window's thread and is inserted there once events
 * run, so the tests append first and then wait for the line count before they read the text. The
 * window's clock stands at 09:05:03, which lets whole lines be compared.
 */
#include "shell/registro.hpp"

#include <atomic>
#include <thread>

#include <QScrollBar>

#include "ayuda.hpp"

namespace koltra::prueba {
namespace {

TEST_F(VentanaTest, EntradaConHoraYColorDeSuEtiqueta) {
    App& app = crear();
    vaciar_registro();
    const std::pair<const char*, const char*> etiquetas[] = {
        {"ok", "#4ec9b0"}, {"error", "#f44747"}, {"warn", "#dcdcaa"}, {"info", "#9cdcfe"}};
    for (const auto& [tag, color] : etiquetas) app._log_append(std::string("mensaje ") + tag, tag);
    app._log_append("sin etiqueta");
    app._log_append("▶ Agente iniciado", "ok");
    ASSERT_TRUE(esperar([&] { return registro()->lineas() == 6; }));
    // The text ends in a line feed, so the split leaves an empty piece at the end; indexes 0 to 5
    // are the six entries.
    const QStringList lineas = texto_log().split('\n');
    EXPECT_EQ(lineas[0], "[09:05:03] mensaje ok");
    EXPECT_EQ(lineas[5], QStringLiteral("[09:05:03] ▶ Agente iniciado"));
    for (const auto& [tag, color] : etiquetas) {
        EXPECT_EQ(color_de_linea(QString("mensaje ") + tag), QColor(color)) << tag;
    }
    EXPECT_EQ(color_de_linea("sin etiqueta"), QColor("#9cdcfe"));  // "info" by default
    EXPECT_EQ(color_de_linea("Agente iniciado"), QColor("#4ec9b0"));
}

TEST_F(VentanaTest, VistaDelRegistro) {
    crear();
    RegistroActividad* r = registro();
    EXPECT_TRUE(r->isReadOnly());
    EXPECT_EQ(r->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(r->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(r->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(r->font().pointSize(), 9);
    EXPECT_EQ(r->font().family(), familia_monoespaciada());
    EXPECT_EQ(r->palette().color(QPalette::Base), QColor("#1e1e1e"));
}

// Reaching 200 lines cuts the log from the top down to 151, and both cuts below are checked by
// their first and last lines.
TEST_F(VentanaTest, RecorteA151LineasAlLlegarA200) {
    App& app = crear();
    vaciar_registro();
    for (int i = 1; i <= 199; ++i) app._log_append("entrada " + std::to_string(i));
    ASSERT_TRUE(esperar([&] { return registro()->lineas() == 199; }));
    EXPECT_TRUE(texto_log().startsWith("[09:05:03] entrada 1\n"));

    // The 200th line sets off the cut. Entries 50 to 200 remain, which is 200 - 50 + 1 = 151
    // lines.
    app._log_append("entrada 200");
    ASSERT_TRUE(esperar([&] { return registro()->lineas() == 151; }));
    EXPECT_TRUE(texto_log().startsWith("[09:05:03] entrada 50\n"));
    EXPECT_TRUE(texto_log().endsWith("[09:05:03] entrada 200\n"));
    // Kept scrolled to the newest line.
    EXPECT_EQ(registro()->verticalScrollBar()->value(), registro()->verticalScrollBar()->maximum());

    // A line feed inside a message counts as a line of its own.
    for (int i = 201; i <= 247; ++i) app._log_append("entrada " + std::to_string(i));
    app._log_append("dos\nlíneas");
    // Waits for the text because the count is no help here: it is 151 both before the new entries
    // arrive and after the cut.
    ASSERT_TRUE(esperar([&] { return log_contiene(QStringLiteral("líneas")); }));
    EXPECT_EQ(registro()->lineas(), 151);
    EXPECT_TRUE(texto_log().endsWith("[09:05:03] dos\nlíneas\n"));
    EXPECT_TRUE(texto_log().startsWith("[09:05:03] entrada 99\n"));
}

TEST_F(VentanaTest, EntradasDeOtroHiloLasMuestraLaVentana) {
    App& app = crear();
    vaciar_registro();
    std::thread trabajador([&] {
        for (int i = 0; i < 50; ++i) app._log_append("hilo " + std::to_string(i), "ok");
    });
    // All 50 lines have been posted once the thread is joined, but no events have run here since,
    // so the view has to be empty still.
    trabajador.join();
    // Posted, not inserted: the view only changes on the window's thread.
    EXPECT_EQ(registro()->lineas(), 0);
    ASSERT_TRUE(esperar([&] { return registro()->lineas() == 50; }));
    const QStringList lineas = texto_log().split('\n');
    // Lines from one thread are shown in the order in which it sent them.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(lineas[i], QString("[09:05:03] hilo %1").arg(i));
}

TEST(CanalRegistro, HoraTomadaAlPublicarYNadaTrasDesconectar) {
    // Held by pointer so that the test can destroy it halfway, as happens when the window goes.
    auto contexto = std::make_unique<QObject>();
    std::vector<QString> recibidas;
    int llamadas_reloj = 0;
    auto canal = std::make_shared<CanalRegistro>(
        contexto.get(), [&](const QString& e, const std::string&) { recibidas.push_back(e); },
        [&] { return std::to_string(++llamadas_reloj); });
    canal->publicar("a", "info");
    EXPECT_EQ(llamadas_reloj, 1);  // stamped now, shown later
    EXPECT_TRUE(recibidas.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(recibidas.size(), 1u);
    EXPECT_EQ(recibidas[0], "[1] a\n");

    // Posted but not yet shown when the window goes: dropped, no crash.
    canal->publicar("b", "info");
    // Disconnecting comes before the context is destroyed. The channel is shared and outlives both
    // steps, so a late thread can still call publicar(), and its lines go nowhere.
    canal->desconectar();
    contexto.reset();
    std::atomic<bool> listo{false};
    std::thread tardio([&] {
        for (int i = 0; i < 100; ++i) canal->publicar("tarde", "error");
        listo = true;
    });
    tardio.join();
    // Would deliver any line still queued, so the count below proves that "b" and the late ones
    // were dropped.
    QCoreApplication::processEvents();
    EXPECT_TRUE(listo);
    EXPECT_EQ(recibidas.size(), 1u);
}

TEST(Reloj, HoraLocalConDosDigitos) {
    const std::string hora = hora_local();
    // Eight characters at any hour: five past nine gives 09:05:00, with its leading zero.
    ASSERT_EQ(hora.size(), 8u);
    EXPECT_EQ(hora[2], ':');
    EXPECT_EQ(hora[5], ':');
}

}  // namespace
}  // namespace koltra::prueba
