#pragma once

#include <string>

namespace koltra {

// The local time now, written with strftime's `formato` ("HH:MM:SS" by
// default, as log lines show it).
std::string hora_local(const char* formato = "%H:%M:%S");

}  // namespace koltra
