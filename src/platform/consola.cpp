#include "platform/consola.hpp"

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#endif

namespace koltra {

#if defined(_WIN32)

namespace {

struct Parada {
    std::mutex m;
    std::condition_variable cv;
    int pedidas = 0;
    std::function<void()> al_pedir;
    bool instalada = false;
};

Parada& parada() {
    // Never destroyed: the handler thread may run while the program exits.
    static Parada* p = new Parada;
    return *p;
}

BOOL WINAPI al_evento_consola(DWORD evento) {
    switch (evento) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    std::function<void()> al_pedir;
    {
        Parada& p = parada();
        std::lock_guard<std::mutex> l(p.m);
        ++p.pedidas;
        al_pedir = p.al_pedir;
        p.cv.notify_all();
    }
    if (al_pedir) al_pedir();
    // Windows ends the process as soon as this returns for these events:
    // wait so the jobs in flight can finish (the program's own exit ends it sooner).
    if (evento == CTRL_CLOSE_EVENT || evento == CTRL_LOGOFF_EVENT ||
        evento == CTRL_SHUTDOWN_EVENT) {
        Sleep(4500);
    }
    return TRUE;
}

void instalar(Parada& p) {
    if (p.instalada) return;
    p.instalada = true;
    // A program started in a process group of its own, as service wrappers
    // start it, begins with Ctrl+C ignored; here it is a stop request too.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&al_evento_consola, TRUE);
}

}  // namespace

void consola_binaria() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    // Messages too: the same bytes as on Linux, whatever reads them.
    _setmode(_fileno(stderr), _O_BINARY);
}

void al_pedir_parada(std::function<void()> al_pedir) {
    Parada& p = parada();
    std::lock_guard<std::mutex> l(p.m);
    p.al_pedir = std::move(al_pedir);
    instalar(p);
}

void esperar_parada() {
    Parada& p = parada();
    std::unique_lock<std::mutex> l(p.m);
    instalar(p);
    p.cv.wait(l, [&] { return p.pedidas > 0; });
}

#else

void consola_binaria() {}

#endif

}  // namespace koltra
