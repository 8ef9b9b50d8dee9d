// The system's language as a Windows-style language identifier pair, taken from the locale
// variables LC_ALL, LC_MESSAGES and LANG (the first one set and not empty).
#pragma once

#include <string_view>

namespace vellamor {

struct SystemLanguage {
  int primary = 9; // 7 German, 9 English, 10 Spanish, 14 Hungarian, 19 Dutch, 31 Turkish
  int sub = 0;     // for English: 1 US, 2 GB, 3 AU, 4 CA, 5 NZ, 6 IE; 0 otherwise
};

// Maps one locale name ("es_ES.UTF-8", "de", "C", "en_US@x") to the identifier pair.
// Languages outside the list above count as English with sub-language 0.
SystemLanguage LanguageFromLocaleName(std::string_view name);
// The identifier pair of the current environment.
SystemLanguage ReadSystemLanguage();

} // namespace vellamor
