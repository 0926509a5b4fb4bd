#pragma once

#include <optional>
#include <string_view>

namespace koltra {

// The one reader of whole numbers written as text (settings, job records,
// command-line options). Decimal digits only, white space around them
// ignored; with `con_signo` a leading + or - is accepted. A value beyond
// long long saturates. None for anything else ("", "1.5", "0x10", "3s").
std::optional<long long> leer_entero(std::string_view texto, bool con_signo = true);

// The same, but a fraction after a point is dropped: "57.5" gives 57 and
// ".5" gives 0.
std::optional<long long> leer_entero_truncado(std::string_view texto);

}  // namespace koltra
