#pragma once

#include <string>
#include <string_view>

namespace koltra {

// MD5 digest of `datos` as 32 lower-case hexadecimal characters.
std::string md5_hex(std::string_view datos);

}  // namespace koltra
