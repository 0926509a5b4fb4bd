/*
 * Resizes grey images with a windowed sinc filter applied along one axis at a time. For each axis,
 * calcular_coeficientes works out which input pixels feed each output pixel and with what integer
 * weights; horizontal and vertical then sum the weighted pixels, and recortar8 brings the sums
 * back to 8 bits. redimensionar_lanczos checks the sizes and chooses the passes. Nothing is shared
 * between calls.
 */
#include "render/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "platform/error.hpp"

namespace koltra {

namespace {

// A weight of 1.0 is 4194304. An 8-bit pixel times such a weight needs about 30 bits, which leaves
// a 32-bit sum some room for overshoot.
constexpr int BITS_PRECISION = 22;
constexpr double SOPORTE_LANCZOS = 3.0;

double sinc(double x) {
    // The limit at zero, where the formula would divide zero by zero.
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    if (-SOPORTE_LANCZOS <= x && x < SOPORTE_LANCZOS) return sinc(x) * sinc(x / 3.0);
    return 0.0;
}

// Weights of every output pixel along one axis: input pixels
// [inicio, inicio + cuantos) with `tam` fixed-point weights each.
struct Coeficientes {
    // Also the stride of pesos: the weights of output pixel i start at i * tam, and unused places
    // stay zero.
    int tam = 0;
    std::vector<int> inicio;
    std::vector<int> cuantos;
    std::vector<std::int32_t> pesos;
};

Coeficientes calcular_coeficientes(int entrada, int salida) {
    const double escala = static_cast<double>(entrada) / salida;
    // When shrinking, the filter widens with the scale so that no input pixels are skipped; when
    // enlarging it keeps its own width. From 400 to 100 the scale is 4, the support 12 and tam 25.
    const double escala_filtro = std::max(escala, 1.0);
    const double soporte = SOPORTE_LANCZOS * escala_filtro;
    const double inversa = 1.0 / escala_filtro;

    Coeficientes c;
    c.tam = static_cast<int>(std::ceil(soporte)) * 2 + 1;
    c.inicio.resize(static_cast<std::size_t>(salida));
    c.cuantos.resize(static_cast<std::size_t>(salida));
    c.pesos.assign(static_cast<std::size_t>(salida) * static_cast<std::size_t>(c.tam), 0);
    std::vector<double> w(static_cast<std::size_t>(c.tam));

    for (int i = 0; i < salida; ++i) {
        // Pixel centres lie at halves. In the 400 to 100 case, output pixel 0 is centred at 2 and,
        // clamped at the edge, reads inputs 0 to 13.
        const double centro = (i + 0.5) * escala;
        const int desde = std::max(static_cast<int>(centro - soporte + 0.5), 0);
        const int hasta = std::min(static_cast<int>(centro + soporte + 0.5), entrada);
        const int n = std::min(hasta - desde, c.tam);
        double suma = 0.0;
        for (int x = 0; x < n; ++x) {
            w[static_cast<std::size_t>(x)] = lanczos3((x + desde - centro + 0.5) * inversa);
            suma += w[static_cast<std::size_t>(x)];
        }
        std::int32_t* k = &c.pesos[static_cast<std::size_t>(i) * static_cast<std::size_t>(c.tam)];
        for (int x = 0; x < n; ++x) {
            double v = w[static_cast<std::size_t>(x)];
            // Makes the weights add up to 1, so flat areas keep their grey even at the borders,
            // where part of the filter is cut off.
            if (suma != 0.0) v /= suma;
            const double fijo = v * (1 << BITS_PRECISION);
            // The cast truncates towards zero, so half is added away from zero first to round to
            // nearest.
            k[x] = static_cast<std::int32_t>(fijo < 0 ? fijo - 0.5 : fijo + 0.5);
        }
        c.inicio[static_cast<std::size_t>(i)] = desde;
        c.cuantos[static_cast<std::size_t>(i)] = std::max(n, 0);
    }
    return c;
}

std::uint8_t recortar8(std::int32_t v) {
    // The limit is 256 in fixed point. Negative weights can push a sum below 0 or above 255, and
    // both ends must be clamped before narrowing.
    if (v >= (1 << BITS_PRECISION << 8)) return 255;
    if (v <= 0) return 0;
    return static_cast<std::uint8_t>(v >> BITS_PRECISION);
}

ImagenGris horizontal(const ImagenGris& o, int ancho) {
    const Coeficientes c = calcular_coeficientes(o.ancho, ancho);
    ImagenGris r;
    r.ancho = ancho;
    r.alto = o.alto;
    r.pixeles.resize(static_cast<std::size_t>(ancho) * static_cast<std::size_t>(o.alto));
    const std::size_t paso = static_cast<std::size_t>(o.ancho);
    int y = 0;
    // Four rows at a time share each pixel's weights.
    for (; y + 4 <= o.alto; y += 4) {
        // The other three rows are reached by adding multiples of paso, which requires rows stored
        // without padding.
        const std::uint8_t* f0 = &o.pixeles[static_cast<std::size_t>(y) * paso];
        std::uint8_t* d0 = &r.pixeles[static_cast<std::size_t>(y) * ancho];
        for (int x = 0; x < ancho; ++x) {
            const std::int32_t* k = &c.pesos[static_cast<std::size_t>(x) * c.tam];
            const std::uint8_t* p = f0 + c.inicio[static_cast<std::size_t>(x)];
            const int n = c.cuantos[static_cast<std::size_t>(x)];
            // Starting from one half makes the final shift round to nearest instead of down.
            std::int32_t s0 = 1 << (BITS_PRECISION - 1), s1 = s0, s2 = s0, s3 = s0;
            for (int j = 0; j < n; ++j) {
                s0 += p[j] * k[j];
                s1 += p[paso + j] * k[j];
                s2 += p[2 * paso + j] * k[j];
                s3 += p[3 * paso + j] * k[j];
            }
            d0[x] = recortar8(s0);
            d0[ancho + x] = recortar8(s1);
            d0[2 * ancho + x] = recortar8(s2);
            d0[3 * ancho + x] = recortar8(s3);
        }
    }
    // The zero to three rows left over, with the same arithmetic: a height of 10 does 8 above and
    // 2 here.
    for (; y < o.alto; ++y) {
        const std::uint8_t* fila = &o.pixeles[static_cast<std::size_t>(y) * paso];
        std::uint8_t* destino = &r.pixeles[static_cast<std::size_t>(y) * ancho];
        for (int x = 0; x < ancho; ++x) {
            const std::int32_t* k = &c.pesos[static_cast<std::size_t>(x) * c.tam];
            const std::uint8_t* p = fila + c.inicio[static_cast<std::size_t>(x)];
            const int n = c.cuantos[static_cast<std::size_t>(x)];
            std::int32_t s = 1 << (BITS_PRECISION - 1);
            for (int j = 0; j < n; ++j) s += p[j] * k[j];
            destino[x] = recortar8(s);
        }
    }
    return r;
}

ImagenGris vertical(const ImagenGris& o, int alto) {
    const Coeficientes c = calcular_coeficientes(o.alto, alto);
    ImagenGris r;
    r.ancho = o.ancho;
    r.alto = alto;
    r.pixeles.resize(static_cast<std::size_t>(o.ancho) * static_cast<std::size_t>(alto));
    // One running sum per column, refilled with the rounding half for each output row.
    std::vector<std::int32_t> suma(static_cast<std::size_t>(o.ancho));
    for (int y = 0; y < alto; ++y) {
        const std::int32_t* k = &c.pesos[static_cast<std::size_t>(y) * c.tam];
        const int desde = c.inicio[static_cast<std::size_t>(y)];
        const int n = c.cuantos[static_cast<std::size_t>(y)];
        std::fill(suma.begin(), suma.end(), 1 << (BITS_PRECISION - 1));
        // Row by row over the taps: the same integer sums, in cache order.
        for (int j = 0; j < n; ++j) {
            const std::uint8_t* fila = &o.pixeles[static_cast<std::size_t>(desde + j) * o.ancho];
            const std::int32_t peso = k[j];
            for (int x = 0; x < o.ancho; ++x) suma[static_cast<std::size_t>(x)] += fila[x] * peso;
        }
        std::uint8_t* destino = &r.pixeles[static_cast<std::size_t>(y) * o.ancho];
        for (int x = 0; x < o.ancho; ++x) destino[x] = recortar8(suma[static_cast<std::size_t>(x)]);
    }
    return r;
}

}  // namespace

ImagenGris redimensionar_lanczos(const ImagenGris& origen, int ancho, int alto) {
    // Checked first because the weights divide by the output size and the buffers are sized from
    // these values.
    if (ancho <= 0 || alto <= 0 || origen.ancho <= 0 || origen.alto <= 0) {
        throw Error("tamaño de imagen no válido");
    }
    if (ancho == origen.ancho && alto == origen.alto) return origen;
    if (ancho == origen.ancho) return vertical(origen, alto);
    // The intermediate is rounded to 8 bits, so swapping the passes could change the resulting
    // greys.
    ImagenGris h = horizontal(origen, ancho);
    if (alto == origen.alto) return h;
    return vertical(h, alto);
}

}  // namespace koltra
