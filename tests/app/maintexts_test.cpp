// The main window's messages: numbers without text, line breaks, arguments, and the English
// lines found under the German keys the program uses.
#include "app/maintexts.h"

#include "lang/texttable.h"
#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

class MainTextsTest : public testing::QtTest {};

TEST_F(MainTextsTest, GermanTextsAsCompiled) {
  for (int n : {17, 26, 27, 30, 49, -1})
    EXPECT_EQ(MainText(n), "") << n;
  EXPECT_EQ(MainText(0), "MainForm");
  EXPECT_EQ(MainText(20), "Allgemeiner Warnhinweis:\rSie haben 2 Pfadangaben verwendet. Stellen "
                          "Sie sicher, dass\rdie Pfade nicht auf dieselben Ordner/Dateien zeigen,");
  EXPECT_EQ(MainTextArg(13, "2"), "Der Ordner #2 existiert nicht.");
  EXPECT_EQ(MainTextArg(11, "1"), "Pfad #1 enthält einen System-Ordner.");
  EXPECT_EQ(MainText(46), "Der Dateiname enthält unerlaubte Zeichen.");
}

TEST_F(MainTextsTest, EveryMessageHasItsEnglishLine) {
  LoadShippedLanguage();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  struct Case {
    int n;
    std::string english;
  } cases[] = {
      {1, "Reading folder"},
      {11, "Path #%1 contains a system folder."},
      {13, "The folder %1 does not exist."},
      {18, "Cancelled."},
      {23, "Deleting ..."},
      {28, "Search for duplicate files"},
      {34, "install to"},
      {37, "Error while writing the file."},
      {39, "Unfortunately, a 100% pixel comparison is not available.\rPlease select 95% or less"},
      {41, "Search for similar names"},
      {42, "Search for same names"},
      {43, "Search for similar images"},
      {47, "%1 folders or files could not be read."},
      {48, "Error log: %1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MainText(c.n), c.english) << c.n;
  // Every message with a German default is found in the language text (a key that differs
  // from the text's German line by one letter would leave the message German).
  const TQStringList* table = MainTexts();
  for (int i = 0; i < table->Count(); ++i) {
    const int n = static_cast<int>(table->ObjectAt(i));
    const std::string german = table->String(i);
    if (n == 0 || german.empty()) continue;
    EXPECT_NE(MLTranslateDefault(german), german) << n << " " << german;
  }
}

} // namespace
} // namespace vellamor
