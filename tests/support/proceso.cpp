#include "support/proceso.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace koltra::prueba {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

fs::path de_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring entre_comillas(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring r = L"\"";
    std::size_t barras = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        if (c == L'"') {
            r.append(barras * 2 + 1, L'\\');
        } else {
            r.append(barras, L'\\');
        }
        barras = 0;
        r.push_back(c);
    }
    r.append(barras * 2, L'\\');
    r.push_back(L'"');
    return r;
}

HANDLE abrir(const fs::path& ruta, bool escribir) {
    SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(ruta.empty() ? L"NUL" : ruta.c_str(), escribir ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                       escribir ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

unsigned long id_proceso() { return GetCurrentProcessId(); }

int ejecutar_programa(const std::string& programa, const std::vector<std::string>& argumentos,
                      const fs::path& entrada, const fs::path& salida, const fs::path& error) {
    std::wstring linea = entre_comillas(de_utf8(programa).wstring());
    for (const auto& a : argumentos) linea += L" " + entre_comillas(de_utf8(a).wstring());
    HANDLE h[3] = {abrir(entrada, false), abrir(salida, true), abrir(error, true)};
    int codigo = -1;
    if (h[0] != INVALID_HANDLE_VALUE && h[1] != INVALID_HANDLE_VALUE && h[2] != INVALID_HANDLE_VALUE) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = h[0];
        si.hStdOutput = h[1];
        si.hStdError = h[2];
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                           &pi)) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            DWORD fin = 0;
            if (GetExitCodeProcess(pi.hProcess, &fin)) codigo = static_cast<int>(fin);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    for (HANDLE x : h) {
        if (x != INVALID_HANDLE_VALUE) CloseHandle(x);
    }
    return codigo;
}

#else

unsigned long id_proceso() { return static_cast<unsigned long>(::getpid()); }

int ejecutar_programa(const std::string& programa, const std::vector<std::string>& argumentos,
                      const fs::path& entrada, const fs::path& salida, const fs::path& error) {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, entrada.empty() ? "/dev/null" : entrada.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&acciones, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return -1;
    int estado = 0;
    while (waitpid(pid, &estado, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

#endif

}  // namespace koltra::prueba
