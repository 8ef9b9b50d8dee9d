// Installation into temporary folders: the copy, the questions, the launchers, the failures.
#include "ui/setup.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

// Checks the installation of the program file into temporary folders. SetUp points the programs,
// desktop and start-menu folders into the test folder, writes a source file just over three
// 16384-byte blocks long, and replaces the dialog answer hook with one that records each question
// and its kind. That hook answers the overwrite and shortcut questions from overwrite_ and
// shortcuts_. Install clears the records before calling InstallProgram, so asked_ lists only the
// dialogs of that one call. Tests cover the folder paths, a first install with an executable copy
// and launchers, the overwrite question, reinstalling from the installed copy, failed copies,
// empty files, and the quoting of the launcher's Exec value.
class SetupTest : public testing::QtTest {
protected:
  void SetUp() override {
    QtTest::SetUp();
    SetupUnit().programFilesFolder = QString::fromStdString(dir_.Path("opt"));
    SetupUnit().desktopFolder = QString::fromStdString(dir_.Path("home/Desktop"));
    SetupUnit().startMenuFolder =
        QString::fromStdString(dir_.Path("home/.local/share/applications"));
    // Three blocks and a bit, so that the block loop is crossed.
    std::string bytes(16384 * 3 + 7, '\0');
    // Each byte depends on its position, so a block that is dropped, repeated or copied out of
    // place makes the copy compare unequal.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(i * 7 + 1);
    source_ = QString::fromStdString(dir_.WriteFile("build/vellamor", bytes));
    // The hook tells the questions apart by their text, and any other text, such as the error
    // message, is answered with Ok.
    MsgDlg().answer = [this](const QString& text, TMsgDlgType kind, QMessageBox::StandardButtons) {
      asked_.push_back(text);
      kinds_.push_back(kind);
      if (text == "overwrite?") return overwrite_;
      if (text == "shortcuts?") return shortcuts_;
      return QMessageBox::Ok;
    };
  }

  InstallResult Install(const QString& source) {
    asked_.clear();
    kinds_.clear();
    // The three texts are the overwrite question, the shortcut question and the write-error
    // message, in that order.
    return InstallProgram(source, "overwrite?", "shortcuts?", "write error");
  }

  static QByteArray Read(const QString& path) {
    QFile f(path);
    // A missing or unreadable file reads as an empty array, so comparing it with real content
    // fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QString source_;
  QStringList asked_;
  std::vector<TMsgDlgType> kinds_;
  QMessageBox::StandardButton overwrite_ = QMessageBox::Yes;
  QMessageBox::StandardButton shortcuts_ = QMessageBox::Yes;
};

TEST_F(SetupTest, FoldersAreUnderTheProgramsFolder) {
  EXPECT_EQ(InstallFolder(), QString::fromStdString(dir_.Path("opt/Vellamor/")));
  EXPECT_EQ(InstalledProgramFile(), QString::fromStdString(dir_.Path("opt/Vellamor/vellamor")));
  // After the reset, the programs folder falls back to "/opt/" with its trailing slash, and the
  // install folder is built on it.
  ResetSetupUnit();
  EXPECT_EQ(ProgramFilesFolder(), "/opt/");
  EXPECT_EQ(InstallFolder(), "/opt/Vellamor/");
}

TEST_F(SetupTest, FirstInstallCopiesAndMakesLaunchers) {
  EXPECT_EQ(Install(source_), InstallResult::Installed);
  // With nothing installed yet there is no overwrite question; only the launchers are asked about.
  EXPECT_EQ(asked_, QStringList{"shortcuts?"});
  const QString target = InstalledProgramFile();
  EXPECT_EQ(Read(target), Read(source_));
  EXPECT_TRUE(QFileInfo(target).isExecutable());
  for (const QString& folder : {SetupUnit().desktopFolder, SetupUnit().startMenuFolder}) {
    const QString launcher = folder + "/Vellamor.desktop";
    const QByteArray text = Read(launcher);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << launcher.toStdString();
    // The Exec line must carry the installed path in quotes, not the source path.
    EXPECT_TRUE(text.contains("\nExec=\"" + target.toUtf8() + "\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
  }
}

TEST_F(SetupTest, SecondInstallAsksBeforeOverwriting) {
  ASSERT_EQ(Install(source_), InstallResult::Installed);
  overwrite_ = QMessageBox::Cancel;
  QFile::remove(SetupUnit().desktopFolder + "/Vellamor.desktop");
  // Answering Cancel stops before the launcher step, so the removed desktop launcher is not made
  // again.
  EXPECT_EQ(Install(source_), InstallResult::Cancelled);
  EXPECT_EQ(asked_, QStringList{"overwrite?"});
  EXPECT_EQ(kinds_.front(), TMsgDlgType::Confirmation);
  EXPECT_FALSE(QFileInfo::exists(SetupUnit().desktopFolder + "/Vellamor.desktop"));

  overwrite_ = QMessageBox::Yes;
  shortcuts_ = QMessageBox::No;
  // Declining the launchers still counts as Installed; only the launcher files are skipped.
  EXPECT_EQ(Install(source_), InstallResult::Installed);
  EXPECT_EQ(asked_, (QStringList{"overwrite?", "shortcuts?"}));
  EXPECT_FALSE(QFileInfo::exists(SetupUnit().desktopFolder + "/Vellamor.desktop"));
}

TEST_F(SetupTest, RunningTheInstalledCopyOnlyAsksForLaunchers) {
  ASSERT_EQ(Install(source_), InstallResult::Installed);
  // Installing from the installed file itself skips the overwrite question and the copy, and still
  // offers the launchers.
  EXPECT_EQ(Install(InstalledProgramFile()), InstallResult::Installed);
  EXPECT_EQ(asked_, QStringList{"shortcuts?"});
}

TEST_F(SetupTest, AFailedCopyShowsTheErrorAndAsksNothingMore) {
  // The programs folder is a file: the install folder can't be made.
  SetupUnit().programFilesFolder = QString::fromStdString(dir_.WriteFile("optfile", "x"));
  EXPECT_EQ(Install(source_), InstallResult::CopyFailed);
  // The error is shown with the Error kind, and no launcher question follows a failed copy.
  EXPECT_EQ(asked_, QStringList{"write error"});
  EXPECT_EQ(kinds_.front(), TMsgDlgType::Error);

  SetupUnit().programFilesFolder = QString::fromStdString(dir_.Path("opt"));
  // A missing source fails the same way as a target folder that can't be made.
  EXPECT_EQ(Install(QString::fromStdString(dir_.Path("missing"))), InstallResult::CopyFailed);
  EXPECT_EQ(asked_, QStringList{"write error"});
}

TEST_F(SetupTest, AFailedCopyLeavesTheEarlierInstallationWhole) {
  ASSERT_EQ(Install(source_), InstallResult::Installed);
  const QByteArray before = Read(InstalledProgramFile());
  // Opens fine but fails on the first read.
  EXPECT_EQ(Install("/proc/self/mem"), InstallResult::CopyFailed);
  // The overwrite is confirmed before the copy fails, yet the installed bytes must stay the same
  // as before.
  EXPECT_EQ(asked_, (QStringList{"overwrite?", "write error"}));
  EXPECT_EQ(Read(InstalledProgramFile()), before);
}

TEST_F(SetupTest, CopyHandlesEmptyFiles) {
  const QString empty = QString::fromStdString(dir_.WriteFile("empty", ""));
  const QString target = QString::fromStdString(dir_.Path("deep/er/copy"));
  // The missing parent folders deep/er are created, and an empty source gives a zero-byte target.
  EXPECT_TRUE(CopyProgramFile(empty, target));
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_EQ(QFileInfo(target).size(), 0);
}

// Inside the quotes, a double quote, dollar sign, backtick or backslash gets a backslash, and
// every backslash is then doubled again for the file's string escaping: a lone backslash becomes
// four, and a quote gets two in front of it. A percent sign is doubled.
TEST_F(SetupTest, LauncherQuotesOddProgramPaths) {
  struct Case {
    QString program;
    QString exec;
  } cases[] = {
      {"/opt/Vellamor/vellamor", "\"/opt/Vellamor/vellamor\""},
      {"/opt/My Apps/vellamor", "\"/opt/My Apps/vellamor\""},
      {"/opt/a\"b$c`d/v", "\"/opt/a\\\\\"b\\\\$c\\\\`d/v\""},
      {"/opt/back\\slash/v", "\"/opt/back\\\\\\\\slash/v\""},
      {"/opt/100%/v", "\"/opt/100%%/v\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DesktopExecValue(c.program, QString()), c.exec) << c.program.toStdString();
  // The launcher folder "l" doesn't exist beforehand, and the file name is used as given,
  // upper-case extension included.
  EXPECT_TRUE(CreateShortcut("/opt/x", "", QString::fromStdString(dir_.Path("l")), "Name.DESKTOP"));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir_.Path("l/Name.DESKTOP"))));
}

} // namespace
} // namespace vellamor
