// The folder picker's answer always ends in one "/".
#include "ui/folderbrowse.h"

#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

class FolderBrowseTest : public testing::QtTest {};

TEST_F(FolderBrowseTest, ChosenFolderEndsInOneSlash) {
  struct Case {
    QString chosen;
    QString result;
  } cases[] = {{"/", "/"}, {"/home/me", "/home/me/"}, {"/home/me/", "/home/me/"}, {"", ""}};
  for (const Case& c : cases) {
    QString seenTitle, seenStart;
    FolderBrowse().pick = [&](const QString& title, const QString& start) {
      seenTitle = title;
      seenStart = start;
      return c.chosen;
    };
    EXPECT_EQ(BrowseForFolder(nullptr, "Titel", "/start/"), c.result) << c.chosen.toStdString();
    EXPECT_EQ(seenTitle, "Titel");
    EXPECT_EQ(seenStart, "/start/");
  }
}

} // namespace
} // namespace vellamor
