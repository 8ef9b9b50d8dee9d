// The folder picker's answer always ends in one "/"; the picker itself offers no new folder
// and opens with the start folder selected.
#include "ui/folderbrowse.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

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

// The real dialog, answered with OK as soon as it shows: it opens on the start folder's parent
// with the start folder selected (so OK answers the start folder), and it has no button or
// menu entry that creates, renames or deletes a folder.
TEST_F(FolderBrowseTest, PickerOpensOnTheStartFolderSelectedAndCreatesNothing) {
  std::filesystem::create_directories(dir_.Path("base/start/inner"));
  std::filesystem::create_directories(dir_.Path("base/other"));
  const QString base = QString::fromStdString(dir_.Path("base"));
  struct Case {
    QString start;
    QString shownFolder; // the folder the dialog lists
    QString answer;      // what OK gives
  } cases[] = {
      {base + "/start/", base, base + "/start/"},
      {base + "/start", base, base + "/start/"},
      {base + "/start/gone/deeper/", base + "/start", base + "/start/"},
      {"/", "/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.toStdString());
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      seen = true;
      EXPECT_EQ(dialog->windowTitle().toStdString(), "Titel");
      EXPECT_EQ(dialog->directory().absolutePath().toStdString(), c.shownFolder.toStdString());
      const auto* create = dialog->findChild<QToolButton*>("newFolderButton");
      EXPECT_TRUE(create == nullptr || !create->isVisible());
      EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly)); // no rename or delete either
      QMetaObject::invokeMethod(dialog, "accept");            // the OK button
    });
    EXPECT_EQ(BrowseForFolder(nullptr, "Titel", c.start).toStdString(), c.answer.toStdString());
    EXPECT_TRUE(seen);
  }
}

} // namespace
} // namespace vellamor
