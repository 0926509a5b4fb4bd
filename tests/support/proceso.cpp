/*
 * Starts other programs and collects their output and exit code, with Win32 calls in one branch
 * and POSIX calls in the other. One function runs a program to its end with its streams on files;
 * the class keeps a running child whose output arrives through pipes. Reading happens just when a
 * caller asks: leer moves what has arrived into salida and error, and both terminar and
 * esperar_salida call it while they wait, so the child is not stuck on a full pipe meanwhile. Once
 * terminar has the exit code, terminado_ keeps the destructor from killing or waiting again.
 */
#include "support/proceso.hpp"

#include <algorithm>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace koltra::prueba {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

// The char8_t string makes path convert from UTF-8; a plain narrow string would be read in the
// active code page.
fs::path de_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring entre_comillas(const std::wstring& a) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring r = L"\"";
    // Backslashes are held back until the next character decides them: before a quote they are
    // doubled and one more escapes the quote, elsewhere they stay as they are. So a\"b becomes
    // "a\\\"b".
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

// An empty path opens the NUL device, where reading ends at once. The handle is inheritable so
// that a child can use it, and an existing file opened for writing is emptied. Failure comes back
// as INVALID_HANDLE_VALUE, not as null.
HANDLE abrir(const fs::path& ruta, bool escribir) {
    SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(ruta.empty() ? L"NUL" : ruta.c_str(), escribir ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                       escribir ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

unsigned long id_proceso() { return GetCurrentProcessId(); }

// Waits without a time limit. The result stays -1 when a file cannot be opened, the program does
// not start or its exit code cannot be read.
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
        // With no application name given, the program is taken from the first token of `linea`,
        // hence its quoting. The call may write into that buffer, so it must be a modifiable
        // string.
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


namespace {

// Name part of an environment entry; "=C:=C:\..." entries (each drive's
// current folder) keep their leading '='.
std::wstring nombre_de(const std::wstring& variable) {
    // The search starts at index 1 to step over a leading '=': "=C:=C:\x" gives "=C:" and "PATH=a"
    // gives "PATH".
    return variable.substr(0, variable.find(L'=', 1));
}

bool mismo_nombre(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with `opciones` applied, as the block
// CreateProcessW takes: sorted by name regardless of case, as Windows keeps it.
std::wstring bloque_de_entorno(const ProcesoHijo::Opciones& opciones) {
    std::vector<std::wstring> fuera, nuevas;
    // `fuera` gathers the names to leave out of the inherited entries: those to remove and those
    // about to be replaced, so that a replaced variable does not appear twice.
    for (const auto& n : opciones.sin) fuera.push_back(de_utf8(n).wstring());
    for (const auto& v : opciones.entorno) {
        nuevas.push_back(de_utf8(v).wstring());
        fuera.push_back(nombre_de(nuevas.back()));
    }
    std::vector<std::wstring> entorno;
    if (wchar_t* todo = GetEnvironmentStringsW()) {
        // The system's block is a run of null-terminated strings closed by an empty one.
        for (const wchar_t* e = todo; *e != L'\0'; e += std::wcslen(e) + 1) {
            const std::wstring nombre = nombre_de(e);
            const auto igual = [&](const std::wstring& f) { return mismo_nombre(f, nombre); };
            if (std::none_of(fuera.begin(), fuera.end(), igual)) entorno.emplace_back(e);
        }
        FreeEnvironmentStringsW(todo);
    }
    entorno.insert(entorno.end(), nuevas.begin(), nuevas.end());
    std::sort(entorno.begin(), entorno.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring na = nombre_de(a), nb = nombre_de(b);
        return CompareStringOrdinal(na.c_str(), static_cast<int>(na.size()), nb.c_str(),
                                    static_cast<int>(nb.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring bloque;
    for (const auto& v : entorno) {
        bloque += v;
        bloque.push_back(L'\0');
    }
    // Each entry brings its own null and one more closes the block: "A=1" ends in two nulls. With
    // no entries, this adds the first of the two.
    if (entorno.empty()) bloque.push_back(L'\0');
    bloque.push_back(L'\0');
    return bloque;
}

// Closes every handle it holds, whatever path leaves the constructor.
struct Asas {
    // Null and INVALID_HANDLE_VALUE entries are skipped, so a handle can be added without checking
    // whether it was opened.
    std::vector<HANDLE> h;
    ~Asas() {
        for (HANDLE x : h) {
            if (x != nullptr && x != INVALID_HANDLE_VALUE) CloseHandle(x);
        }
    }
};

// A pipe whose read end stays here and whose write end the child inherits.
void tuberia(HANDLE& lectura, HANDLE& escritura) {
    SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&lectura, &escritura, &heredable, 0)) throw std::runtime_error("CreatePipe");
    SetHandleInformation(lectura, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

// A constructor that throws does not run its class's destructor, so until the child has started
// the handles belong to the two local Asas, which close them on every way out.
ProcesoHijo::ProcesoHijo(const std::string& programa, const std::vector<std::string>& argumentos,
                         const Opciones& opciones) {
    std::wstring linea = entre_comillas(de_utf8(programa).wstring());
    for (const auto& a : argumentos) linea += L" " + entre_comillas(de_utf8(a).wstring());
    std::wstring entorno = bloque_de_entorno(opciones);

    Asas hijo;    // the child's ends, closed here once it has them
    Asas nuestras;  // ours, kept only once the child has started
    HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
    tuberia(out_r, out_w);
    nuestras.h.push_back(out_r);
    hijo.h.push_back(out_w);
    if (!opciones.juntar_error) {
        tuberia(err_r, err_w);
        nuestras.h.push_back(err_r);
        hijo.h.push_back(err_w);
    }
    const HANDLE nada = abrir({}, false);
    hijo.h.push_back(nada);

    // Only these three handles reach the child, so that children started at
    // the same time by other threads do not hold these pipes open either.
    HANDLE heredadas[3] = {nada, out_w, opciones.juntar_error ? out_w : err_w};
    // With joined output the second and third entries are the same handle, so the list stops at
    // two and names none twice.
    const DWORD n_heredadas = opciones.juntar_error ? 2 : 3;
    SIZE_T tam = 0;
    // This call is expected to fail: it just reports in `tam` how much memory the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &tam);
    std::vector<unsigned char> memoria(tam);
    auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
    if (!InitializeProcThreadAttributeList(atributos, 1, 0, &tam)) {
        throw std::runtime_error("InitializeProcThreadAttributeList");
    }
    const bool lista = UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredadas,
                                                 n_heredadas * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = heredadas[0];
    si.StartupInfo.hStdOutput = heredadas[1];
    si.StartupInfo.hStdError = heredadas[2];
    // If the list could not be filled in, the child starts without it and inherits every
    // inheritable handle of this process.
    si.lpAttributeList = lista ? atributos : nullptr;
    // A process group of its own: Ctrl+Break then reaches it and not us.
    const DWORD banderas = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP |
                           (lista ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION pi{};
    const BOOL creado = CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, banderas,
                                       entorno.data(), nullptr, &si.StartupInfo, &pi);
    // Read at once, before another call can overwrite it.
    const DWORD fallo = GetLastError();
    DeleteProcThreadAttributeList(atributos);
    if (!creado) {
        throw std::runtime_error("no se pudo iniciar " + programa + " (error " + std::to_string(fallo) + ")");
    }
    // From here the read ends belong to the object. The write ends close when `hijo` goes out of
    // scope, which must happen for the pipes to show as broken once the child is gone.
    nuestras.h.clear();
    salida_ = out_r;
    error_ = err_r;
    // Without a separate error pipe, leer skips the second slot.
    abierta_[1] = error_ != nullptr;
    CloseHandle(pi.hThread);
    proceso_ = pi.hProcess;
    id_ = pi.dwProcessId;
}

ProcesoHijo::~ProcesoHijo() {
    if (proceso_ != nullptr) {
        // A child whose exit code was not collected is killed and waited for, so it does not
        // outlive this object.
        if (!terminado_) {
            TerminateProcess(proceso_, CODIGO_MATADO);
            WaitForSingleObject(proceso_, INFINITE);
        }
        CloseHandle(proceso_);
    }
    CloseHandle(salida_);
    if (error_ != nullptr) CloseHandle(error_);
}

// Ctrl+Break and not Ctrl+C, because a new process group starts with Ctrl+C disabled. The child
// leads its group, so its process id is also the group's.
bool ProcesoHijo::control_break() { return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_) != 0; }

bool ProcesoHijo::pedir_parada() { return control_break(); }

bool ProcesoHijo::interrumpir() { return control_break(); }

// TerminateProcess returns before the process is fully gone; terminar collects the result.
void ProcesoHijo::matar() { TerminateProcess(proceso_, CODIGO_MATADO); }

// Drains the pipes first and waits for the process afterwards, since a child blocked on a full
// pipe would not exit. On a time-out it returns -1 and leaves the child running, so it can be
// called again; after a success the stored code is returned.
int ProcesoHijo::terminar(std::chrono::milliseconds limite) {
    if (terminado_) return codigo_;
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin && leer(50)) {
    }
    const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    // A limit already past gives a negative rest, which as a DWORD would be an enormous wait (-1
    // is INFINITE). Clamped to 0, it still picks up a child that has ended.
    if (WaitForSingleObject(proceso_, static_cast<DWORD>(std::max<long long>(0, resto.count()))) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD codigo = 0;
    if (!GetExitCodeProcess(proceso_, &codigo)) return -1;
    codigo_ = static_cast<int>(codigo);
    terminado_ = true;
    return codigo_;
}

// Returns false once both pipes are closed. True means more may come, not that something was read.
bool ProcesoHijo::leer(int ms) {
    // Anonymous pipes have no waiting with a limit: look at what is there,
    // briefly sleep when nothing is.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    HANDLE tubos[2] = {salida_, error_};
    for (;;) {
        if (!abierta_[0] && !abierta_[1]) return false;
        bool leido = false;
        for (int i = 0; i < 2; ++i) {
            if (!abierta_[i]) continue;
            DWORD disponible = 0;
            if (!PeekNamedPipe(tubos[i], nullptr, 0, nullptr, &disponible, nullptr)) {
                abierta_[i] = false;  // broken: the child and all its heirs closed it
                continue;
            }
            if (disponible == 0) continue;
            char b[4096];
            DWORD n = 0;
            // Asks for no more than is there, so ReadFile does not block. With 10000 bytes
            // waiting, one pass takes 4096 and the rest stays for later calls.
            if (!ReadFile(tubos[i], b, std::min<DWORD>(disponible, sizeof b), &n, nullptr) || n == 0) {
                abierta_[i] = false;
                continue;
            }
            (i == 0 ? salida : error).append(b, n);
            leido = true;
        }
        if (leido) return true;
        // Checked after a pass over the pipes, so even a limit of 0 looks once.
        if (std::chrono::steady_clock::now() >= fin) return abierta_[0] || abierta_[1];
        Sleep(5);
    }
}

#else

unsigned long id_proceso() { return static_cast<unsigned long>(::getpid()); }

// Returns -1 when the program cannot be started and also when a signal ends it. posix_spawn takes
// the path as given, without a search through PATH.
int ejecutar_programa(const std::string& programa, const std::vector<std::string>& argumentos,
                      const fs::path& entrada, const fs::path& salida, const fs::path& error) {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // These actions run in the child, in this order, before the program starts, so this process
    // keeps its own standard streams.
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
        // An interrupted wait is repeated, because the child still has to be reaped.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

namespace {

std::string nombre_de(const std::string& variable) { return variable.substr(0, variable.find('=')); }

}  // namespace

ProcesoHijo::ProcesoHijo(const std::string& programa, const std::vector<std::string>& argumentos,
                         const Opciones& opciones) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) {
        const std::string nombre = nombre_de(*e);
        const auto igual = [&](const std::string& v) { return nombre_de(v) == nombre; };
        // Inherited entries are dropped when removed or replaced by the options. Unlike on
        // Windows, names must match in case here.
        if (std::find(opciones.sin.begin(), opciones.sin.end(), nombre) != opciones.sin.end() ||
            std::any_of(opciones.entorno.begin(), opciones.entorno.end(), igual)) {
            continue;
        }
        entorno.emplace_back(*e);
    }
    entorno.insert(entorno.end(), opciones.entorno.begin(), opciones.entorno.end());
    // The pointers refer to the strings inside the vector, so they are taken once it is complete:
    // growing it later could move them. The same goes for `copia`.
    std::vector<char*> envp;
    for (auto& v : entorno) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copia{programa};
    copia.insert(copia.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec, so that children started at the same time by other
    // threads do not hold these pipes open.
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (!opciones.juntar_error && pipe2(err, O_CLOEXEC) != 0)) {
        // Descriptors still at -1 were not opened; this covers a second pipe2 that fails after the
        // first succeeded.
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) close(fd);
        }
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so 1 and 2 survive into the program while the
    // original pipe descriptors close.
    posix_spawn_file_actions_adddup2(&acciones, out[1], 1);
    posix_spawn_file_actions_adddup2(&acciones, opciones.juntar_error ? out[1] : err[1], 2);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    // Our copies of the write ends must go, or reading would not reach the end of the pipes after
    // the child exits.
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    salida_ = out[0];
    error_ = err[0];
    abierta_[1] = error_ >= 0;
    // posix_spawn returns its error instead of setting errno. The read ends are closed by hand
    // since the destructor does not run after a throw here.
    if (r != 0) {
        close(salida_);
        if (error_ >= 0) close(error_);
        throw std::runtime_error("no se pudo iniciar " + programa);
    }
    pid_ = pid;
}

ProcesoHijo::~ProcesoHijo() {
    // After a successful terminar the pid is already reaped and the system may give it to another
    // process, so it must not be signalled. Otherwise the waitpid after the kill keeps a zombie
    // from staying behind.
    if (pid_ > 0 && !terminado_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(salida_);
    if (error_ >= 0) close(error_);
}

bool ProcesoHijo::senal(int numero) { return kill(pid_, numero) == 0; }

bool ProcesoHijo::pedir_parada() { return senal(SIGTERM); }

bool ProcesoHijo::interrumpir() { return senal(SIGINT); }

void ProcesoHijo::matar() { senal(SIGKILL); }

int ProcesoHijo::terminar(std::chrono::milliseconds limite) {
    if (terminado_) return codigo_;
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin && leer(50)) {
    }
    int estado = 0;
    // waitpid has no time limit of its own, so it is polled: WNOHANG gives 0 while the child runs.
    while (std::chrono::steady_clock::now() < fin) {
        if (waitpid(pid_, &estado, WNOHANG) == pid_) {
            // Death by a signal is reported as shells do, 128 plus its number: SIGKILL (9) gives
            // 137.
            codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
            terminado_ = true;
            return codigo_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool ProcesoHijo::leer(int ms) {
    // A pipe at its end is left out (poll skips negative descriptors), so
    // that waiting on the other one does not spin.
    pollfd p[2] = {{abierta_[0] ? salida_ : -1, POLLIN, 0}, {abierta_[1] ? error_ : -1, POLLIN, 0}};
    if (!abierta_[0] && !abierta_[1]) return false;
    // A signal that interrupts the wait counts as "try again"; any other failure tells the caller
    // to stop.
    if (poll(p, 2, ms) < 0) return errno == EINTR;
    for (int i = 0; i < 2; ++i) {
        // A hang-up may arrive without POLLIN, so any event leads to a read: it returns the bytes
        // still buffered, or 0 at the end, which closes the slot.
        if (p[i].revents == 0) continue;
        char b[4096];
        const ssize_t n = read(p[i].fd, b, sizeof b);
        if (n > 0) {
            (i == 0 ? salida : error).append(b, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            abierta_[i] = false;
        }
    }
    return abierta_[0] || abierta_[1];
}

#endif

// Searches everything collected since the start, so text that came earlier counts at once and text
// split between two reads is still found. Standard error is covered just when it was joined to the
// output. Each turn waits at most about 50 ms, so the limit can be overrun by roughly that.
bool ProcesoHijo::esperar_salida(const std::string& texto, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (salida.find(texto) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= fin || !leer(50)) {
            return salida.find(texto) != std::string::npos;
        }
    }
    return true;
}

}  // namespace koltra::prueba
