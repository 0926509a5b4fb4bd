#pragma once

#include <stdexcept>
#include <string>

namespace koltra {

// The one exception type our wrappers throw; what() is the platform's own
// message, which becomes {description} in log and diagnostic lines.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& mensaje) : std::runtime_error(mensaje) {}
};

}  // namespace koltra
