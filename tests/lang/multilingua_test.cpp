#include "lang/multilingua.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lang/texttable.h"
#include "support/tempdir.h"
#include "util/utf8.h"

namespace vellamor {
namespace {

// A small language text in the shipped format: CR LF line ends, groups split by blank lines.
constexpr char kFixture[] =
    "DE=NICHT\r\nEN=NOT\r\nHU=NEM\r\nES=NO\r\nTR=DEĞİL\r\nNL=NIET\r\nEO=NE\r\n"
    "\r\n"
    "DE=Datei öffnen...\r\nEN=Open file...\r\nES=Abrir archivo...\r\n"
    "\r\n\r\n"
    "DE=Basis-Ordner:\r\nEN=Base folder:\r\n"
    "\r\n"
    "DE=Löschen auf eigene Gefahr!\r\nEN=Delete at your own risk!\r\n"
    "\r\n"
    "DE=Nur Deutsch\r\n"
    "\r\n"
    "DE=Fertig!.\r\nEN=Done!.\r\n"
    "\r\n"
    "DE=%1 Dateien gelöscht\r\nEN=%1 files deleted\r\nES=%1 archivos borrados\r\n"
    "\r\n"
    "DE=Zeile eins#13#Zeile zwei\r\nEN=Line one#13#line two\r\n"
    "\r\n"
    "DE=Hilfe|zum Programm\r\nEN=Help\r\n";

class MultiLinguaTest : public ::testing::Test {
protected:
  void SetUp() override { ResetMultiLingua(); }
  void TearDown() override { ResetMultiLingua(); }
  tMLSystem& ml() { return *MLSystem(); }
  std::string T(std::string_view text, const char* to, const char* from = "DE") {
    return ml().Translate(text, from, to);
  }
};

TEST_F(MultiLinguaTest, LoadsGroupsAndLanguagesInOrderOfFirstAppearance) {
  MLLoadFromText(kFixture);
  std::vector<std::string> codes;
  for (const auto& l : ml().Languages)
    codes.push_back(l->Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"DE", "EN", "HU", "ES", "TR", "NL", "EO"}));
  EXPECT_EQ(ml().Groups.size(), 9u);
  EXPECT_EQ(ml().Groups[0]->TextOf("TR"), "DEĞİL");
  // Clean-up: trailing "...", ":" go; "!." keeps the full stop; a lone "!" stays.
  EXPECT_EQ(ml().Groups[1]->TextOf("DE"), "Datei öffnen");
  EXPECT_EQ(ml().Groups[2]->TextOf("EN"), "Base folder");
  EXPECT_EQ(ml().Groups[3]->TextOf("DE"), "Löschen auf eigene Gefahr!");
  EXPECT_EQ(ml().Groups[5]->TextOf("EN"), "Done.");
  // A second load replaces everything.
  MLLoadFromText("EN=x\nFR=y\n");
  EXPECT_EQ(ml().Groups.size(), 1u);
  EXPECT_EQ(ml().IndexOfLanguage("DE"), -1);
  EXPECT_EQ(ml().IndexOfLanguage("FR"), 1);
}

TEST_F(MultiLinguaTest, KeyRules) {
  // Each line stands alone in its group, so a group exists exactly when its key is accepted.
  struct Case {
    const char* line;
    const char* code; // "" = ignored
  };
  const Case cases[] = {
      {"DE=text", "DE"},  {"  de  =text", "DE"},   {"Nl=text", "NL"}, {"DE12=text", "DE"},
      {"DE0=text", ""},   {"DE1x=text", ""},       {"DE-1=text", ""}, {"D=text", ""},
      {"DEUT=text", ""},  {"//=prop", ""},         {"=text", ""},     {"no equals sign", ""},
      {"TR=", ""},        {"DE99999999999=x", ""}, {"ÄB=text", ""},   {"DA=text", "DA"},
      {"XYZ=a=b", "XYZ"},
  };
  for (const auto& c : cases) {
    ResetMultiLingua();
    MLLoadFromText(c.line);
    if (*c.code == '\0') {
      EXPECT_TRUE(ml().Groups.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(ml().Groups.size(), 1u) << c.line;
    EXPECT_FALSE(ml().Groups[0]->TextOf(c.code).empty()) << c.line;
  }
  ResetMultiLingua();
  MLLoadFromText("XYZ=a=b");
  EXPECT_EQ(ml().Groups[0]->TextOf("XYZ"), "a=b");
}

TEST_F(MultiLinguaTest, LineEndsAndGarbageDoNotBreakTheGroups) {
  // LF, CR and CR LF mixed, control characters in "blank" lines, garbage lines inside groups.
  MLLoadFromText("DE=Eins\rEN=One\n\t \r\nGARBAGE LINE\nDE=Zwei\r\n%%%%=\nEN=Two\r\r\n\x01\n"
                 "DE=Drei");
  ASSERT_EQ(ml().Groups.size(), 3u);
  EXPECT_EQ(ml().Groups[0]->TextOf("EN"), "One");
  EXPECT_EQ(ml().Groups[1]->TextOf("EN"), "Two");
  EXPECT_EQ(ml().Groups[2]->TextOf("DE"), "Drei");
}

TEST_F(MultiLinguaTest, TextThatIsNotUtf8IsReadAsWindows1252) {
  // "Löschen" and "Español" in Windows-1252, plus a byte (0x80) that is the euro sign there.
  MLLoadFromText("DE=L\xF6schen \x80\r\nES=Espa\xF1ol\r\n");
  ASSERT_EQ(ml().Groups.size(), 1u);
  EXPECT_EQ(ml().Groups[0]->TextOf("DE"), "Löschen €");
  EXPECT_EQ(T("Löschen €", "ES"), "Español");
  // A UTF-8 byte order mark is not part of the first key.
  ResetMultiLingua();
  MLLoadFromText("\xEF\xBB\xBF"
                 "DE=a\nEN=b");
  EXPECT_EQ(T("a", "EN"), "b");
}

TEST_F(MultiLinguaTest, TranslateKeepsAffixesAndDropsTheAccelerator) {
  MLLoadFromText(kFixture);
  struct Case {
    const char* text;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"&Datei öffnen...", "EN", "Open file..."},
      {"Datei öffnen...", "ES", "Abrir archivo..."},
      {"Basis-Ordner:", "EN", "Base folder:"},
      {"  Basis-Ordner", "EN", "  Base folder"},
      {"NICHT", "TR", "DEĞİL"},
      {"Löschen auf eigene Gefahr!", "EN", "Delete at your own risk!"},
      {"Fertig.", "EN", "Done."}, // the stored text kept its full stop
      {"Fertig...", "EN", "Done..."},
      {".", "EN", "."},
      {"", "EN", ""},
      {"   ", "EN", "   "},
      {"Unbekannt & so", "EN", "Unbekannt & so"},
      {"&Unbekannt", "EN", "Unbekannt"},
      {"A&&B", "EN", "A&B"},
      {"NICHT", "XX", "NICHT"}, // not a loaded language
  };
  for (const auto& c : cases)
    EXPECT_EQ(T(c.text, c.to), c.expected) << c.text << " -> " << c.to;
  EXPECT_EQ(ml().Translate("NICHT", "XX", "EN"), "NICHT");
}

TEST_F(MultiLinguaTest, MissingLinesFallBackToEnglishThenGerman) {
  MLLoadFromText(kFixture);
  EXPECT_EQ(T("Basis-Ordner", "TR"), "Base folder");
  EXPECT_EQ(T("Nur Deutsch", "TR"), "Nur Deutsch");
  EXPECT_EQ(T("Nur Deutsch", "EN"), "Nur Deutsch");
  // US shares EN's lines.
  MLLoadFromText("DE=Datei\nEN=File\nUS=File (US)\n\nDE=Ordner\nEN=Folder\n");
  EXPECT_EQ(T("Datei", "US"), "File (US)");
  EXPECT_EQ(T("Ordner", "US"), "Folder");
}

TEST_F(MultiLinguaTest, TolerantPassMatchesCaseAccentsAndOemText) {
  MLLoadFromText(kFixture);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"datei ÖFFNEN", "Open file"},      // letter case
      {"Datei offnen", "Open file"},      // accents removed
      {"DATEI OFFNEN", "Open file"},      // accents removed and case
      {"Datei \u201Dffnen", "Open file"}, // "ö" as its code page 850 byte read as Windows-1252
      {"Datei oeffnen", "Datei oeffnen"}, // no match: unchanged
  };
  for (const auto& c : cases)
    EXPECT_EQ(T(c.text, "EN"), c.expected) << c.text;
}

TEST_F(MultiLinguaTest, SwitchingBackFromALanguageThatLacksALine) {
  MLLoadFromText(kFixture);
  // A Turkish window shows the English line of a group without a Turkish one; switching it to
  // Spanish or German still finds the group.
  EXPECT_EQ(T("Base folder", "DE", "TR"), "Basis-Ordner");
  EXPECT_EQ(T("Open file...", "ES", "TR"), "Abrir archivo...");
  EXPECT_EQ(T("DEĞİL", "HU", "TR"), "NEM");
}

TEST_F(MultiLinguaTest, HintsTranslateOnlyTheirFirstPart) {
  MLLoadFromText(kFixture);
  EXPECT_EQ(ml().TranslateHint("NICHT|lange Erklärung", "DE", "EN"), "NOT|lange Erklärung");
  EXPECT_EQ(ml().TranslateHint("NICHT", "DE", "EN"), "NOT");
  EXPECT_EQ(ml().TranslateHint("", "DE", "EN"), "");
  EXPECT_EQ(ml().TranslateHint("|nur Rest", "DE", "EN"), "|nur Rest");
}

TEST_F(MultiLinguaTest, LanguageNamesAndTheMenu) {
  MLLoadFromText("DE=a\nEN=b\nHU=c\nUS=d\nDA=e\nTR=f\nES=g\n");
  EXPECT_EQ(ml().Languages[3]->BaseCode, "EN");
  EXPECT_EQ(ml().Languages[3]->NativeName, "English");
  EXPECT_EQ(ml().Languages[4]->NativeName, "");
  std::vector<std::string> captions;
  std::vector<std::string> codes;
  for (const auto& e : ml().BuildLanguageMenu(true)) {
    captions.push_back(e.caption);
    codes.push_back(ml().Languages[static_cast<std::size_t>(e.languageIndex)]->Code);
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{"DA", "Deutsch (German)", "English", "Español (Spanish)",
                                      "Magyar (Hungarian)", "Türkçe (Turkish)"}));
  EXPECT_EQ(codes, (std::vector<std::string>{"DA", "DE", "EN", "ES", "HU", "TR"}));
  EXPECT_EQ(ml().BuildLanguageMenu(false).size(), 5u);

  const struct {
    const char* caption;
    const char* code;
  } names[] = {
      {"Magyar (Hungarian)", "HU"},
      {"  magyar  ", "HU"},
      {"TÜRKÇE (Turkish)", "TR"},
      {"English", "EN"}, // EN and US share the name: the base code
      {"DA", "DA"},
      {"Dansk", ""},
      {"", ""},
      {"Esperanto", ""},
  };
  for (const auto& n : names)
    EXPECT_EQ(ml().LanguageByName(n.caption), n.code) << n.caption;
  // Without a language text the menu is empty.
  ResetMultiLingua();
  EXPECT_TRUE(ml().BuildLanguageMenu(true).empty());
}

TEST_F(MultiLinguaTest, SwitchAndResolve) {
  EXPECT_FALSE(MLSwitchLanguage("DE", "EN")); // nothing loaded
  MLLoadFromText("DE=Datei\nEN=File\nUS=File\n");
  std::string seen;
  MultiLingua().translateForms = [&](const std::string& from, const std::string& to) {
    seen = from + ">" + to;
  };
  EXPECT_FALSE(MLSwitchLanguage("DE", "FR"));
  EXPECT_TRUE(MLSwitchLanguage("DE", "EN"));
  EXPECT_EQ(seen, "DE>EN");
  EXPECT_EQ(ml().CurrentCode, "EN");
  EXPECT_EQ(MLTranslateDefault("Datei"), "File");

  MultiLingua().primaryLanguage = 9;
  for (int sub : {1, 4}) {
    MultiLingua().subLanguage = sub;
    EXPECT_EQ(MLResolveCode("EN"), "US");
  }
  MultiLingua().subLanguage = 2;
  EXPECT_EQ(MLResolveCode("EN"), "EN");
  MultiLingua().subLanguage = 1;
  EXPECT_EQ(MLResolveCode("DE"), "DE");
  MLLoadFromText("DE=Datei\nEN=File\n");
  EXPECT_EQ(MLResolveCode("EN"), "EN"); // no US loaded
}

TEST_F(MultiLinguaTest, LoadFromFile) {
  testing::TempDir dir;
  EXPECT_FALSE(MLLoadFromFile(dir.Path("missing.lng")));
  dir.WriteFile("empty.lng", "");
  EXPECT_FALSE(MLLoadFromFile(dir.Path("empty.lng")));
  MLDestroySystem();
  EXPECT_TRUE(MLLoadFromFile(dir.WriteFile("v.lng", "DE=Ja\nEN=Yes\n")));
  ASSERT_NE(MLSystem(), nullptr);
  EXPECT_EQ(T("Ja", "EN"), "Yes");
  EXPECT_FALSE(MLLoadFromFile(dir.Path("missing.lng")));
  EXPECT_EQ(T("Ja", "EN"), "Yes"); // a failed load changes nothing
}

TEST_F(MultiLinguaTest, TextTables) {
  MLLoadFromText(kFixture);
  auto table = MakeTextTable({"TestUnit", "%1 Dateien gelöscht", "Zeile eins#13#Zeile zwei",
                              "Ordner", "ordner", "Ordner", "Basis-Ordner"});
  EXPECT_EQ(MLText(table.get(), 0), "TestUnit");
  EXPECT_EQ(MLText(table.get(), 3), "Ordner");
  EXPECT_EQ(MLText(table.get(), 4), "ordner"); // differs in case only: kept
  EXPECT_EQ(MLText(table.get(), 5), "");       // an exact repeat is not kept
  EXPECT_EQ(MLText(table.get(), 99), "");
  EXPECT_EQ(MLText(nullptr, 0), "");
  EXPECT_EQ(MLText(table.get(), 2), "Zeile eins\rZeile zwei");
  EXPECT_EQ(MLTextArg(table.get(), 1, "%1%1"), "%1%1 Dateien gelöscht");

  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  EXPECT_EQ(MLText(table.get(), 2), "Line one\rline two");
  EXPECT_EQ(MLTextArg(table.get(), 1, "7"), "7 files deleted");
  EXPECT_EQ(MLText(table.get(), 6), "Base folder");
  auto two = MakeTextTable({"T", "%1 und %1"});
  EXPECT_EQ(MLTextArg(two.get(), 1, "x"), "x und x");
  // Without a system, texts stay German.
  MLDestroySystem();
  EXPECT_EQ(MLText(table.get(), 6), "Basis-Ordner");
  EXPECT_EQ(MLTranslateDefault("NICHT"), "NICHT");
}

// A random language text: loose bytes, mostly of an alphabet the loader cares about; or, when
// structured, groups of "CODE=text" lines split by blank lines, their texts made of pieces the
// lookup treats specially, now and then with a stray byte that is not UTF-8.
std::string RandomLanguageText(std::mt19937& rng, bool structured) {
  std::string text;
  if (!structured) {
    const std::string alphabet = "DEN=US.:! &\r\n\r\n%1#13#|()\xC3\xA4\xFF\x01 ";
    const int length = static_cast<int>(rng() % 400);
    for (int i = 0; i < length; ++i)
      text += rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    return text;
  }
  const std::vector<std::string> codes = {"DE", "EN", "US", "HU", "ES", "NE", "X", ""};
  const std::vector<std::string> pieces = {"Datei", "Ordner", " ", "  ", "ä",  "ö",   "€",
                                           "ğ",     "İ",      "&", ".",  ":",  "...", "#13#",
                                           "%1",    "|",      "=", "(",  "\t", "\x01"};
  const int groups = static_cast<int>(rng() % 8);
  for (int g = 0; g < groups; ++g) {
    const int lines = 1 + static_cast<int>(rng() % 4);
    for (int l = 0; l < lines; ++l) {
      text += codes[rng() % codes.size()] + "=";
      const int n = static_cast<int>(rng() % 6);
      for (int k = 0; k < n; ++k)
        text += pieces[rng() % pieces.size()];
      text += rng() % 2 ? "\r\n" : "\n";
    }
    text += "\r\n";
  }
  if (rng() % 4 == 0)
    text.insert(rng() % (text.size() + 1), 1, static_cast<char>(0x80 + rng() % 128));
  return text;
}

// Whatever a language text holds, what is loaded is valid UTF-8 (a text that is not is read as
// Windows-1252), and so is everything made from it: the translation of its lines and of every
// group's texts into each language, the names looked up and the menu's captions.
TEST_F(MultiLinguaTest, RandomTextsLoadAndTranslateAsValidUtf8) {
  std::mt19937 rng(12345);
  const char* const codes[] = {"EN", "US", "HU", "DE", "NE"};
  for (int round = 0; round < 400; ++round) {
    const std::string text = RandomLanguageText(rng, round % 2 == 1);
    SCOPED_TRACE("round " + std::to_string(round));
    ResetMultiLingua();
    MLLoadFromText(text);
    std::vector<std::string> inputs = SplitLines(IsValidUtf8(text) ? text : Cp1252ToUtf8(text));
    for (const auto& group : ml().Groups) {
      for (std::size_t k = 0; k < ml().Languages.size(); ++k) {
        const std::string loaded = group->TextAt(static_cast<int>(k));
        ASSERT_TRUE(IsValidUtf8(loaded)) << ml().Languages[k]->Code;
        inputs.push_back(loaded);
      }
    }
    for (const auto& line : inputs) {
      for (const char* to : codes)
        ASSERT_TRUE(IsValidUtf8(ml().Translate(line, "DE", to))) << line << " to " << to;
      ASSERT_TRUE(IsValidUtf8(ml().Translate(line, "EN", "DE"))) << line;
      ASSERT_TRUE(IsValidUtf8(ml().LanguageByName(line))) << line;
    }
    for (const LanguageMenuEntry& entry : ml().BuildLanguageMenu(true))
      ASSERT_TRUE(IsValidUtf8(entry.caption));
  }
}

TEST(MultiLinguaHelpers, AccentsAndOemView) {
  EXPECT_EQ(RemoveAccents("ÀÁÂÃÄÅÆ Ç ÈÉÊË ÌÍÎÏ Ñ ÒÓÔÕÖ ÙÚÛÜ Ý ß"),
            "AAAAAAA C EEEE IIII N OOOOO UUUU Y s");
  EXPECT_EQ(RemoveAccents("àáâãäåæ ç èéêë ìíîï ñ òóôõö ùúûü ý ÿ ð ø Ğ"),
            "aaaaaaa c eeee iiii n ooooo uuuu y y ð ø Ğ");
  EXPECT_EQ(AnsiToOemView("Lösche ä ü ß é"), "L\u201Dsche \u201E \u0081 \u00E1 \u201A");
  EXPECT_EQ(AnsiToOemView("€ plain"), "? plain");
  std::vector<std::string> lines = SplitLines("a\r\nb\rc\n\nd\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
}

} // namespace
} // namespace vellamor
