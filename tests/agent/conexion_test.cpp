#include "platform/tcp.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/error.hpp"
#include "support/impresora_falsa.hpp"
#include "support/textos_sistema.hpp"

namespace koltra {
namespace {

using namespace std::chrono_literals;
using prueba::ImpresoraFalsa;
using prueba::ModoImpresora;
using prueba::OpcionesImpresora;

std::string patron_de_bytes(std::size_t n) {
    std::string r(n, '\0');
    for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return r;
}

std::string mensaje_de_fallo(const std::string& host, long long puerto, const std::string& bytes,
                             const LimitesConexion& limites = {}) {
    try {
        enviar_a_impresora(host, puerto, bytes, limites);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(ConexionImpresora, EntregaTodoAunqueLaImpresoraMandeEstadoYLeaDespacio) {
    // Status bytes sit unread in our receive buffer while the printer is
    // still taking the receipt: a plain close would reset the connection
    // and cut the receipt's tail.
    OpcionesImpresora o;
    o.estado_al_conectar = std::string("\x10\x04\x01\x12\x00\x00", 6);
    o.espera_lectura = 150ms;
    o.buffer_recepcion = 4096;
    ImpresoraFalsa impresora(o);
    const std::string recibo = patron_de_bytes(300 * 1024);

    enviar_a_impresora("127.0.0.1", impresora.puerto(), recibo);

    ASSERT_TRUE(impresora.esperar_cerradas(1));
    const auto recibidos = impresora.recibidos();
    ASSERT_EQ(recibidos.size(), 1u);
    EXPECT_EQ(recibidos[0].size(), recibo.size());
    EXPECT_TRUE(recibidos[0] == recibo);
}

TEST(ConexionImpresora, FallosConElMensajeDelSistema) {
    ImpresoraFalsa rechaza({.modo = ModoImpresora::rechazar});
    EXPECT_EQ(mensaje_de_fallo("127.0.0.1", rechaza.puerto(), "x"),
              prueba::texto_de(asio::error::connection_refused));

    EXPECT_EQ(mensaje_de_fallo("127.0.0.1", 70000, "x"), "puerto fuera de rango: 70000");
    EXPECT_NE(mensaje_de_fallo("nombre-que-no-existe.invalid", 9100, "x"), "");
}

TEST(ConexionImpresora, UnaImpresoraPorNombreImprimeYSuResolucionTermina) {
    ImpresoraFalsa impresora;
    enviar_a_impresora("localhost", impresora.puerto(), "recibo");
    ASSERT_TRUE(impresora.esperar_cerradas(1));
    EXPECT_EQ(impresora.recibidos().at(0), "recibo");
    // The programs only run their destructors once no resolver thread is left.
    EXPECT_TRUE(esperar_resoluciones(std::chrono::steady_clock::now() + 10s));
}

TEST(ConexionImpresora, UnReinicioDuranteElEnvioEsUnFallo) {
    OpcionesImpresora o;
    o.modo = ModoImpresora::reiniciar;
    o.reiniciar_tras = 64 * 1024;
    o.buffer_recepcion = 8192;
    ImpresoraFalsa impresora(o);
    // Far more than the socket buffers hold, so the reset meets the send.
    const std::string m = mensaje_de_fallo("127.0.0.1", impresora.puerto(), std::string(32u << 20, 'x'));
    EXPECT_TRUE(prueba::es_reinicio(m)) << m;
}

TEST(ConexionImpresora, UnaImpresoraQueNoLeeAgotaElLimiteDeEnvio) {
    ImpresoraFalsa impresora({.modo = ModoImpresora::no_leer, .buffer_recepcion = 4096});
    LimitesConexion limites;
    limites.enviar = 200ms;
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(mensaje_de_fallo("127.0.0.1", impresora.puerto(), std::string(32u << 20, 'x'), limites),
              prueba::texto_de(asio::error::timed_out));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
}

TEST(ConexionImpresora, UnaImpresoraLentaQueSigueLeyendoRecibeElReciboEntero) {
    // About 1.5 s of printing against a 300 ms limit: what counts is that
    // the printer keeps taking bytes, not how long the whole receipt takes.
    OpcionesImpresora o;
    o.buffer_recepcion = 4096;
    o.lectura_por_segundo = 256 * 1024;
    ImpresoraFalsa lenta(o);
    LimitesConexion limites;
    limites.enviar = 300ms;
    const std::string recibo = patron_de_bytes(384 * 1024);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(enviar_a_impresora("127.0.0.1", lenta.puerto(), recibo, limites));
    EXPECT_GT(std::chrono::steady_clock::now() - inicio, limites.enviar);
    ASSERT_TRUE(lenta.esperar_cerradas(1));
    EXPECT_TRUE(lenta.recibidos().at(0) == recibo);
}

TEST(ConexionImpresora, TrasUnFalloNoLlegaNadaMasDelRecibo) {
    // A printer that stops reading is only seen through its acknowledgements.
    if (const std::string por_que = prueba::sin_espera_de_acuse(); !por_que.empty()) GTEST_SKIP() << por_que;
    // The printer stops taking bytes for longer than the limit, then takes
    // them again: the failed receipt must not go on printing behind our back,
    // and the next job only gets the printer once the failed one is gone.
    OpcionesImpresora o;
    o.buffer_recepcion = 4096;
    o.pausa_tras = 16 * 1024;
    o.pausa = 800ms;
    ImpresoraFalsa atascada(o);
    LimitesConexion limites;
    limites.enviar = 200ms;
    const std::string recibo = patron_de_bytes(2u << 20);
    auto fallido = std::async(std::launch::async, [&] {
        return mensaje_de_fallo("127.0.0.1", atascada.puerto(), recibo, limites);
    });
    ASSERT_TRUE(atascada.esperar_aceptadas(1));
    auto siguiente = std::async(std::launch::async, [&] {
        enviar_a_impresora("127.0.0.1", atascada.puerto(), "siguiente", limites);
    });
    EXPECT_EQ(fallido.get(), "Connection timed out");
    siguiente.get();
    ASSERT_TRUE(atascada.esperar_cerradas(2));
    const auto conexiones = atascada.conexiones();
    ASSERT_EQ(conexiones.size(), 2u);
    EXPECT_LT(conexiones[0].bytes.size(), 256u * 1024) << "bytes entregados tras el fallo";
    EXPECT_EQ(conexiones[1].bytes, "siguiente");
}

TEST(ConexionImpresora, UnaImpresoraQueNoCierraSoloRetrasaElCierre) {
    ImpresoraFalsa impresora({.modo = ModoImpresora::retener});
    LimitesConexion limites;
    limites.cierre = 100ms;
    EXPECT_NO_THROW(enviar_a_impresora("127.0.0.1", impresora.puerto(), "hola", limites));
    EXPECT_EQ(impresora.recibidos().at(0), "hola");
}

TEST(ConexionImpresora, LaMismaImpresoraAtiendeUnaConexionALaVez) {
    ImpresoraFalsa ocupada({.modo = ModoImpresora::retener});
    ImpresoraFalsa otra;
    LimitesConexion limites;
    limites.cierre = 10s;  // the first connection lasts until the printer lets go

    auto primera = std::async(std::launch::async, [&] {
        enviar_a_impresora("127.0.0.1", ocupada.puerto(), "uno", limites);
    });
    ASSERT_TRUE(ocupada.esperar_aceptadas(1));
    auto segunda = std::async(std::launch::async, [&] {
        enviar_a_impresora("127.0.0.1", ocupada.puerto(), "dos", limites);
    });

    // Another printer is not kept waiting.
    enviar_a_impresora("127.0.0.1", otra.puerto(), "tres");
    EXPECT_EQ(otra.recibidos().size(), 1u);

    // The second job to the busy printer has not connected yet.
    EXPECT_FALSE(ocupada.esperar_aceptadas(2, 150ms));
    ocupada.soltar();
    primera.get();
    ASSERT_TRUE(ocupada.esperar_aceptadas(2));
    ocupada.soltar();
    segunda.get();
    EXPECT_EQ(ocupada.recibidos(), (std::vector<std::string>{"uno", "dos"}));
    EXPECT_EQ(ocupada.max_simultaneas(), 1u);
}

TEST(ConexionImpresora, MuchosEnviosALaMismaImpresoraNuncaSeSolapan) {
    ImpresoraFalsa impresora({.tiempo_impresion = 5ms});
    std::vector<std::future<void>> envios;
    for (int i = 0; i < 8; ++i) {
        envios.push_back(std::async(std::launch::async, [&, i] {
            enviar_a_impresora("127.0.0.1", impresora.puerto(), "recibo " + std::to_string(i));
        }));
    }
    for (auto& e : envios) e.get();
    EXPECT_EQ(impresora.recibidos().size(), 8u);
    EXPECT_EQ(impresora.max_simultaneas(), 1u);
}

}  // namespace
}  // namespace koltra
