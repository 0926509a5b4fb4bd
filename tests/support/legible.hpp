#pragma once

#include <string>
#include <string_view>

namespace koltra::prueba {

// Receipt bytes made readable for a failure message: known ESC/POS commands
// as [NAME], a line break after each line feed, other non-printable bytes as
// \xNN. Compare legible(a) with legible(b) to get a line-by-line diff.
std::string legible(std::string_view bytes);

// Contents of a file under tests/fixtures (binary, exact); throws when unreadable.
std::string leer_fixture(std::string_view relativa);

}  // namespace koltra::prueba
