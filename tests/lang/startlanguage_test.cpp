/*
 * Checks how the program picks its language text and its starting language. LoadProgramLanguage
 * first looks for the language section in the area appended to the program file; when that is
 * missing or empty, it reads the .lng file beside the program. StartLanguageCode then maps the
 * locale variables onto a loaded language code. The sections state and the multilingual system are
 * shared globals, so each case resets both and points Sections().programFile at the program before
 * loading.
 */
#include "lang/startlanguage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "lang/multilingua.h"
#include "lang/sections.h"
#include "lang/texttable.h"
#include "support/tempdir.h"
#include "util/basics.h"

namespace vellamor {
namespace {

// Two groups. HU has a line only in the first, so in Hungarian the second group falls back to its
// English line.
constexpr char kFixture[] = "DE=NICHT\r\nEN=NOT\r\nES=NO\r\nHU=NEM\r\n\r\n"
                            "DE=Abbruch\r\nEN=Cancel\r\nES=Cancelar\r\n";

// Key, then the data's size as a 32-bit little-endian length, then the data, as the packaging step
// writes a section.
std::string Section(std::string_view name, std::string_view data) {
  auto n = static_cast<std::uint32_t>(data.size());
  std::string out = SectionKey(name);
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + std::string(data);
}

class StartLanguageTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetSections();
    ResetMultiLingua();
  }
  void TearDown() override {
    ResetSections();
    ResetMultiLingua();
  }
  // A program file of the given appended bytes and, when lng is given, a .lng file beside it.
  std::string MakeProgram(const std::string& appended, const char* lng) {
    // The 4096 filler bytes stand for the program image.
    std::string program = dir_.WriteFile("bin/prog", std::string(4096, 'i') + appended);
    // Removes a .lng file left by an earlier case, so a case without one really has none.
    std::remove(dir_.Path("bin/prog.lng").c_str());
    if (lng != nullptr) dir_.WriteFile("bin/prog.lng", lng);
    Sections().programFile = program;
    return program;
  }
  testing::TempDir dir_;
};

TEST_F(StartLanguageTest, SectionFirstThenTheLngFileBesideTheProgram) {
  const std::string mark = Section("Section:BeginningMark", "");
  struct Case {
    const char* what;
    std::string appended;
    const char* lng;
    bool loaded;
    const char* spanish; // translation of "NICHT" after the load
  };
  // The spanish column shows which text won: NO comes from the section and FILE from the file
  // beside the program. An empty section counts as absent.
  const Case cases[] = {
      {"section", mark + Section(kLanguageSectionName, kFixture), "DE=NICHT\nES=FILE", true, "NO"},
      {"empty section", mark + Section(kLanguageSectionName, ""), "DE=NICHT\nES=FILE", true,
       "FILE"},
      {"no section", mark, "DE=NICHT\nES=FILE", true, "FILE"},
      {"no area", "", "DE=NICHT\nES=FILE", true, "FILE"},
      {"nothing at all", "", nullptr, false, "NICHT"},
  };
  for (const auto& c : cases) {
    ResetSections();
    ResetMultiLingua();
    std::string program = MakeProgram(c.appended, c.lng);
    EXPECT_EQ(LoadProgramLanguage(program), c.loaded) << c.what;
    // Even when nothing is loaded, the system is queried, and Translate hands NICHT back
    // unchanged.
    EXPECT_EQ(MLSystem()->Translate("NICHT", "DE", "ES"), c.spanish) << c.what;
  }
}

TEST_F(StartLanguageTest, StartCodeFollowsTheSystemLanguage) {
  MakeProgram("", kFixture);
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* code;
    const char* cancel;
  };
  // LC_ALL comes before LC_MESSAGES, which comes before LANG. An empty variable is passed over, a
  // language with no loaded code becomes EN, and with no variable at all the code is EN as well.
  const Case cases[] = {
      {nullptr, nullptr, "es_ES.UTF-8", "ES", "Cancelar"},
      {nullptr, nullptr, "fr_FR.UTF-8", "EN", "Cancel"},
      {nullptr, nullptr, "de_DE.UTF-8", "DE", "Abbruch"},
      {"", "", "hu_HU", "HU", "Cancel"}, // empty variables are passed over
      {nullptr, "es_MX", "de_DE", "ES", "Cancelar"},
      {"de_AT.UTF-8", "es_ES", "fr_FR", "DE", "Abbruch"},
      {nullptr, nullptr, nullptr, "EN", "Cancel"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv all("LC_ALL", c.lcAll);
    testing::ScopedEnv messages("LC_MESSAGES", c.lcMessages);
    testing::ScopedEnv lang("LANG", c.lang);
    ResetSections();
    ResetMultiLingua();
    Sections().programFile = dir_.Path("bin/prog");
    ASSERT_TRUE(LoadProgramLanguage(dir_.Path("bin/prog")));
    std::string code = StartLanguageCode();
    EXPECT_EQ(code, c.code) << (c.lang ? c.lang : "-");
    // Switches from the code set at load time to the start code, so that MLText translates from
    // German into it.
    MLSwitchLanguage(MLSystem()->CurrentCode, code);
    auto table = MakeTextTable({"Test", "Abbruch"});
    EXPECT_EQ(MLText(table.get(), 1), c.cancel) << (c.lang ? c.lang : "-");
  }
}

TEST_F(StartLanguageTest, UsEnglishResolvesToUsOnlyWhenLoaded) {
  // The loaded text has a US line, which the US result below depends on.
  MakeProgram("", "DE=Farbe\nEN=Colour\nUS=Color\n");
  testing::ScopedEnv all("LC_ALL", nullptr);
  testing::ScopedEnv messages("LC_MESSAGES", nullptr);
  // Both en_US and en_CA resolve to US, while en_GB stays EN.
  for (const char* lang : {"en_US.UTF-8", "en_CA"}) {
    testing::ScopedEnv l("LANG", lang);
    ResetMultiLingua();
    LoadProgramLanguage(dir_.Path("bin/prog"));
    EXPECT_EQ(StartLanguageCode(), "US") << lang;
  }
  testing::ScopedEnv gb("LANG", "en_GB.UTF-8");
  ResetMultiLingua();
  LoadProgramLanguage(dir_.Path("bin/prog"));
  EXPECT_EQ(StartLanguageCode(), "EN");
}

// The built command-line program carries the language text as its section, byte for byte, and
// a copy of it without the section area falls back to the .lng file beside it.
TEST_F(StartLanguageTest, BuiltProgramCarriesTheLanguageSection) {
  // The build directories come in as macros, so this test needs the command-line program to be
  // built first.
  const std::string binary = std::string(VELLAMOR_BINARY_DIR) + "/bin/vellamor-cli";
  const std::string lng = ReadWholeFile(std::string(VELLAMOR_SOURCE_DIR) + "/lang/Vellamor.lng");
  ASSERT_FALSE(lng.empty());
  const std::string image = ReadWholeFile(binary);
  ASSERT_FALSE(image.empty()) << binary << " is not built";

  LoadSectionsFrom(binary);
  std::string data;
  ASSERT_TRUE(GetSection(kLanguageSectionName, SectionArea(), data));
  EXPECT_TRUE(data == lng) << "section differs from lang/Vellamor.lng";
  // The mark found is the appended one: the area is exactly the two sections at the end.
  const std::size_t areaSize = 23 + 4 + 22 + 4 + lng.size();
  EXPECT_EQ(SectionArea().size(), areaSize);
  EXPECT_TRUE(LoadProgramLanguage(binary));
  EXPECT_GT(MLSystem()->Groups.size(), 100u);

  // Cut the area off and put a distinct language text beside the copy.
  ASSERT_GT(image.size(), areaSize);
  // Dropping the last areaSize bytes removes both sections, so the copy has no mark left.
  std::string copy = dir_.WriteFile("copy/vellamor-cli", image.substr(0, image.size() - areaSize));
  dir_.WriteFile("copy/vellamor-cli.lng", "DE=NICHT\nEN=NOT (beside)\n");
  ResetSections();
  ResetMultiLingua();
  Sections().programFile = copy;
  EXPECT_TRUE(LoadProgramLanguage(copy));
  EXPECT_TRUE(SectionArea().empty());
  // The distinct English line proves that the file beside the copy was read.
  EXPECT_EQ(MLSystem()->Translate("NICHT", "DE", "EN"), "NOT (beside)");
}

} // namespace
} // namespace vellamor
