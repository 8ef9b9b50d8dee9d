#include "image/hex32.h"

namespace vellamor {

std::string Base32Text(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  // 13 positions of 5 bits hold all 64 bits; filled from the right, low groups first.
  char text[13];
  for (int i = 12; i >= 0; --i) {
    text[i] = kDigits[value & 31u];
    value >>= 5;
  }
  int first = 0;
  while (first < 12 && text[first] == '0')
    ++first;
  return std::string(text + first, text + 13);
}

} // namespace vellamor
