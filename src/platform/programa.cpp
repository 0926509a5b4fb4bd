/*
 * Asks the operating system for the executable's path and drops the file name; failures select the
 * next fallback, ending at ".".
 */
#include "platform/programa.hpp"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace koltra {

std::filesystem::path carpeta_del_programa() {
    namespace fs = std::filesystem;
    std::error_code ec;
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A truncated path is reported as n equal to the buffer size, so only a shorter one is
    // complete.
    if (n > 0 && n < buffer.size()) {
        buffer.resize(n);
        return fs::path(buffer).parent_path();
    }
#else
    const fs::path ejecutable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !ejecutable.empty()) return ejecutable.parent_path();
#endif
    fs::path actual = fs::current_path(ec);
    return ec ? fs::path(".") : actual;
}

}  // namespace koltra
