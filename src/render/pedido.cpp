#include "render/pedido.hpp"

#include <string>
#include <vector>

#include "platform/regex.hpp"
#include "render/texto.hpp"

namespace koltra {

namespace {

// Lines of a text split at line feeds, each trimmed, the empty ones dropped.
std::vector<std::string> lineas_no_vacias(std::string_view texto) {
    std::vector<std::string> lineas;
    for (const auto& linea : dividir(texto, "\n")) {
        std::string l = recortar(linea);
        if (!l.empty()) lineas.push_back(std::move(l));
    }
    return lineas;
}

void anadir_opcion(Bytes& r, std::string_view texto) {
    std::string linea = "   - ";
    linea.append(texto);
    linea.push_back('\n');
    r += enc(linea);
}

// "{quantity}  {name}" enlarged and bold, with the tighter line spacing
// around it so the item line and its options stay together.
void anadir_item(Bytes& r, std::string_view cantidad, std::string_view nombre) {
    r += CMD_INTERLINEADO_24;
    r += CMD_BOLD_ON;
    r += CMD_SIZE_ALTO;
    std::string linea(cantidad);
    linea.append("  ");
    linea.append(nombre);
    linea.push_back('\n');
    r += enc(linea);
    r += CMD_SIZE_NORMAL;
    r += CMD_BOLD_OFF;
    r += CMD_INTERLINEADO_NORMAL;
}

// A dish row: first line is the dish, the others are options joined by " - ".
void fila_plato(Bytes& r, std::string_view cantidad, std::string_view contenido, int ancho) {
    const auto lineas = lineas_no_vacias(limpiar(contenido));
    if (!lineas.empty()) {
        anadir_item(r, cantidad, lineas.front());
        for (std::size_t i = 1; i < lineas.size(); ++i) {
            for (const auto& pieza : dividir(lineas[i], " - ")) {
                const std::string p = recortar(pieza);
                if (!p.empty()) anadir_opcion(r, p);
            }
        }
    }
    r += DOTS(ancho);
}

// A row of the other layout: "<strong>Name (flavour-flavour-)</strong> extra".
void fila_borde(Bytes& r, std::string_view cantidad, std::string_view contenido, int ancho) {
    static const Patron con_nombre(R"(\s*<strong>(.*?)</strong>(.*))", PUNTO_TODO);
    static const Patron con_sabores(R"(^(.*?)\s*\((.*?)\)\s*$)");

    std::string nombre;
    std::string extra;
    if (auto m = con_nombre.coincidir(contenido)) {
        nombre = limpiar(m->grupo(1));
        extra = recortar(limpiar(m->grupo(2)));
    } else {
        nombre = limpiar(contenido);
    }

    std::vector<std::string> sabores;
    if (auto m = con_sabores.buscar(nombre)) {
        std::string_view lista = m->grupo(2);
        while (!lista.empty() && lista.back() == '-') lista.remove_suffix(1);
        for (const auto& pieza : dividir(lista, "-")) {
            std::string s = recortar(pieza);
            if (!s.empty()) sabores.push_back(std::move(s));
        }
        nombre = recortar(m->grupo(1));
    }

    anadir_item(r, cantidad, nombre);
    for (const auto& s : sabores) anadir_opcion(r, s);
    for (const auto& l : lineas_no_vacias(extra)) anadir_opcion(r, l);
    r += DOTS(ancho);
}

void campo_servicio(Bytes& r, std::string_view html, const Patron& patron, std::string_view etiqueta) {
    auto m = patron.buscar(html);
    if (!m) return;
    r += CMD_BOLD_ON;
    r += CMD_SIZE_ALTO;
    std::string linea(etiqueta);
    linea.push_back(' ');
    linea.append(limpiar(m->grupo(1)));
    linea.push_back('\n');
    r += enc(linea);
    r += CMD_SIZE_NORMAL;
    r += CMD_BOLD_OFF;
}

}  // namespace

Bytes html_a_escpos(std::string_view html, int ancho) {
    static const Patron numero(R"(PEDIDO N[^>]*?(\d+))");
    static const Patron fecha_hora(R"(FECHA:.*?(\d{4}-\d{2}-\d{2}).*?HORA:.*?(\d{2}:\d{2}:\d{2}))");
    static const Patron mesero(R"(<strong>MESERO:</strong>\s*(.*?)<br>)");
    static const Patron zona(R"(<strong>ZONA:</strong>\s*(.*?)<br>)");
    static const Patron mesa(R"(<strong>MESA:</strong>\s*(.*?)<br>)");
    static const Patron fila(
        R"(<tr(?P<attrs>[^>]*)>\s*<td><strong>(\d+)</strong></td>\s*<td[^>]*>(.*?)</td>\s*</tr>)",
        PUNTO_TODO);
    static const Patron comentario(R"(<pre>.*?<h2>(.*?)</h2>)", IGNORAR_CASO | PUNTO_TODO);

    const Bytes sep = SEP(ancho);
    Bytes r;
    r.reserve(512 + html.size() / 4);
    r += CMD_INIT;

    if (auto m = numero.buscar(html)) {
        r += CMD_CENTER;
        r += CMD_BOLD_ON;
        r += CMD_SIZE_ALTO;
        r += enc("PEDIDO N° " + m->grupo(1) + "\n");
        r += CMD_SIZE_NORMAL;
        r += CMD_BOLD_OFF;
    }

    if (auto m = fecha_hora.buscar(html)) {
        r += CMD_CENTER;
        r += CMD_BOLD_ON;
        r += CMD_SIZE_NORMAL;
        r += enc("FECHA: " + m->grupo(1) + "  HORA: " + m->grupo(2) + "\n");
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
    r += enc("CANT  DESCRIPCION\n");
    r += CMD_BOLD_OFF;
    r += sep;

    for (const auto& m : fila.iterar(html)) {
        const std::string& attrs = m.grupo(1);
        if (attrs.find("receipt-item-row") != std::string::npos) {
            fila_plato(r, m.grupo(2), m.grupo(3), ancho);
        } else if (attrs.find("border-bottom") != std::string::npos) {
            fila_borde(r, m.grupo(2), m.grupo(3), ancho);
        }
    }

    if (auto m = comentario.buscar(html)) {
        const std::string texto = limpiar(m->grupo(1));
        if (!texto.empty()) {
            r += sep;
            r += CMD_BOLD_ON;
            r += CMD_SIZE_ALTO;
            r += enc(texto + "\n");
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
