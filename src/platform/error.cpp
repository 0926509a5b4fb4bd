/*
 * Turns platform error codes into UTF-8 text. On Windows, system-category codes go through
 * FormatMessageW and a conversion from UTF-16; other categories, and other platforms, use the
 * error_code's own message.
 */
#include "platform/error.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace koltra {

#if defined(_WIN32)

std::string mensaje_de_windows(unsigned long codigo) {
    wchar_t* texto = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    std::string r;
    if (n > 0 && texto != nullptr) {
        DWORD largo = n;
        while (largo > 0 && (texto[largo - 1] == L'\r' || texto[largo - 1] == L'\n' ||
                             texto[largo - 1] == L' ')) {
            --largo;
        }
        // This first call only measures. Passing the length keeps a terminator out of the count,
        // and text trimmed to nothing gives 0, which leads to the numeric form below, such as
        // "error 5".
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, texto, static_cast<int>(largo), nullptr,
                                              0, nullptr, nullptr);
        if (bytes > 0) {
            r.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, texto, static_cast<int>(largo), r.data(), bytes,
                                nullptr, nullptr);
        }
    }
    if (texto != nullptr) LocalFree(texto);
    if (r.empty()) r = "error " + std::to_string(codigo);
    return r;
}

std::string mensaje_de(const std::error_code& ec) {
    // Other categories may hold errno values, which would pick an unrelated message if read as
    // Windows codes.
    if (ec.category() == std::system_category()) {
        return mensaje_de_windows(static_cast<unsigned long>(ec.value()));
    }
    return ec.message();
}

#else

std::string mensaje_de(const std::error_code& ec) { return ec.message(); }

#endif

}  // namespace koltra
