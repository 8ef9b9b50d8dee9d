// Settings values and the comma text of the folder history.
#include "ui/settings.h"

#include <QSettings>

#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

using testing::QtTest;

// Checks CommaText and ParseCommaText, which join a folder list into one setting string and split
// it back. An item is quoted only when it is empty or holds a blank, comma, quote or control
// character such as a tab, and quotes inside an item are doubled. When reading, unquoted blanks
// and control characters also split items, and blanks around items are dropped. SettingsTest runs
// on the QtTest fixture, whose settings folder lies in the test's temporary folder, and checks
// that missing values and values stored with another type read as empty and that a write into a
// folder that is really a file is lost without error.
TEST(CommaTextTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    QStringList items;
    QString text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"/a/", "/b/"}, "/a/,/b/"},
      {{"/my files/"}, "\"/my files/\""},
      {{"/a,b/"}, "\"/a,b/\""},
      {{"/say \"hi\"/"}, "\"/say \"\"hi\"\"/\""},
      {{"/tab\there/"}, "\"/tab\there/\""},
      {{"/a/", "", "/b/"}, "/a/,,/b/"},
      {{"/ü/"}, "/ü/"},
  };
  // Each case runs both ways: the list must give exactly that text, and the text must give back
  // the same list.
  for (const Case& c : cases) {
    EXPECT_EQ(CommaText(c.items), c.text) << c.text.toStdString();
    EXPECT_EQ(ParseCommaText(c.text), c.items) << c.text.toStdString();
  }
}

TEST(CommaTextTest, ReadingSplitsAtBlanksAndControlsOutsideQuotes) {
  struct Case {
    QString text;
    QStringList items;
  } cases[] = {
      {"/a/ /b/", {"/a/", "/b/"}},  {"  /a/ ,  /b/  ", {"/a/", "/b/"}},
      {"/a/,", {"/a/", ""}},        {",/a/", {"", "/a/"}},
      {"/a/\n/b/", {"/a/", "/b/"}}, {"\"/a b/\"x", {"/a b/", "x"}},
      {"\"/open", {"/open"}},       {QString("/a/") + QChar(0) + "/b/", {"/a/", "/b/"}},
  };
  // For example, after the closing quote of "\"/a b/\"x", the x starts a new item without a comma,
  // and an unclosed quote runs to the end of the text.
  for (const Case& c : cases)
    EXPECT_EQ(ParseCommaText(c.text), c.items) << c.text.toStdString();
}

TEST(CommaTextTest, OddFolderNamesSurviveARoundTrip) {
  const QStringList items{"/home/me/with blank/", "/x/\"q\"/", "/c,d/",
                          "/new\nline/",          "/R&D/",     " lead/"};
  // The leading blank of " lead/" survives only because writing quotes it; unquoted, reading would
  // drop it.
  EXPECT_EQ(ParseCommaText(CommaText(items)), items);
}

class SettingsTest : public QtTest {};

TEST_F(SettingsTest, MissingValuesReadEmptyAndWrittenOnesComeBack) {
  EXPECT_EQ(ReadSetting("Dirs"), "");
  WriteSetting("Dirs", "\"/my files/\",/b/");
  WriteSetting("Ver", "1.7");
  EXPECT_EQ(ReadSetting("Dirs"), "\"/my files/\",/b/");
  EXPECT_EQ(ReadSetting("Ver"), "1.7");
  // The stored string is the comma text of the history, so it parses back into the two folders.
  EXPECT_EQ(ParseCommaText(ReadSetting("Dirs")), (QStringList{"/my files/", "/b/"}));
}

TEST_F(SettingsTest, AValueOfAnotherTypeIsIgnored) {
  {
    // The scope closes this QSettings before the reads below, so its values are written to the
    // file that ReadSetting reads.
    QSettings raw(Settings().folder + "/Tarquel/Vellamor.conf", QSettings::IniFormat);
    raw.setValue("Dirs", QStringList{"/a/", "/b/"});
    raw.setValue("Exec", QByteArray("\x01\x02", 2));
  }
  // A string list and raw bytes are not plain strings, so both read as empty instead of being
  // converted.
  EXPECT_EQ(ReadSetting("Dirs"), "");
  EXPECT_EQ(ReadSetting("Exec"), "");
}

TEST_F(SettingsTest, AnUnwritableFolderLosesTheValueSilently) {
  Settings().folder =
      QString::fromStdString(dir_.WriteFile("blocker", "x")); // a file, not a folder
  // The settings file can't be created under a file, so the write fails without a dialog or an
  // exception, and the read finds nothing.
  WriteSetting("Dirs", "/a/");
  EXPECT_EQ(ReadSetting("Dirs"), "");
}

} // namespace
} // namespace vellamor
