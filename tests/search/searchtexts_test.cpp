// The program's message tables against the shipped language text: each named text reads as its
// English line, and every German default is found in the language text.
#include "search/searchtexts.h"

#include <gtest/gtest.h>

#include <string>

#include "filter/filter.h"
#include "image/imagecompare.h"
#include "lang/multilingua.h"
#include "lang/texttable.h"
#include "search/filesearch.h"
#include "search/selection.h"

namespace vellamor {
namespace {

class SearchTextsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetMultiLingua();
    ASSERT_TRUE(MLLoadFromFile(VELLAMOR_SOURCE_DIR "/lang/Vellamor.lng"));
    ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  }
  void TearDown() override { ResetMultiLingua(); }
};

TEST_F(SearchTextsTest, NamedTextsReadAsTheirEnglishLines) {
  struct Case {
    MainText name;
    std::string english;
  } cases[] = {
      {MainText::ReadingFolder, "Reading folder"},
      {MainText::PathHasSystemFolder, "Path #%1 contains a system folder."},
      {MainText::FolderMissing, "The folder %1 does not exist."},
      {MainText::Cancelled, "Cancelled."},
      {MainText::Deleting, "Deleting ..."},
      {MainText::FindDuplicateFiles, "Search for duplicate files"},
      {MainText::InstallTo, "install to"},
      {MainText::SaveFailed, "Error while writing the file."},
      {MainText::NoFullPixelComparison,
       "Unfortunately, a 100% pixel comparison is not available.\rPlease select 95% or less"},
      {MainText::FindSimilarNames, "Search for similar names"},
      {MainText::FindSameNames, "Search for same names"},
      {MainText::FindSimilarImages, "Search for similar images"},
      {MainText::UnreadablePlaces, "%1 folders or files could not be read."},
      {MainText::ErrorLog, "Error log: %1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MLText(c.name), c.english) << static_cast<int>(c.name);
  EXPECT_EQ(MLText(AskDeleteText::MoveButton), "Yes, move");
  EXPECT_EQ(MLTextArg(FileSearchText::DuplicatesFound, "4"), "4 duplicates found");
  EXPECT_EQ(MLText(FilterText::Not), "NOT");
}

// A German default that differs from the language text's German line by one letter would
// leave its message German in every language.
TEST_F(SearchTextsTest, EveryGermanDefaultIsFoundInTheLanguageText) {
  const TQStringList* tables[] = {MainWindowTexts(), AskDeleteTexts(), SelectionTexts(),
                                  FileSearchTexts(), FilterTexts(),    ImageCompareTexts()};
  for (const TQStringList* table : tables) {
    for (int i = 0; i < table->Count(); ++i) {
      const int n = static_cast<int>(table->ObjectAt(i));
      const std::string german = table->String(i);
      if (n == 0 || german.empty()) continue;
      EXPECT_NE(MLTranslateDefault(german), german) << n << " " << german;
    }
  }
}

} // namespace
} // namespace vellamor
