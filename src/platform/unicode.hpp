#pragma once

#include <string>
#include <string_view>

namespace koltra {

// Unicode composition (NFC) through utf8proc.

// True when NFC leaves the character as it is wherever it stands: it has no
// canonical decomposition, no combining class and never combines with the
// character before it. Conservative: false means "ask a_nfc".
bool estable_en_nfc(char32_t cp);

// Valid UTF-8 to its NFC form. Throws Error when the library refuses the text.
std::string a_nfc(std::string_view utf8_valido);

}  // namespace koltra
