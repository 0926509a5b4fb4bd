/*
 * Takes an exclusive lock on a file without waiting, through LockFileEx on Windows and flock
 * elsewhere. tomar opens the file, tries the lock and keeps the handle in manija_ only on success,
 * so the lock lasts as long as the object.
 */
#include "config/cerrojo.hpp"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace koltra {

#if defined(_WIN32)
struct CerrojoCarpeta::Manija {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Manija() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
#else
struct CerrojoCarpeta::Manija {
    int fd = -1;
    ~Manija() {
        if (fd >= 0) ::close(fd);  // closing lets go of the lock
    }
};
#endif

CerrojoCarpeta::CerrojoCarpeta(const std::filesystem::path& carpeta)
    : ruta_(carpeta / NOMBRE) {}

// Defined here because unique_ptr needs the complete Manija to destroy it.
CerrojoCarpeta::~CerrojoCarpeta() = default;

CerrojoCarpeta::Resultado CerrojoCarpeta::tomar() {
    // A second open would compete with this object's own lock and answer `ocupado`.
    if (manija_) return Resultado::tomado;
    auto m = std::make_unique<Manija>();
#if defined(_WIN32)
    // Sharing is allowed so that a second agent can open the file and fail at the lock, which
    // tells `ocupado` from `sin_cerrojo`.
    m->h = CreateFileW(ruta_.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m->h == INVALID_HANDLE_VALUE) return Resultado::sin_cerrojo;
    OVERLAPPED o{};
    if (!LockFileEx(m->h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
        return GetLastError() == ERROR_LOCK_VIOLATION ? Resultado::ocupado : Resultado::sin_cerrojo;
    }
#else
    m->fd = ::open(ruta_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m->fd < 0) return Resultado::sin_cerrojo;
    if (::flock(m->fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before `m` is destroyed and closes the descriptor.
        return errno == EWOULDBLOCK ? Resultado::ocupado : Resultado::sin_cerrojo;
    }
#endif
    manija_ = std::move(m);
    return Resultado::tomado;
}

}  // namespace koltra
