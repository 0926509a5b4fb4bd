// Pages built against the renderers' patterns render a whole receipt (the
// slow searches just find nothing), and ordinary big pages lose nothing to
// the search limits. Timings are in bench/bench_patologicas.cpp.
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "render/recibo.hpp"
#include "support/fuente_falsa.hpp"
#include "support/paginas_grandes.hpp"

namespace koltra {
namespace {

std::size_t veces(const std::string& texto, const std::string& pieza) {
    std::size_t n = 0;
    for (auto p = texto.find(pieza); p != std::string::npos; p = texto.find(pieza, p + 1)) ++n;
    return n;
}

TEST(PaginasPatologicas, SeImprimenEnteras) {
    prueba::FuenteFalsa imagenes;  // no logo, no QR
    for (const auto& p : prueba::paginas_patologicas(1024 * 1024)) {
        const Recibo r = renderizar_recibo(p.html, 42, "", "", "", imagenes);
        EXPECT_NE(r.bytes.find(p.esperado), std::string::npos) << p.nombre;
        EXPECT_TRUE(r.bytes.size() >= pie().size() &&
                    r.bytes.compare(r.bytes.size() - pie().size(), pie().size(), pie()) == 0)
            << p.nombre;
    }
}

TEST(PaginasPatologicas, LasPaginasGrandesNormalesSalenCompletas) {
    prueba::FuenteFalsa imagenes;  // no logo, no QR
    constexpr std::size_t FILAS = 500;
    const Recibo pedido = renderizar_recibo(prueba::pedido_con_filas(FILAS), 42, "", "", "", imagenes);
    EXPECT_EQ(pedido.tipo, "Pedido");
    EXPECT_EQ(veces(pedido.bytes, "  Hamburguesa "), FILAS);
    EXPECT_EQ(veces(pedido.bytes, "   - Extra queso\n"), FILAS);
    EXPECT_NE(pedido.bytes.find("FECHA: 2026-12-20  HORA: 13:45:09"), std::string::npos);
    EXPECT_NE(pedido.bytes.find("Fin del pedido"), std::string::npos);

    const Recibo pre = renderizar_recibo(prueba::prefactura_con_filas(FILAS), 42, "", "", "", imagenes);
    EXPECT_EQ(pre.tipo, "Prefactura");
    EXPECT_EQ(veces(pre.bytes, "  Limonada "), FILAS);
    EXPECT_EQ(veces(pre.bytes, "    Sin hielo"), FILAS);
    EXPECT_NE(pre.bytes.find("Fecha Impresion: 15/03/2024 20:45:12"), std::string::npos);

    const Recibo fac = renderizar_recibo(prueba::factura_con_filas(5000), 42, "", "", "", imagenes);
    EXPECT_EQ(fac.tipo, "Factura");
    EXPECT_EQ(veces(fac.bytes, "  Precio UND: 18.900\n"), 5000u);
    EXPECT_NE(fac.bytes.find("92.300"), std::string::npos);
}

// A busy machine sets searches aside halfway; they still find what they
// find when it is not. Here more renders run at once than there are cores.
TEST(PaginasPatologicas, ConLaMaquinaOcupadaLasPaginasGrandesSalenCompletas) {
    constexpr std::size_t FILAS = 2000;
    const std::string pagina = prueba::factura_con_filas(FILAS);
    const unsigned hilos = std::max(4u, 4 * std::thread::hardware_concurrency());
    std::vector<std::size_t> filas(hilos);
    std::vector<std::thread> trabajando;
    for (unsigned i = 0; i < hilos; ++i) {
        trabajando.emplace_back([&pagina, &filas, i] {
            prueba::FuenteFalsa imagenes;
            filas[i] = veces(renderizar_recibo(pagina, 42, "", "", "", imagenes).bytes,
                             "  Precio UND: 18.900\n");
        });
    }
    for (auto& t : trabajando) t.join();
    for (unsigned i = 0; i < hilos; ++i) EXPECT_EQ(filas[i], FILAS) << "render " << i;
}

}  // namespace
}  // namespace koltra
