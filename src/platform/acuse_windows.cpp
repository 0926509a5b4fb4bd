/*
 * Reports how many bytes a TCP connection has sent and how many still await acknowledgement, as
 * Winsock's TCP information gives them. One query helper serves both the public call on a caller's
 * socket and the probe, which builds a loopback connection of its own. The public call also prints
 * a notice on its first failed query, guarded by a process-wide flag that the probe leaves alone.
 */
#include "platform/acuse_windows.hpp"

#if defined(_WIN32)

#include <winsock2.h>
#include <windows.h>
#include <mstcpip.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace koltra {

namespace {

// mingw-w64 10 lacks these; values and layout from the Windows SDK.
constexpr DWORD IOCTL_SIO_TCP_INFO = 0xD8000027;  // _WSAIORW(IOC_VENDOR, 39)
constexpr int ESTADO_CERRADA = 0;                 // TCPSTATE_CLOSED
// The system fills this block as raw bytes, so field order and types must stay as they are, unused
// fields included.
struct InfoTcpV0 {
    int State;
    ULONG Mss;
    ULONG64 ConnectionTimeMs;
    BOOLEAN TimestampsEnabled;
    ULONG RttUs;
    ULONG MinRttUs;
    ULONG BytesInFlight;
    ULONG Cwnd;
    ULONG SndWnd;
    ULONG RcvWnd;
    ULONG RcvBuf;
    ULONG64 BytesOut;
    ULONG64 BytesIn;
    ULONG BytesReordered;
    ULONG BytesRetrans;
    ULONG FastRetrans;
    ULONG DupAcksIn;
    ULONG TimeoutEpisodes;
    UCHAR SynRetrans;
};

std::atomic<bool> g_avisado{false};

std::optional<EstadoEnvio> consultar(SOCKET s) {
    DWORD version = 0;
    InfoTcpV0 info{};
    DWORD devueltos = 0;
    // A shorter reply is accepted as long as it covers BytesOut, the last field needed here, which
    // ends where BytesIn starts.
    if (WSAIoctl(s, IOCTL_SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &devueltos,
                 nullptr, nullptr) != 0 ||
        devueltos < offsetof(InfoTcpV0, BytesIn)) {
        return std::nullopt;
    }
    return EstadoEnvio{info.BytesOut, info.BytesInFlight, info.State == ESTADO_CERRADA};
}

}  // namespace

std::optional<EstadoEnvio> estado_envio(std::uintptr_t socket) {
    auto estado = consultar(static_cast<SOCKET>(socket));
    // The flag is touched only after a failed query, and exchange lets a single thread win when
    // several fail together.
    if (!estado && !g_avisado.exchange(true)) {
        std::fprintf(stderr,
                     "aviso: este sistema no informa del acuse de la impresora (SIO_TCP_INFO); "
                     "un envío cuenta como hecho cuando el sistema tiene los bytes\n");
    }
    return estado;
}

bool estado_envio_disponible() {
    // A socket needs a connection before it has TCP information.
    WSADATA w;
    if (WSAStartup(MAKEWORD(2, 2), &w) != 0) return false;
    bool disponible = false;
    SOCKET escucha = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET cliente = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int largo = sizeof dir;
    // The port is still 0 at bind, so the system picks a free one and getsockname puts it in dir
    // for connect. The listen backlog completes the handshake without an accept.
    if (escucha != INVALID_SOCKET && cliente != INVALID_SOCKET &&
        bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 &&
        listen(escucha, 1) == 0 &&
        getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo) == 0 &&
        connect(cliente, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) {
        disponible = consultar(cliente).has_value();
    }
    if (cliente != INVALID_SOCKET) closesocket(cliente);
    if (escucha != INVALID_SOCKET) closesocket(escucha);
    WSACleanup();
    return disponible;
}

// Wine's ntdll exports wine_get_version; the one in Windows does not.
bool bajo_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace koltra

#endif
