/*
 * Decodes and encodes UTF-8, turning each invalid byte into the code point kRawByteBase + byte,
 * which AppendUtf8 writes back as that single byte, so such bytes survive a decode and re-encode.
 * Case mapping uses the tables of a UTF-8 locale opened once, or fixed Latin fallbacks when none
 * exists, and passes raw bytes through unchanged. The code page functions map bytes from 0x80 up
 * through the two tables and search them in reverse.
 */
#include "util/utf8.h"

#include <locale.h>
#include <wctype.h>

namespace vellamor {

namespace {

// Unicode values of the upper halves of the two code pages.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// The case tables of the C.UTF-8 locale, independent of what the process has set.
locale_t CaseLocale() {
  // Made once; when neither locale exists loc is null and UpperChar and LowerChar use the
  // fallbacks.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
      l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// Latin-1 and Latin Extended-A, for a system without a UTF-8 locale.
char32_t FallbackUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // 0xE0 to 0xFE, except 0xF7, move down by 32: 0xE9 gives 0xC9.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c == 0x131) return 'I';
  // Most pairs here have the upper form on the even code point (0x101 gives 0x100); in
  // 0x139..0x148 and 0x179..0x17E it is the odd one (0x13A gives 0x139). The excluded code points
  // come back unchanged.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  return c;
}

char32_t FallbackLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c == 0x130) return 'i';
  if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  return c;
}

// Only bytes 0x80 to 0xFF can be raw, since smaller bytes always decode as themselves.
bool IsRawByte(char32_t c) {
  return c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF;
}

// ASCII bytes are mapped directly; anything else is decoded, mapped and re-encoded, and raw bytes
// come back as the same byte.
template <class Map> std::string MapChars(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(map(byte));
      ++pos;
      continue;
    }
    AppendUtf8(out, map(DecodeUtf8(text, pos)));
  }
  return out;
}

} // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = at(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  // Lead bytes 0xC0, 0xC1 and 0xF5 and up can start no valid sequence and fall to the raw-byte
  // case.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kRawByteBase + b0;
  }
  // All extra bytes must lie within the text: with 2 bytes left and a 3-byte lead, 0 + 2 >= 2
  // makes the lead raw.
  if (pos + extra >= text.size()) {
    ++pos;
    return kRawByteBase + b0;
  }
  for (int i = 1; i <= extra; ++i) {
    unsigned char b = at(pos + i);
    // Only the lead byte becomes raw and pos moves by one, so the following bytes are decoded on
    // their own.
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kRawByteBase + b0;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past 0x10FFFF and
  // surrogates.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kRawByteBase + b0;
  }
  pos += extra + 1;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Checked before the ranges, else a raw byte would be written as a multi-byte sequence.
  if (IsRawByte(c)) {
    out += static_cast<char>(c - kRawByteBase);
    return;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string ToCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size())
    out += DecodeUtf8(text, pos);
  return out;
}

std::string FromCodePoints(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars)
    AppendUtf8(out, c);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    char32_t c = DecodeUtf8(text, pos);
    // A valid sequence advances at least two bytes, so a one-byte advance with a raw value marks
    // an invalid byte.
    if (pos == start + 1 && IsRawByte(c)) return false;
  }
  return true;
}

// Counts code points, each invalid byte counting as one.
std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    DecodeUtf8(text, pos);
    ++n;
  }
  return n;
}

char32_t UpperChar(char32_t c) {
  // ASCII is mapped by hand, whatever the locale's tables say.
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (IsRawByte(c)) return c;
  locale_t loc = CaseLocale();
  if (loc == static_cast<locale_t>(0)) return FallbackUpper(c);
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

char32_t LowerChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (IsRawByte(c)) return c;
  locale_t loc = CaseLocale();
  if (loc == static_cast<locale_t>(0)) return FallbackLower(c);
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

std::string Utf8Upper(std::string_view text) {
  return MapChars(text, UpperChar);
}
std::string Utf8Lower(std::string_view text) {
  return MapChars(text, LowerChar);
}
std::string Utf8Fold(std::string_view text) {
  // Upper then lower, so different lower forms of one upper letter meet: with the fallback, 0x131
  // goes to 'I' and then 'i'.
  return MapChars(text, [](char32_t c) { return LowerChar(UpperChar(c)); });
}

char32_t Cp1252ToChar(unsigned char byte) {
  // Only 0x80 to 0x9F differ from Latin-1; every other byte is its own code point.
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

int CharToCp1252(char32_t c) {
  // ASCII and 0xA0 to 0xFF are their own bytes; the rest are searched in the table, -1 when
  // absent.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes)
    AppendUtf8(out, Cp1252ToChar(static_cast<unsigned char>(ch)));
  return out;
}

// Each code point with no byte, including each one decoded from an invalid byte that the table
// lacks, becomes one replacement character.
std::string Utf8ToCp1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = DecodeUtf8(text, pos);
    int b = CharToCp1252(c);
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

char32_t Cp850ToChar(unsigned char byte) {
  // Every byte of 0x80 and up is taken from the table.
  if (byte >= 0x80) return kCp850High[byte - 0x80];
  return byte;
}

int CharToCp850(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // Linear search over the 128 entries; -1 when the character has no byte.
  for (int i = 0; i < 128; ++i)
    if (kCp850High[i] == c) return 0x80 + i;
  return -1;
}

} // namespace vellamor
