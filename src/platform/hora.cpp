/*
 * Formats the current local time through a 64-byte buffer; a result that does not fit, terminator
 * included, comes back empty.
 */
#include "platform/hora.hpp"

#include <ctime>

namespace koltra {

std::string hora_local(const char* formato) {
    const std::time_t ahora = std::time(nullptr);
    std::tm partes{};
#ifdef _WIN32
    localtime_s(&partes, &ahora);
#else
    localtime_r(&ahora, &partes);
#endif
    char texto[64];
    const std::size_t n = std::strftime(texto, sizeof texto, formato, &partes);
    return std::string(texto, n);
}

}  // namespace koltra
