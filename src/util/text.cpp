/*
 * Trims bytes up to 0x20 off the ends of views without copying, and tests a text against a set of
 * characters by decoding both into code points.
 */
#include "util/text.h"

#include "util/utf8.h"

namespace vellamor {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimText(std::string_view text) {
  return std::string(TrimView(text));
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  return s;
}

bool HasNoneOfChars(std::string_view text, std::string_view chars) {
  // An empty text answers false. Invalid bytes decode to raw-byte code points in both strings, so
  // a stray byte in chars matches the same byte in text.
  if (text.empty()) return false;
  std::u32string set = ToCodePoints(chars);
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = DecodeUtf8(text, pos);
    if (set.find(c) != std::u32string::npos) return false;
  }
  return true;
}

} // namespace vellamor
