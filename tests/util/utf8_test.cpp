#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vellamor {
namespace {

TEST(Utf8, InvalidBytesSurviveEveryTransformation) {
  const std::string cases[] = {
      "plain",
      "Bär\xFF",          // a stray byte
      "\xC3",             // truncated two-byte sequence
      "\xE2\x82",         // truncated three-byte sequence
      "\xC0\xAF",         // overlong "/"
      "\xED\xA0\x80",     // encoded surrogate
      "\xF4\x90\x80\x80", // above U+10FFFF
      std::string("a\0b", 3),
  };
  for (const auto& s : cases)
    EXPECT_EQ(FromCodePoints(ToCodePoints(s)), s);
  EXPECT_TRUE(IsValidUtf8("Español €"));
  EXPECT_TRUE(IsValidUtf8(""));
  for (const char* bad :
       {"Bär\xFF", "\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  EXPECT_EQ(Utf8Length("Bär€\xFF"), 5u);
  // A stray byte stays a byte: upper-casing does not turn it into a letter.
  EXPECT_EQ(Utf8Upper("a\xE4"), "A\xE4");
}

TEST(Utf8, CaseMappingPerCodePoint) {
  const struct {
    const char* lower;
    const char* upper;
  } cases[] = {
      {"ärger über öl", "ÄRGER ÜBER ÖL"},
      {"español", "ESPAÑOL"},
      {"çığ", "ÇIĞ"}, // Turkish dotless i upper-cases to I
      {"łódź", "ŁÓDŹ"},
      {"ελλάδα", "ΕΛΛΆΔΑ"},
      {"ß", "ß"}, // no single-character upper case
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8Upper(c.lower), c.upper) << c.lower;
  EXPECT_EQ(Utf8Lower("ÄÖÜ İ"), "äöü i");
  EXPECT_EQ(Utf8Fold("Straße"), Utf8Fold("STRAßE"));
}

TEST(Utf8, CodePages) {
  // Every Windows-1252 byte round-trips through UTF-8.
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80\x84\xE4\xF1"), "€„äñ");
  EXPECT_EQ(Utf8ToCp1252("Ğ€ä\xFF"), "?\x80\xE4?");
  EXPECT_EQ(CharToCp850(U'ä'), 0x84);
  EXPECT_EQ(CharToCp850(U'€'), -1);
  EXPECT_EQ(Cp850ToChar(0x94), U'ö');
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(CharToCp850(Cp850ToChar(static_cast<unsigned char>(b))), b);
}

} // namespace
} // namespace vellamor
