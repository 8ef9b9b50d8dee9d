/*
 * Turns a locale name into a language identifier pair: the name is cut before its codeset or
 * modifier, split into language and territory at "_" or "-", both lower-cased, and matched against
 * a short list. ReadSystemLanguage feeds it the first non-empty of three environment variables.
 */
#include "platform/language.h"

#include <cstdlib>
#include <string>

namespace vellamor {

namespace {

// Lower-cases ASCII only; bytes outside A to Z, UTF-8 bytes included, pass through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

} // namespace

SystemLanguage LanguageFromLocaleName(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  auto end = name.find_first_of(".@");
  std::string_view base = name.substr(0, end);
  auto sep = base.find_first_of("_-");
  std::string language = Lower(base.substr(0, sep));
  // With no separator the territory is empty, so a bare "en" matches no English entry and keeps
  // sub 0.
  std::string territory = sep == std::string_view::npos ? "" : Lower(base.substr(sep + 1));

  if (language == "de") return {7, 0};
  if (language == "es") return {10, 0};
  if (language == "hu") return {14, 0};
  if (language == "nl") return {19, 0};
  if (language == "tr") return {31, 0};
  // Every other language, including "C" and "POSIX" (lower-cased to "c" and "posix"), falls back
  // to English with sub 0.
  if (language != "en") return {9, 0};
  struct Territory {
    const char* name;
    int sub;
  };
  static const Territory kEnglish[] = {{"us", 1}, {"gb", 2}, {"au", 3},
                                       {"ca", 4}, {"nz", 5}, {"ie", 6}};
  // Example: "en_GB.UTF-8" gives base "en_GB", language "en" and territory "gb", so {9, 2}.
  for (const auto& t : kEnglish)
    if (territory == t.name) return {9, t.sub};
  return {9, 0};
}

SystemLanguage ReadSystemLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return LanguageFromLocaleName(value);
  }
  // No variable set gives the same English default as an unknown name.
  return {9, 0};
}

} // namespace vellamor
