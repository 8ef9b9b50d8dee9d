#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vellamor {
namespace {

// Every byte up to the blank is trimmed off the ends; bytes of UTF-8 sequences (0x80 and up,
// negative as plain char) are kept, also a no-break space, and nothing inside the text goes.
TEST(Text, TrimmingTakesBlanksAndControlCharactersOffTheEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
    std::string left;
  } cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {std::string("\0 a b \x1F", 7), "a b", "a b \x1F"},
      {"\x7F", "\x7F", "\x7F"}, // DEL is above the blank
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {" \xFF ", "\xFF", "\xFF "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(TrimText(c.text), c.trimmed);
    EXPECT_EQ(TrimView(c.text), c.trimmed);
    EXPECT_EQ(TrimLeft(c.text), c.left);
  }
}

TEST(Text, HasNoneOfChars) {
  const struct {
    const char* text;
    const char* chars;
    bool expected;
  } cases[] = {
      {"", "abc", false},
      {"name.txt", "\\/:*?\"<>|", true},
      {"na*me", "\\/:*?\"<>|", false},
      {"plain", "", true},
      {"é", "ä", true}, // different letters that share a UTF-8 lead byte
      {"Bär", "ä", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HasNoneOfChars(c.text, c.chars), c.expected) << c.text << " / " << c.chars;
}

} // namespace
} // namespace vellamor
