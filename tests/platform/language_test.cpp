/*
 * Tests how locale names become primary and sub language numbers, and which environment variable
 * ReadSystemLanguage reads the name from.
 */
#include "platform/language.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace vellamor {
namespace {

// The language part is matched without regard to case ("EN_us" is like en_US), and region gives a
// sub value here only for en. Unknown languages such as fr, "C", "POSIX", empty names and
// three-letter codes fall back to 9, 0.
TEST(SystemLanguage, LocaleNamesMapToLanguageIdentifiers) {
  const struct {
    const char* name;
    int primary;
    int sub;
  } cases[] = {
      {"de_DE.UTF-8", 7, 0},
      {"de", 7, 0},
      {"de_AT@euro", 7, 0},
      {"es_ES.UTF-8", 10, 0},
      {"hu_HU", 14, 0},
      {"nl_BE.UTF-8", 19, 0},
      {"tr_TR.UTF-8", 31, 0},
      {"en_US.UTF-8", 9, 1},
      {"en_GB", 9, 2},
      {"en_CA.utf8", 9, 4},
      {"en", 9, 0},
      {"EN_us", 9, 1},
      {"fr_FR.UTF-8", 9, 0},
      {"C", 9, 0},
      {"C.UTF-8", 9, 0},
      {"POSIX", 9, 0},
      {"", 9, 0},
      {"deu", 9, 0},
  };
  for (const auto& c : cases) {
    SystemLanguage lang = LanguageFromLocaleName(c.name);
    EXPECT_EQ(lang.primary, c.primary) << c.name;
    EXPECT_EQ(lang.sub, c.sub) << c.name;
  }
}

// The first non-empty of LC_ALL, LC_MESSAGES and LANG wins. An empty string counts as unset, and
// with all three unset the result is 9.
TEST(SystemLanguage, FirstNonEmptyOfLcAllLcMessagesLang) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int primary;
  } cases[] = {
      {"de_DE", "es_ES", "hu_HU", 7},  {nullptr, "es_ES", "hu_HU", 10}, {"", "", "hu_HU", 14},
      {nullptr, nullptr, "nl_NL", 19}, {nullptr, nullptr, nullptr, 9},
  };
  for (const auto& c : cases) {
    // A nullptr value leaves the variable unset.
    testing::ScopedEnv a("LC_ALL", c.lcAll);
    testing::ScopedEnv m("LC_MESSAGES", c.lcMessages);
    testing::ScopedEnv l("LANG", c.lang);
    EXPECT_EQ(ReadSystemLanguage().primary, c.primary);
  }
}

} // namespace
} // namespace vellamor
