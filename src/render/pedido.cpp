#include "render/pedido.hpp"

#include <string>
#include <string_view>

#include "platform/regex.hpp"
#include "texto/texto.hpp"

namespace koltra {

namespace {

// Calls `f` with each piece of `texto` between occurrences of `separador`,
// trimmed, skipping the pieces that are empty after trimming.
template <class F>
void piezas_no_vacias(std::string_view texto, std::string_view separador, F&& f) {
    std::size_t desde = 0;
    while (true) {
        const std::size_t p = texto.find(separador, desde);
        const std::string_view pieza = recortar_vista(
            texto.substr(desde, p == std::string_view::npos ? std::string_view::npos : p - desde));
        if (!pieza.empty()) f(pieza);
        if (p == std::string_view::npos) return;
        desde = p + separador.size();
    }
}

// "   - {text}": text pieces are whole characters and the rest is ASCII, so
// encoding the piece alone gives the same bytes as encoding the line.
void anadir_opcion(Bytes& r, std::string_view texto) {
    r += "   - ";
    anadir_enc(r, texto);
    r += LF;
}

// "{quantity}  {name}" enlarged and bold, with the tighter line spacing
// around it so the item line and its options stay together.
void anadir_item(Bytes& r, std::string_view cantidad, std::string_view nombre) {
    r += CMD_INTERLINEADO_24;
    r += CMD_BOLD_ON;
    r += CMD_SIZE_ALTO;
    anadir_enc(r, cantidad);
    r += "  ";
    anadir_enc(r, nombre);
    r += LF;
    r += CMD_SIZE_NORMAL;
    r += CMD_BOLD_OFF;
    r += CMD_INTERLINEADO_NORMAL;
}

// A dish row: the first line is the dish, the others are options joined by " - ".
void fila_plato(Bytes& r, std::string_view cantidad, std::string_view contenido, const Bytes& puntos) {
    const std::string texto = limpiar(contenido);
    bool primera = true;
    piezas_no_vacias(texto, "\n", [&](std::string_view linea) {
        if (primera) {
            anadir_item(r, cantidad, linea);
            primera = false;
            return;
        }
        piezas_no_vacias(linea, " - ", [&](std::string_view pieza) { anadir_opcion(r, pieza); });
    });
    r += puntos;
}

// A row of the other layout: "<strong>Name (flavour-flavour-)</strong> extra".
void fila_borde(Bytes& r, std::string_view cantidad, std::string_view contenido, const Bytes& puntos) {
    static const Patron con_nombre(R"(\s*<strong>(.*?)</strong>(.*))", PUNTO_TODO);
    static const Patron con_sabores(R"(^(.*?)\s*\((.*?)\)\s*$)");

    std::string nombre;
    std::string extra;
    if (auto m = con_nombre.coincidir(contenido)) {
        nombre = limpiar(m->grupo(1));
        extra = limpiar(m->grupo(2));  // already trimmed
    } else {
        nombre = limpiar(contenido);
    }

    if (auto m = con_sabores.buscar(nombre)) {
        std::string_view sabores = m->grupo(2);
        while (!sabores.empty() && sabores.back() == '-') sabores.remove_suffix(1);
        anadir_item(r, cantidad, recortar_vista(m->grupo(1)));
        piezas_no_vacias(sabores, "-", [&](std::string_view sabor) { anadir_opcion(r, sabor); });
    } else {
        anadir_item(r, cantidad, nombre);
    }
    piezas_no_vacias(extra, "\n", [&](std::string_view linea) { anadir_opcion(r, linea); });
    r += puntos;
}

void campo_servicio(Bytes& r, std::string_view html, const Patron& patron, std::string_view etiqueta) {
    auto m = patron.buscar(html);
    if (!m) return;
    r += CMD_BOLD_ON;
    r += CMD_SIZE_ALTO;
    anadir_enc(r, etiqueta);
    r += ' ';
    anadir_enc(r, limpiar(m->grupo(1)));
    r += LF;
    r += CMD_SIZE_NORMAL;
    r += CMD_BOLD_OFF;
}

}  // namespace

Bytes html_a_escpos(std::string_view pagina, int ancho) {
    static const Patron numero(R"(PEDIDO N[^>]*?(\d+))");
    static const Patron fecha_hora(R"(FECHA:.*?(\d{4}-\d{2}-\d{2}).*?HORA:.*?(\d{2}:\d{2}:\d{2}))");
    static const Patron mesero(R"(<strong>MESERO:</strong>\s*(.*?)<br>)");
    static const Patron zona(R"(<strong>ZONA:</strong>\s*(.*?)<br>)");
    static const Patron mesa(R"(<strong>MESA:</strong>\s*(.*?)<br>)");
    static const Patron fila(
        R"(<tr(?P<attrs>[^>]*)>\s*<td><strong>(\d+)</strong></td>\s*<td[^>]*>(.*?)</td>\s*</tr>)", PUNTO_TODO);
    static const Patron comentario(R"(<pre>.*?<h2>(.*?)</h2>)", IGNORAR_CASO | PUNTO_TODO);

    // The patterns never match across an invalid byte, so a stray byte would
    // drop a whole item from the ticket; as U+FFFD it prints as "?" instead.
    std::string reparada;
    std::string_view html = pagina;
    if (primer_byte_invalido(pagina) != std::string_view::npos) {
        reparada = utf8_valido(pagina);
        html = reparada;
    }
    // Composed before any width is counted.
    std::string compuesta;
    html = componer_vista(html, compuesta);

    const Bytes sep = SEP(ancho);
    Bytes r;
    r.reserve(512 + html.size() / 4);
    r += CMD_INIT;
    r += CMD_TABLA_CP850;

    if (auto m = numero.buscar(html)) {
        r += CMD_CENTER;
        r += CMD_BOLD_ON;
        r += CMD_SIZE_ALTO;
        anadir_enc(r, "PEDIDO N° " + m->grupo(1) + "\n");
        r += CMD_SIZE_NORMAL;
        r += CMD_BOLD_OFF;
    }

    if (auto m = fecha_hora.buscar(html)) {
        r += CMD_CENTER;
        r += CMD_BOLD_ON;
        r += CMD_SIZE_NORMAL;
        anadir_enc(r, "FECHA: " + m->grupo(1) + "  HORA: " + m->grupo(2) + "\n");
        r += CMD_BOLD_OFF;
    }

    r += CMD_LEFT;
    r += sep;

    campo_servicio(r, html, mesero, "MESERO:");
    campo_servicio(r, html, zona, "ZONA:");
    campo_servicio(r, html, mesa, "MESA:");

    r += sep;
    r += CMD_BOLD_ON;
    r += CMD_SIZE_NORMAL;
    anadir_enc(r, "CANT  DESCRIPCION\n");
    r += CMD_BOLD_OFF;
    r += sep;

    const Bytes puntos = DOTS(ancho);
    fila.visitar(html, [&](const CoincidenciaVista& m) {
        const std::string_view attrs = m.grupo(1);
        if (attrs.find("receipt-item-row") != std::string_view::npos) {
            fila_plato(r, m.grupo(2), m.grupo(3), puntos);
        } else if (attrs.find("border-bottom") != std::string_view::npos) {
            fila_borde(r, m.grupo(2), m.grupo(3), puntos);
        }
    });

    if (auto m = comentario.buscar(html)) {
        const std::string texto = limpiar(m->grupo(1));
        if (!texto.empty()) {
            r += sep;
            r += CMD_BOLD_ON;
            r += CMD_SIZE_ALTO;
            anadir_enc(r, texto + "\n");
            r += CMD_SIZE_NORMAL;
            r += CMD_BOLD_OFF;
        }
    }

    r += sep;
    r += CMD_CENTER;
    r += CMD_SIZE_NORMAL;
    r += pie();
    return r;
}

}  // namespace koltra
