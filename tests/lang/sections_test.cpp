/*
 * Checks the reader for data appended to a program file: after the program image, an area begins
 * at the first beginning mark, and each section in it is a scrambled key, a 32-bit little-endian
 * length and then the data. LoadFixture writes such a file and loads it into the shared Sections()
 * state. GetSection then looks a name up in whatever area it is handed. Every test resets that
 * state before and after it runs, because a load that has succeeded is kept and not read again.
 */
#include "lang/sections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/tempdir.h"

namespace vellamor {
namespace {

// A section as the packaging step writes it: key, 32-bit little-endian length, data.
std::string Section(std::string_view name, std::string_view data, std::int64_t length = -1) {
  // The default of -1 means the data's own size; any other value writes a length field that
  // disagrees with the data, as the damaged-layout cases need.
  auto n = static_cast<std::uint32_t>(length < 0 ? static_cast<std::int64_t>(data.size()) : length);
  // Lengths below -1 go out in two's complement, so -5 is written as the bytes FB FF FF FF, which
  // the negative-length case expects to read back as empty data.
  if (length < -1) n = static_cast<std::uint32_t>(static_cast<std::int32_t>(length));
  std::string out = SectionKey(name);
  // Lowest byte first: a length of 258 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + std::string(data);
}

// An empty section under the beginning-mark name: a 23-byte key and a zero length field, 27 bytes
// that open the area.
std::string Mark() {
  return Section("Section:BeginningMark", "");
}

class SectionsTest : public ::testing::Test {
protected:
  void SetUp() override { ResetSections(); }
  void TearDown() override { ResetSections(); }

  // Loads a fixture program file made of an image and the given appended bytes.
  void LoadFixture(const std::string& appended) {
    // Clears the state first, since a load that has already succeeded ignores later calls.
    ResetSections();
    // The 1000 filler bytes stand for the image, so the area can only be found behind them.
    LoadSectionsFrom(dir_.WriteFile("program", std::string(1000, 'x') + appended));
  }
  testing::TempDir dir_;
};

TEST(SectionKey, ScramblesTheNameBetweenTwoMarks) {
  EXPECT_EQ(SectionKey("AB"), std::string("\xF7") + char('A' ^ 0x55) + char('B' ^ 0x55) + "\xF7");
  EXPECT_EQ(SectionKey(""), "\xF7\xF7");
  // 21 name bytes plus the two marks; the 20-byte language name gives 22.
  EXPECT_EQ(SectionKey("Section:BeginningMark").size(), 23u);
  EXPECT_EQ(SectionKey("Section:Vellamor.lng").size(), 22u);
  // Longer names are cut to 255 bytes; the last byte is then a name byte, decreased by one.
  std::string longName(300, 'a');
  std::string key = SectionKey(longName);
  ASSERT_EQ(key.size(), 255u);
  EXPECT_EQ(key[1], static_cast<char>('a' ^ 0x55));
  EXPECT_EQ(key[254], static_cast<char>('a' - 1));

  std::size_t length = 0;
  std::string bytes = "..." + SectionKey("X") + "..." + SectionKey("X");
  // The key starts at zero-based offset 3, so the result 4 counts from one and 0 means not found.
  // Only the first of the two copies is reported, and length receives the key's 3 bytes.
  EXPECT_EQ(FindSectionKey("X", bytes, length), 4u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(FindSectionKey("Y", bytes, length), 0u);
}

TEST_F(SectionsTest, SectionLayoutCases) {
  const std::string name = "Section:Vellamor.lng";
  struct Case {
    const char* what;
    std::string appended;
    bool found;
    std::string data;
  };
  const Case cases[] = {
      {"no appended data", "", false, ""},
      {"mark only", Mark(), false, ""},
      {"plain section", Mark() + Section(name, "DE=Ja"), true, "DE=Ja"},
      {"length zero", Mark() + Section(name, ""), true, ""},
      {"length beyond the end", Mark() + Section(name, "abc", 1000), true, "abc"},
      {"negative length", Mark() + Section(name, "abc", -5), true, ""},
      {"length shorter than the data", Mark() + Section(name, "abcdef", 2), true, "ab"},
      {"0 bytes after the key", Mark() + SectionKey(name), false, ""},
      {"3 bytes after the key", Mark() + SectionKey(name) + "\x01\x00\x00", false, ""},
      {"first of two equal names wins", Mark() + Section(name, "one") + Section(name, "two"), true,
       "one"},
      {"other letter case is another section", Mark() + Section("section:vellamor.lng", "x"), false,
       ""},
      {"section before the mark is outside the area",
       Section(name, "early") + Mark() + Section("other", "x"), false, ""},
  };
  for (const auto& c : cases) {
    LoadFixture(c.appended);
    // Prefilled so each case shows that GetSection overwrites data, leaving it empty when nothing
    // is found.
    std::string data = "stale";
    EXPECT_EQ(GetSection(name, SectionArea(), data), c.found) << c.what;
    EXPECT_EQ(data, c.data) << c.what;
  }
}

TEST_F(SectionsTest, AreaRunsFromTheFirstMarkToTheEnd) {
  std::string appended = Mark() + Section("a", "1") + Mark() + Section("b", "2");
  LoadFixture(appended);
  EXPECT_EQ(Sections().load, SectionsLoad::Loaded);
  // The area equals everything appended, so the second mark is plain data inside it and does not
  // start a new area.
  EXPECT_EQ(SectionArea(), appended);
  std::string data;
  EXPECT_TRUE(GetSection("b", SectionArea(), data));
  EXPECT_EQ(data, "2");
}

TEST_F(SectionsTest, LoadStates) {
  std::string data;
  EXPECT_EQ(Sections().load, SectionsLoad::NotTried);
  // While nothing is loaded, the lookup fails even on a valid area passed in directly.
  EXPECT_FALSE(GetSection("a", Mark() + Section("a", "1"), data)); // not loaded: never found

  // A missing or empty program file leaves "tried without result"; a later call tries again.
  std::string path = dir_.Path("late");
  LoadSectionsFrom(path);
  EXPECT_EQ(Sections().load, SectionsLoad::TriedWithoutResult);
  dir_.WriteFile("late", "");
  // Tries the same file again; an empty file still counts as no result.
  LoadSections();
  EXPECT_EQ(Sections().load, SectionsLoad::TriedWithoutResult);
  dir_.WriteFile("late", "image" + Mark() + Section("a", "1"));
  LoadSections();
  EXPECT_EQ(Sections().load, SectionsLoad::Loaded);
  EXPECT_TRUE(GetSection("a", SectionArea(), data));
  EXPECT_EQ(data, "1");

  // Once loaded, further calls do nothing.
  dir_.WriteFile("late", "image" + Mark() + Section("a", "2"));
  // The file has changed, but the loaded state ignores it, so the old value 1 is still found.
  LoadSections();
  EXPECT_TRUE(GetSection("a", SectionArea(), data));
  EXPECT_EQ(data, "1");

  // A file without the mark loads, with an empty area.
  ResetSections();
  LoadSectionsFrom(dir_.WriteFile("plain", "just an image"));
  EXPECT_EQ(Sections().load, SectionsLoad::Loaded);
  EXPECT_TRUE(SectionArea().empty());
  EXPECT_FALSE(GetSection("a", SectionArea(), data));
}

TEST_F(SectionsTest, DamagedAreasNeverReadOutsideTheBytes) {
  // Random cuts and random length fields behind a real key.
  std::mt19937 rng(99);
  const std::string name = "Section:Vellamor.lng";
  const std::string whole = Mark() + Section(name, std::string(300, 'x'));
  LoadFixture(whole);
  for (int round = 0; round < 500; ++round) {
    std::string area = whole.substr(0, rng() % (whole.size() + 1));
    // This is the offset of the language section's length field: the 23-byte mark key, its 4-byte
    // length, then the 22-byte name key, 49 bytes in all.
    std::size_t at = SectionKey("Section:BeginningMark").size() + 4 + SectionKey(name).size();
    // Random bytes go into the length field only when a cut keeps all four of its bytes.
    if (area.size() >= at + 4) {
      for (int i = 0; i < 4; ++i)
        area[at + static_cast<std::size_t>(i)] = static_cast<char>(rng());
    }
    std::string data;
    bool found = GetSection(name, area, data);
    // A section is found exactly when its length field is whole, and its data never runs past the
    // bytes behind that field, whatever the field says.
    EXPECT_EQ(found, area.size() >= at + 4);
    EXPECT_LE(data.size(), area.size() >= at + 4 ? area.size() - at - 4 : 0);
  }
}

} // namespace
} // namespace vellamor
