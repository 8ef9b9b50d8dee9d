// Checks the shipped language text lang/Vellamor.lng: every German text the program shows has a
// complete group of seven languages, found the way the translation looks texts up.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lang/multilingua.h"

namespace vellamor {
namespace {

const char* const kLngPath = VELLAMOR_SOURCE_DIR "/lang/Vellamor.lng";
const char* const kProgramTextsPath = VELLAMOR_SOURCE_DIR "/tests/lang/program_texts.txt";
const std::vector<std::string> kCodes = {"DE", "EN", "HU", "ES", "TR", "NL", "EO"};

std::string ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t CountOf(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(part); pos != std::string_view::npos;
       pos = text.find(part, pos + part.size()))
    ++n;
  return n;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = 0;
    unsigned int cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// A German text as the program writes it, with the English line its group must carry when
// one is fixed.
struct ProgramText {
  std::string german;
  std::string english;
  int line = 0;
};

std::vector<ProgramText> ReadProgramTexts() {
  std::vector<ProgramText> texts;
  std::istringstream in(ReadBytes(kProgramTextsPath));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    ProgramText text;
    text.line = number;
    const std::size_t tab = line.find('\t');
    text.german = line.substr(0, tab);
    if (tab != std::string::npos) text.english = line.substr(tab + 1);
    texts.push_back(text);
  }
  return texts;
}

// How the translation splits a text before its lookup: the accelerator "&" goes, leading
// blanks become a prefix, trailing blanks, full stops and colons a suffix; the rest is the key.
struct LookupParts {
  std::string prefix, key, suffix;
};

LookupParts SplitForLookup(std::string text) {
  const std::size_t amp = text.find('&');
  if (amp != std::string::npos && amp + 1 < text.size() &&
      static_cast<unsigned char>(text[amp + 1]) > ' ')
    text.erase(amp, 1);
  LookupParts parts;
  while (!text.empty() && text.front() == ' ') {
    parts.prefix += ' ';
    text.erase(0, 1);
  }
  while (text.size() > 1 && (text.back() == ' ' || text.back() == '.' || text.back() == ':')) {
    parts.suffix.insert(parts.suffix.begin(), text.back());
    text.pop_back();
  }
  parts.key = text;
  return parts;
}

class ShippedLanguageText : public ::testing::Test {
protected:
  void SetUp() override {
    ResetMultiLingua();
    ASSERT_TRUE(MLLoadFromFile(kLngPath)) << kLngPath;
    system_ = MLSystem();
    ASSERT_NE(system_, nullptr);
  }
  void TearDown() override { ResetMultiLingua(); }

  // The first group whose German line is exactly key (the exact pass of the lookup).
  const tMLGroup* GroupOf(const std::string& key) const {
    for (const auto& group : system_->Groups)
      if (group->TextOf("DE") == key) return group.get();
    return nullptr;
  }

  tMLSystem* system_ = nullptr;
};

TEST(ShippedLanguageFile, IsUtf8WithoutBomAndEveryLineEndsInCrLf) {
  const std::string bytes = ReadBytes(kLngPath);
  ASSERT_FALSE(bytes.empty()) << kLngPath;
  EXPECT_NE(bytes.rfind("\xEF\xBB\xBF", 0), 0u) << "byte order mark at the start";
  EXPECT_TRUE(IsValidUtf8(bytes)) << "a file that is not UTF-8 is read as Windows-1252";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
    }
    if (bytes[i] == '\r') {
      ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at byte " << i;
    }
  }
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST_F(ShippedLanguageText, HasTheSevenLanguagesInOrderAndNoMergedGroups) {
  std::vector<std::string> codes;
  for (const auto& language : system_->Languages)
    codes.push_back(language->Code);
  EXPECT_EQ(codes, kCodes);
  // A missing blank line merges two groups silently (the later line of a language replaces
  // the earlier one), so the loaded groups must match the German lines of the file.
  const std::string bytes = ReadBytes(kLngPath);
  EXPECT_EQ(system_->Groups.size(), CountOf(bytes, "\nDE=") + (bytes.rfind("DE=", 0) == 0));
}

TEST_F(ShippedLanguageText, EveryGroupIsCompleteAndKeepsItsPlaceholders) {
  std::vector<std::string> germanKeys;
  for (const auto& group : system_->Groups) {
    const std::string german = group->TextOf("DE");
    SCOPED_TRACE(german);
    for (const std::string& code : kCodes) {
      const std::string text = group->TextOf(code);
      EXPECT_FALSE(text.empty()) << code << " line missing";
      EXPECT_EQ(CountOf(text, "%1"), CountOf(german, "%1")) << code << ": " << text;
      EXPECT_EQ(CountOf(text, "#13#"), CountOf(german, "#13#")) << code << ": " << text;
    }
    germanKeys.push_back(german);
  }
  // A second group with the same German line can never be reached by the lookup.
  std::sort(germanKeys.begin(), germanKeys.end());
  const auto dup = std::adjacent_find(germanKeys.begin(), germanKeys.end());
  EXPECT_EQ(dup, germanKeys.end()) << "German line twice: " << *dup;
}

TEST_F(ShippedLanguageText, EveryProgramTextHasACompleteGroupUnderItsExactGermanKey) {
  const std::vector<ProgramText> texts = ReadProgramTexts();
  ASSERT_FALSE(texts.empty()) << kProgramTextsPath;
  for (const ProgramText& text : texts) {
    SCOPED_TRACE("program_texts.txt line " + std::to_string(text.line) + ": " + text.german);
    const LookupParts parts = SplitForLookup(text.german);
    const tMLGroup* group = GroupOf(parts.key);
    ASSERT_NE(group, nullptr) << "no group with the German line '" << parts.key << "'";
    for (const std::string& code : kCodes)
      EXPECT_FALSE(group->TextOf(code).empty()) << code;
    if (!text.english.empty()) {
      EXPECT_EQ(group->TextOf("EN"), text.english);
    }
    // The real lookup must arrive at the same group, with the stripped ends put back.
    for (const std::string& code : kCodes) {
      EXPECT_EQ(system_->Translate(text.german, "DE", code),
                parts.prefix + group->TextOf(code) + parts.suffix)
          << code;
    }
  }
}

// The parts of a text between double quotes.
std::vector<std::string> Quoted(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t open = text.find('"'); open != std::string::npos;) {
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) break;
    out.push_back(text.substr(open + 1, close - open - 1));
    open = text.find('"', close + 1);
  }
  return out;
}

// A message that quotes a caption ("Please select "Compare file names" ...") quotes it as the
// window shows it, in every language: each quote is the line of the caption's group in the
// same language. Quotes that name a folder rather than a caption are listed here.
TEST_F(ShippedLanguageText, QuotedCaptionsReadAsTheCaptionsInEveryLanguage) {
  const std::vector<std::string> notCaptions = {"Programme"};
  for (const auto& group : system_->Groups) {
    const std::string german = group->TextOf("DE");
    const std::vector<std::string> quotes = Quoted(german);
    for (std::size_t i = 0; i < quotes.size(); ++i) {
      SCOPED_TRACE(german + " quote " + quotes[i]);
      if (std::find(notCaptions.begin(), notCaptions.end(), quotes[i]) != notCaptions.end())
        continue;
      const tMLGroup* caption = GroupOf(quotes[i]);
      ASSERT_NE(caption, nullptr) << "the quote is no caption's German line";
      for (const std::string& code : kCodes) {
        const std::vector<std::string> shown = Quoted(group->TextOf(code));
        ASSERT_EQ(shown.size(), quotes.size()) << code << ": " << group->TextOf(code);
        EXPECT_EQ(shown[i], caption->TextOf(code)) << code;
      }
    }
  }
}

// Windows that exist at a language switch are translated from the shown language to the new
// one, so a caption's wording in any language must lead back to its own group. Two groups may
// share a wording only when they mean the same (the same English line, ignoring case).
TEST_F(ShippedLanguageText, CaptionsSurviveSwitchingBetweenAnyTwoLanguages) {
  for (const auto& group : system_->Groups) {
    const std::string german = group->TextOf("DE");
    if (german.find("%1") != std::string::npos || german.find("#13#") != std::string::npos)
      continue; // messages are always fetched from their German default
    for (const std::string& from : kCodes) {
      for (const std::string& to : kCodes) {
        if (from == to) continue;
        const std::string shown = system_->Translate(group->TextOf(from), from, to);
        if (shown == group->TextOf(to)) continue;
        bool synonym = false;
        for (const auto& other : system_->Groups)
          synonym = synonym || (other->TextOf(to) == shown &&
                                AsciiLower(other->TextOf("EN")) == AsciiLower(group->TextOf("EN")));
        EXPECT_TRUE(synonym) << german << ": " << from << " '" << group->TextOf(from) << "' -> "
                             << to << " '" << shown << "', expected '" << group->TextOf(to) << "'";
      }
    }
  }
}

} // namespace
} // namespace vellamor
