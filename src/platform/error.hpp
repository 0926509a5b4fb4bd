#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace koltra {

// The one exception type our wrappers throw; what() is the platform's own
// message, which becomes {description} in log and diagnostic lines.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& mensaje) : std::runtime_error(mensaje) {}
};

// The platform's text for an error, in UTF-8. On Windows, system errors come
// from FormatMessageW (in the system's language; the narrow form would be in
// the ANSI code page), without the trailing line break.
std::string mensaje_de(const std::error_code& ec);

#if defined(_WIN32)
// The text of a Windows error code (GetLastError, WSAGetLastError).
std::string mensaje_de_windows(unsigned long codigo);
#endif

}  // namespace koltra
