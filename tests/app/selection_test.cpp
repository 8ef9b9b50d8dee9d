// Selection, deletion and export in the window, over a real search of a small tree: the guard
// against emptying a group checked by hand, the automatic selection with the folder list, a
// deletion run answered through the dialogs (files moved, links left, rows disabled, buttons
// back, the find button held meanwhile), the lock warning, the clipboard text and the save
// command with its questions.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_fixture.h"
#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "app/selection_actions.h"
#include "export/nativexls.h"
#include "filter/filter.h"
#include "lang/texttable.h"
#include "search/export.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/results.h"
#include "search/searchsession.h"
#include "search/searchtexts.h"
#include "search/selection.h"
#include "ui/deleteform.h"
#include "ui/folderlistform.h"
#include "ui/msgdlg.h"
#include "ui/shell.h"
#include "ui/widgets.h"
#include "util/basics.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::ScopedEnv;

struct Dialog {
  QString text;
  TMsgDlgType kind;
  QMessageBox::StandardButtons buttons;
};

class SelectionWindowTest : public testing::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    FileSearch().CollationLocale = "C.UTF-8";
    FileSearch().NumberLocale = "C";
    Passes().workerThreads = 1;
    MsgDlg().answer = [this](const QString& text, TMsgDlgType kind,
                             QMessageBox::StandardButtons buttons) {
      dialogs.push_back({text, kind, buttons});
      if (answers.empty()) return QMessageBox::Cancel;
      const QMessageBox::StandardButton answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    // Dialogs that a test does not expect fail it.
    FoldersFormHooks().exec = [](TFoldersForm*) {
      ADD_FAILURE() << "unexpected folder list";
      return int(QDialog::Rejected);
    };
    AskDeleteHooks().exec = [](TAskDeleteForm*) {
      ADD_FAILURE() << "unexpected delete dialog";
      return int(QDialog::Rejected);
    };
    ResultPreview() = ResultPreviewHooks{};
    form = MakeWindow();
    Show(*form);
  }
  void TearDown() override {
    form.reset();
    MainWindowTest::TearDown();
  }

  std::string Home(std::string_view relative) const { return home + std::string(relative); }
  std::string Write(std::string_view relative, std::string_view body) const {
    return dir_.WriteFile("home/" + std::string(relative), body);
  }
  // Searches home/d/ for equal contents and answers the rows.
  int Search() {
    form->FolderEd->setEditText(QString::fromStdString(Home("d/")));
    const SearchOutcome outcome = form->FindBtnClick();
    EXPECT_EQ(outcome.status, PassStatus::Completed);
    EXPECT_TRUE(form->DelTwinsBtn->isEnabled());
    return form->ResultArea->Model->Count();
  }
  TResultModel& Model() const { return *form->ResultArea->Model; }
  int RowOf(const std::string& path) const {
    for (int row = 0; row < Model().Count(); ++row)
      if (Model().Path(row) == path) return row;
    ADD_FAILURE() << "no row for " << path;
    return -1;
  }
  // A click on a row's check box.
  void Click(const std::string& path, bool checked) {
    Model().setData(Model().index(RowOf(path)), checked ? Qt::Checked : Qt::Unchecked,
                    Qt::CheckStateRole);
  }
  bool Checked(const std::string& path) const { return Model().Checked(RowOf(path)); }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  static std::string LinkTarget(const std::string& path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
  }
  QStringList StatusLines() const { return form->StatusMemo->toPlainText().split('\n'); }

  std::string home = dir_.MakeDir("home");
  ScopedEnv homeEnv{"HOME", home.c_str()};
  ScopedEnv dataEnv{"XDG_DATA_HOME", (home + ".local/share").c_str()};
  std::unique_ptr<TForm1> form;
  std::vector<Dialog> dialogs;
  std::vector<QMessageBox::StandardButton> answers;
};

TEST_F(SelectionWindowTest, GuardRefusesAGroupCheckedWholeByHand) {
  const std::string a1 = Write("d/a1.txt", "first pair");
  const std::string a2 = Write("d/a2.txt", "first pair");
  const std::string b1 = Write("d/b1.txt", "second pair!");
  const std::string b2 = Write("d/b2.txt", "second pair!");
  ASSERT_EQ(Search(), 4);
  Click(a1, true);
  Click(b1, true);
  Click(b2, true);
  const DeletionOutcome outcome = form->DelTwinsBtnClick();
  EXPECT_FALSE(outcome.ran);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text.toStdString(), MLText(MainText::WholeGroupSelected));
  EXPECT_EQ(dialogs[0].kind, TMsgDlgType::Warning);
  EXPECT_EQ(dialogs[0].buttons, QMessageBox::Cancel);
  // The whole group's first row is the chosen one.
  EXPECT_EQ(form->ResultArea->ItemIndex(), RowOf(b1));
  for (const std::string& path : {a1, a2, b1, b2})
    EXPECT_TRUE(Exists(path)) << path;

  // One file of the group left unchecked: the delete dialog is asked (and cancelled here).
  Click(b2, false);
  int asked = 0;
  AskDeleteHooks().exec = [&](TAskDeleteForm* form) {
    ++asked;
    form->EscBtn->click();
    return form->result();
  };
  EXPECT_FALSE(form->DelTwinsBtnClick().ran);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(Exists(a1));
}

TEST_F(SelectionWindowTest, AutomaticSelectionKeepsTheUntickedFolders) {
  const std::string k1 = Write("d/keep/x.txt", "pair x");
  const std::string o1 = Write("d/other/x.txt", "pair x");
  const std::string k2 = Write("d/keep/y.txt", "pair y!");
  const std::string o2 = Write("d/other/y.txt", "pair y!");
  ASSERT_EQ(Search(), 4);
  Click(k1, true); // a hand check that the selection replaces

  // Cancelled folder list: nothing changes.
  FoldersFormHooks().exec = [](TFoldersForm* f) {
    f->reject();
    return f->result();
  };
  EXPECT_FALSE(form->AutoSelBtnClick());
  EXPECT_TRUE(Checked(k1));
  EXPECT_FALSE(Checked(o1));

  // "other" unticked: its files stay, every file in "keep" is marked.
  std::vector<std::string> listed;
  FoldersFormHooks().exec = [&](TFoldersForm* f) {
    for (int row = 0; row < f->BoxItems->Count(); ++row) {
      listed.push_back(f->BoxItems->Folder(row));
      if (f->BoxItems->Folder(row) == Home("d/other/")) f->BoxItems->SetChecked(row, false);
    }
    f->OkBtn->click();
    return f->result();
  };
  EXPECT_TRUE(form->AutoSelBtnClick());
  EXPECT_EQ(listed, (std::vector<std::string>{Home("d/keep/"), Home("d/other/")}));
  EXPECT_TRUE(Checked(k1));
  EXPECT_TRUE(Checked(k2));
  EXPECT_FALSE(Checked(o1));
  EXPECT_FALSE(Checked(o2));
  EXPECT_TRUE(IsKeepFolder(Home("d/other/")));
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(SelectionWindowTest, MoveWithLinksThroughTheDialogs) {
  const std::string a1 = Write("d/a.txt", "same contents a");
  const std::string a2 = Write("d/sub/a.txt", "same contents a");
  const std::string a3 = Write("d/sub/a(2).txt", "same contents a");
  const std::string b1 = Write("d/b.txt", "same contents bb");
  const std::string b2 = Write("d/sub/b.txt", "same contents bb");
  ASSERT_EQ(Search(), 5);
  FoldersFormHooks().exec = [](TFoldersForm* f) {
    f->OkBtn->click(); // every folder ticked
    return f->result();
  };
  ASSERT_TRUE(form->AutoSelBtnClick());
  EXPECT_FALSE(Checked(a1));
  EXPECT_TRUE(Checked(a2));
  EXPECT_TRUE(Checked(a3));
  EXPECT_FALSE(Checked(b1));
  EXPECT_TRUE(Checked(b2));

  AskDeleteHooks().exec = [](TAskDeleteForm* f) {
    // The caption names the holding folder that the files really go to.
    EXPECT_EQ(f->MoveRadio->text(), "Dateien verschieben nach ~/vellamored/");
    f->MoveRadio->click();
    if (!f->LnkCheck->isChecked()) f->LnkCheck->click();
    f->OkBtn->click();
    return f->result();
  };
  // While the run lets the queue run, the list and its buttons are off, and so is the find
  // button: a search now would free the rows being removed.
  bool heldSeen = false;
  QTimer::singleShot(0, form.get(), [&] {
    heldSeen = !form->FindBtn->isEnabled() && !form->DelTwinsBtn->isEnabled() &&
               !form->AutoSelBtn->isEnabled() && !form->SelBoxPanelA->isEnabled();
  });
  const DeletionOutcome outcome = form->DelTwinsBtnClick();
  EXPECT_TRUE(heldSeen);
  EXPECT_EQ(outcome.removed, 3);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_TRUE(dialogs.empty());

  // On disk: the kept files where they were, the others in the holding folder of the home,
  // a link to the kept file in place of each.
  EXPECT_EQ(ReadWholeFile(a1), "same contents a");
  EXPECT_EQ(ReadWholeFile(b1), "same contents bb");
  for (const std::string& moved : {a2, a3, b2}) {
    EXPECT_FALSE(Exists(moved)) << moved;
    const std::string below = moved.substr(home.size());
    EXPECT_TRUE(Exists(Home("vellamored/" + below))) << below;
  }
  EXPECT_EQ(LinkTarget(a2 + ".lnk"), a1);
  EXPECT_EQ(LinkTarget(a3 + ".lnk"), a1);
  EXPECT_EQ(LinkTarget(b2 + ".lnk"), b1);

  // In the window: removed rows disabled and still checked, buttons back, the count logged.
  for (const std::string& moved : {a2, a3, b2}) {
    EXPECT_FALSE(Model().RowEnabled(RowOf(moved)));
    EXPECT_TRUE(Checked(moved));
  }
  EXPECT_TRUE(Model().RowEnabled(RowOf(a1)));
  EXPECT_TRUE(form->FindBtn->isEnabled());
  EXPECT_TRUE(form->DelTwinsBtn->isEnabled());
  EXPECT_TRUE(form->AutoSelBtn->isEnabled());
  EXPECT_TRUE(form->SelBoxPanelA->isEnabled());
  EXPECT_EQ(form->ProgressBar->value(), 0);
  const QString last = StatusLines().back();
  EXPECT_TRUE(
      last.startsWith(QString::fromStdString(MLTextArg(MainText::FilesDeleted, "3") + " (")))
      << last.toStdString();
  EXPECT_FALSE(StatusLines().contains(QString::fromStdString(MLText(MainText::Deleting))));

  // A second run finds nothing left to remove and keeps the kept files.
  AskDeleteHooks().exec = [](TAskDeleteForm* f) {
    EXPECT_TRUE(f->MoveRadio->isChecked()); // the last choice
    EXPECT_TRUE(f->LnkCheck->isChecked());
    f->OkBtn->click();
    return f->result();
  };
  EXPECT_EQ(form->DelTwinsBtnClick().removed, 0);
  EXPECT_TRUE(Exists(a1));
  EXPECT_TRUE(Exists(b1));
}

// The file meant to stay was rewritten in place after the search, keeping its size and its old
// modification time: the run sees it changed (its change time, and its bytes), so the checked
// file, now the only copy of the found contents, stays, and the status log says why.
TEST_F(SelectionWindowTest, KeptFileRewrittenWithItsOldTimeKeepsItsCopy) {
  const std::string kept = Write("d/a.txt", "same contents a");
  const std::string copy = Write("d/sub/a.txt", "same contents a");
  const std::string other = Write("d/b.txt", "same contents bb");
  const std::string otherCopy = Write("d/sub/b.txt", "same contents bb");
  ASSERT_EQ(Search(), 4);
  Click(copy, true);
  Click(otherCopy, true);
  struct stat before {};
  ASSERT_EQ(stat(kept.c_str(), &before), 0);
  Write("d/a.txt", "SAME contents a");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);

  AskDeleteHooks().exec = [](TAskDeleteForm* f) {
    f->KillRadio->click();
    f->OkBtn->click();
    return f->result();
  };
  const DeletionOutcome outcome = form->DelTwinsBtnClick();
  EXPECT_EQ(outcome.removed, 1);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(ReadWholeFile(copy), "same contents a");
  EXPECT_FALSE(Exists(otherCopy));
  EXPECT_TRUE(Exists(other));
  EXPECT_TRUE(Model().RowEnabled(RowOf(copy)));
  EXPECT_TRUE(
      StatusLines().contains(QString::fromStdString(MLTextArg(MainText::FilesNotDeleted, "1"))));
  EXPECT_EQ(StatusLines().back(), QString::fromStdString(MLTextArg(SelectionText::NoKeeper, copy)));
}

TEST_F(SelectionWindowTest, LiftingTheLockWarnsSettingItDoesNot) {
  ASSERT_TRUE(form->Sperre1->isChecked());
  form->Sperre1->trigger();
  EXPECT_FALSE(form->Sperre1->isChecked());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, TMsgDlgType::Warning);
  EXPECT_EQ(dialogs[0].text,
            BreakAtMiddleBlank(QString::fromStdString(MLText(AskDeleteText::SystemFilesWarning))) +
                "\r\r" + QString::fromStdString(MLText(AskDeleteText::OwnRisk)));
  form->Sperre1->trigger();
  EXPECT_TRUE(form->Sperre1->isChecked());
  EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(SelectionWindowTest, ClipboardHoldsTheListedPathsInGroups) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("before");
  form->CopyResult1->trigger(); // no list yet: untouched
  EXPECT_EQ(clipboard->text(), "before");

  const std::string a1 = Write("d/a 1.txt", "pair one");
  const std::string a2 = Write("d/a 2.txt", "pair one");
  const std::string b1 = Write("d/b\"1.txt", "pair two!");
  const std::string b2 = Write("d/sub/b2.txt", "pair two!");
  ASSERT_EQ(Search(), 4);
  form->CopyResult1->trigger();
  // The rows as the list shows them (its root + the shown name), a "-" line around each group.
  QString expected = "-\r\n";
  for (int row = 0; row < Model().Count(); ++row) {
    if (row == 2) expected += "-\r\n";
    expected += QString::fromStdString(form->ResultArea->Model->Path(row)) + "\r\n";
    EXPECT_EQ(Model().Path(row), Results().list.Root() + std::string(Model().Name(row)));
  }
  expected += "-\r\n";
  EXPECT_EQ(clipboard->text(), expected);
  EXPECT_EQ(clipboard->text(), QString::fromStdString("-\r\n" + a1 + "\r\n" + a2 + "\r\n-\r\n" +
                                                      b1 + "\r\n" + b2 + "\r\n-\r\n"));
}

TEST_F(SelectionWindowTest, SaveAsAsksForTheFileAndOffersToOpenIt) {
  ExportActionState& hooks = ExportActions();
  int picks = 0;
  QString answer;
  hooks.pickSaveFile = [&](const TFileDialogSpec& spec, const QString& title) {
    ++picks;
    EXPECT_EQ(spec.defaultSuffix, "xls");
    EXPECT_EQ(title, "Suchergebnis speichern unter");
    if (picks == 1) {
      EXPECT_EQ(spec.fileName, "Vellamor");
    }
    return answer;
  };
  std::string program;
  hooks.associatedProgram = [&](const std::string&) { return program; };
  QList<QUrl> opened;
  Shell().open = [&](const QUrl& url) {
    opened << url;
    return true;
  };

  EXPECT_FALSE(form->SaveAs1Click()); // no list: no dialog
  EXPECT_EQ(picks, 0);

  Write("d/x1.txt", "pair");
  Write("d/x2.txt", "pair");
  ASSERT_EQ(Search(), 2);
  const QString file = QString::fromStdString(dir_.Path("out/result.xls"));
  std::filesystem::create_directories(dir_.Path("out"));

  answer.clear(); // cancelled
  EXPECT_FALSE(form->SaveAs1Click());
  EXPECT_FALSE(QFile::exists(file));

  answer = file; // saved, no program for it: no question
  form->DateidatummitUhrzeitanzeigen1->trigger();
  EXPECT_TRUE(form->SaveAs1Click());
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(form->TableSaveDialog.fileName, file);
  // The sheet of the list with its dates as the list shows them (here with the time).
  const std::string written = ReadWholeFile(file.toStdString());
  const auto sheet = [](int dateView) {
    TNativeXLS xls;
    BuildResultSheet(xls, Results().list, dateView);
    xls.EndDocument();
    return std::string(xls.Data().begin(), xls.Data().end());
  };
  EXPECT_EQ(written, sheet(2));
  EXPECT_NE(written, sheet(1));

  program = "calc.desktop"; // saved again over it; the question, answered No then Yes
  const QString question = QString::fromStdString(MLText(MainText::FileSaved) + "\r" +
                                                  MLText(MainText::OpenFileQuestion));
  answers = {QMessageBox::No, QMessageBox::Yes};
  form->SaveAs2->trigger();
  form->SaveAs1->trigger();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].text, question);
  EXPECT_EQ(dialogs[0].kind, TMsgDlgType::Confirmation);
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(file)});

  // A file that cannot be written: the error names it.
  dialogs.clear();
  answer = QString::fromStdString(dir_.Path("missing/folder/r.xls"));
  EXPECT_FALSE(form->SaveAs1Click());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "File Error\r" + answer);
  EXPECT_EQ(dialogs[0].kind, TMsgDlgType::Error);
  EXPECT_TRUE(form->FindBtn->isEnabled());
}

} // namespace
} // namespace vellamor
