#include "util/text.h"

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

} // namespace vellamor
