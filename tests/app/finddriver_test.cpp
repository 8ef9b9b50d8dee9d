// The find button in the window: the checks in their order with their dialogs and focus, the
// folder questions, a whole search into the result list, the busy state, cancelling during
// the walk and during the comparison, and closing the window during a search.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <QKeyEvent>

#include <functional>
#include <map>
#include <set>

#include "app/app_fixture.h"
#include "app/mainwindow.h"
#include <algorithm>

#include "app/resultlist.h"
#include "filter/filter.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/searchsession.h"
#include "search/searchtexts.h"
#include "ui/folderbrowse.h"
#include "ui/msgdlg.h"
#include "ui/widgets.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::TempDir;

// One message box as the dialog hook saw it, kept in the order the window showed them, so a test
// can check both the wording and whether it was an error or a question.
struct Dialog {
  QString text;
  TMsgDlgType kind;
};

// Each test gets a fresh window over its own temporary folder. Message boxes are recorded and
// answered from `answers`. Folder pickers only record their title and return nothing, which the
// window treats like a cancelled picker.
class FindDriverTest : public testing::MainWindowTest {
protected:
  // The shared fixture's reset runs first; the search settings below are then fixed for every test
  // in this suite.
  void SetUp() override {
    MainWindowTest::SetUp();
    // Collation and number formatting use the plain C locale, so sorting and number parsing do not
    // depend on the machine's locale.
    FileSearch().CollationLocale = "C.UTF-8";
    FileSearch().NumberLocale = "C";
    // Passes run on a single worker thread here.
    Passes().workerThreads = 1;
    // Dialogs are recorded and answered from a script (Cancel when it runs dry).
    MsgDlg().answer = [this](const QString& text, TMsgDlgType kind, QMessageBox::StandardButtons) {
      // The dialog is recorded before it is answered, so a dialog that finds the script empty is
      // still counted.
      dialogs.push_back({text, kind});
      if (answers.empty()) return QMessageBox::Cancel;
      // Answers are used from the front. For example, `answers = {Yes}` answers the first question
      // with Yes, and any later question gets Cancel.
      const QMessageBox::StandardButton answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    // Returning an empty string means no folder was picked; the title shows which picker the
    // window opened.
    FolderBrowse().pick = [this](const QString& title, const QString&) {
      browsed << title;
      return QString();
    };
    // The preview hooks go back to their defaults before the window is built, so no test's preview
    // settings leak into the next.
    ResultPreview() = ResultPreviewHooks{};
    form = MakeWindow();
    Show(*form);
  }
  void TearDown() override {
    // The window is destroyed before the shared teardown resets the global hooks and settings it
    // still uses, including the settings it writes when it is destroyed.
    form.reset();
    MainWindowTest::TearDown();
  }

  // Files with the same contents in pairs: dup<i>a and dup<i>b; one lone file.
  void MakePairs(int pairs) {
    // Pair i is named dup(1000+i)a/b. For example, i = 0 gives dup1000a.txt and dup1000b.txt, both
    // holding "contents of pair 0" followed by 100 x's. So n pairs give 2n files in n groups.
    for (int i = 0; i < pairs; ++i) {
      // The pair number in the text makes each pair's contents differ from every other pair's, so
      // no two pairs merge into one group.
      const std::string body = "contents of pair " + std::to_string(i) + std::string(100, 'x');
      fixture.WriteFile("d/dup" + std::to_string(1000 + i) + "a.txt", body);
      fixture.WriteFile("d/dup" + std::to_string(1000 + i) + "b.txt", body);
    }
    // Its text is shorter than any pair's and unlike them, so it never joins a group and never
    // shows up as a row.
    fixture.WriteFile("d/lone.txt", "nothing like it");
  }
  QString Folder(std::string_view relative) const { return Q(fixture.Path(relative)); }
  QStringList DialogTexts() const {
    QStringList out;
    for (const Dialog& d : dialogs)
      out << d.text;
    return out;
  }
  static QString Q(const std::string& s) { return QString::fromStdString(s); }
  static QString Text(MainText name) { return QString::fromStdString(MLText(name)); }
  // The program's messages use '\r' as a line break, while the recorded dialog text has '\n'; the
  // replacement makes the two comparable.
  static QString DialogText(MainText name) { return Text(name).replace('\r', '\n'); }
  // This is the same as `DialogText`, with `arg` put into the message first.
  static QString TextArg(MainText name, const std::string& arg) {
    return QString::fromStdString(MLTextArg(name, arg)).replace('\r', '\n');
  }
  QStringList StatusLines() const { return form->StatusMemo->toPlainText().split('\n'); }
  // This is a set, so the order of the rows is ignored. Names are relative to the folder when one
  // folder is searched and are full paths when two are, as the tests below expect.
  std::set<std::string> Rows() const {
    std::set<std::string> out;
    for (int i = 0; i < form->ResultArea->Model->Count(); ++i)
      out.emplace(form->ResultArea->Model->Name(i));
    return out;
  }

  // This holds the files being searched. It is separate from the base fixture's `dir_`, which
  // holds the program file and its settings.
  TempDir fixture;
  // Some tests replace this with a new window partway through.
  std::unique_ptr<TForm1> form;
  std::vector<Dialog> dialogs;
  // The script of answers for questions, used up front to back by the dialog hook.
  std::vector<QMessageBox::StandardButton> answers;
  // The titles of the folder pickers that were opened, in order.
  QStringList browsed;
};

// Each refused search shows its one error, leaves the window idle and reads no folder.
TEST_F(FindDriverTest, ChecksStopTheSearchWithTheirMessageAndFocus) {
  MakePairs(1);
  // `focus` points to the edit that must hold the focus after the refusal. It is null where the
  // check moves no focus.
  struct Case {
    const char* what;
    std::function<void(TForm1&)> setUp;
    MainText message;
    // This is a pointer to a member, so one table can name a different edit of whichever window is
    // current.
    QLineEdit* TForm1::*focus;
  };
  const Case cases[] = {
      {"no comparison kind", [](TForm1& f) { f.CompareContentsCheck->setChecked(false); },
       MainText::ChooseWhatToCompare, nullptr},
      {"certain file empty", [](TForm1& f) { f.CertainFileRadio->setChecked(true); },
       MainText::NoFileName, &TForm1::CertainFileEd},
      {"certain file with a wildcard",
       [](TForm1& f) {
         f.CertainFileRadio->setChecked(true);
         f.CertainFileEd->setText("a*b.txt");
       },
       MainText::BadFileName, &TForm1::CertainFileEd},
      {"certain file missing with contents",
       [](TForm1& f) {
         f.CertainFileRadio->setChecked(true);
         f.CertainFileEd->setText("/nowhere/at/all.txt");
       },
       MainText::FileMissing, &TForm1::CertainFileEd},
      {"certain bare name with contents",
       [](TForm1& f) {
         // A name with no folder part counts as a missing file, just like a full path that does
         // not exist.
         f.CertainFileRadio->setChecked(true);
         f.CertainFileEd->setText("bare.txt");
       },
       MainText::FileMissing, &TForm1::CertainFileEd},
      {"images at 96 percent",
       [](TForm1& f) {
         f.ImagesRadio->setChecked(true);
         // The check refuses 96%, matching the message that full pixel comparison is not available
         // and 95% or less must be chosen.
         f.PercentEd->setText("96%");
       },
       MainText::NoFullPixelComparison, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case keeps one case's radio and check settings from reaching the next.
    form = MakeWindow();
    Show(*form);
    // The filter is global, and switching to images changes it, so it is reset before every case.
    ResetFilter();
    form->FolderEd->setEditText(Folder("d/"));
    c.setUp(*form);
    // The focus starts on the find button, so a focused edit afterwards can only be the work of
    // the check.
    form->FindBtn->setFocus();
    dialogs.clear();
    // `dialogs` was cleared just before this call, so exactly one error must come from it.
    const SearchOutcome outcome = form->FindBtnClick();
    EXPECT_FALSE(outcome.started);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, TMsgDlgType::Error);
    EXPECT_EQ(dialogs[0].text, DialogText(c.message));
    if (c.focus != nullptr) {
      // The pointer to a member is applied to the current window to reach the edit that was named.
      EXPECT_TRUE((form.get()->*c.focus)->hasFocus());
    }
    EXPECT_TRUE(form->FindBtn->isEnabled());
    // A search's first log line reports the folder being read, so an empty log shows the refusal
    // came before any folder was read.
    EXPECT_EQ(form->StatusMemo->toPlainText(), ""); // no folder was read
    // A running search changes the title through its hook; an unchanged title is one more sign
    // that nothing started.
    EXPECT_EQ(form->windowTitle(), "Vellamor");
  }
}

TEST_F(FindDriverTest, MissingFolderShowsItsNumberAndOpensThePicker) {
  // The first folder does not exist.
  form->FolderEd->setEditText(Folder("gone/"));
  form->FindBtnClick();
  ASSERT_EQ(dialogs.size(), 1u);
  // The message argument is the folder number, a '\r' and the path as typed, for example "1\r"
  // followed by the full path of gone/.
  EXPECT_EQ(dialogs[0].text, TextArg(MainText::FolderMissing, "1\r" + fixture.Path("gone/")));
  // After the message, the window opens the folder picker with the title for the first folder. The
  // picker returns nothing here.
  EXPECT_EQ(browsed, QStringList{Text(MainText::ChooseFolder)});
  EXPECT_TRUE(form->FolderEd->hasFocus());

  dialogs.clear();
  browsed.clear();
  // The first folder now exists, so the check goes on to the second folder, which is missing.
  fixture.MakeDir("here");
  form->FolderEd->setEditText(Folder("here/"));
  form->FolderTwoCheckBox->setChecked(true);
  // The path has no trailing slash, and the message repeats it exactly as typed.
  form->FolderEd2->setText(Folder("gone2"));
  form->FindBtnClick();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, TextArg(MainText::FolderMissing, "2\r" + fixture.Path("gone2")));
  EXPECT_EQ(browsed, QStringList{Text(MainText::ChooseSecondFolder)});
  EXPECT_TRUE(form->FolderEd2->hasFocus());
}

TEST_F(FindDriverTest, SameFolderTwiceIsSearchedOnceWithoutAQuestion) {
  // Two pairs give four duplicate files and one lone file.
  MakePairs(2);
  form->FolderEd->setEditText(Folder("d/"));
  form->FolderTwoCheckBox->setChecked(true);
  // "d" and "d/" name the same folder; the test expects the window to notice this without asking.
  form->FolderEd2->setText(Folder("d"));
  form->InsideAllFoldersRadio->setChecked(true);
  const SearchOutcome outcome = form->FindBtnClick();
  EXPECT_TRUE(outcome.started);
  // The second folder is switched off and its edit is cleared, so the search runs as a one-folder
  // search.
  EXPECT_FALSE(form->FolderTwoCheckBox->isChecked());
  EXPECT_EQ(form->FolderEd2->text(), "");
  // Four rows, not eight, show that the files were not listed once for each folder.
  EXPECT_EQ(form->ResultArea->Model->Count(), 4); // each file once: two groups of two
  EXPECT_TRUE(DialogTexts().isEmpty());
  // One folder: the names are relative to it.
  EXPECT_TRUE(Rows().count("dup1000a.txt"));
}

TEST_F(FindDriverTest, NestedFoldersAskAndOnYesSearchOnlyTheOuterOne) {
  MakePairs(1);
  // This file has the same text as pair 0, so after the merge the group holds three files, one of
  // them in the inner folder.
  fixture.WriteFile("d/inner/dup1000c.txt", "contents of pair 0" + std::string(100, 'x'));
  // Folder 1 inside folder 2: on Yes folder 2 moves into the first edit.
  form->FolderEd->setEditText(Folder("d/inner/"));
  form->FolderTwoCheckBox->setChecked(true);
  form->FolderEd2->setText(Folder("d/"));
  form->InsideAllFoldersRadio->setChecked(true);
  answers = {QMessageBox::Yes};
  const SearchOutcome outcome = form->FindBtnClick();
  ASSERT_GE(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, TMsgDlgType::Confirmation);
  // The question is built from the nesting message for folder 1, followed by " #2.".
  EXPECT_TRUE(dialogs[0].text.startsWith(TextArg(MainText::FolderInsideFolder, "1") + " #2."));
  EXPECT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.twoFolders);
  // The outer folder has moved into the first edit, and the second folder is switched off.
  EXPECT_EQ(form->FolderEd->currentText(), Folder("d/"));
  EXPECT_FALSE(form->FolderTwoCheckBox->isChecked());
  EXPECT_EQ(Rows(), (std::set<std::string>{"dup1000a.txt", "dup1000b.txt", "inner/dup1000c.txt"}));

  // Cancel: nothing starts and the list stays.
  dialogs.clear();
  // The nesting is now the other way round: folder 2 lies inside folder 1. It is still a question,
  // and this time it is cancelled.
  form->FolderTwoCheckBox->setChecked(true);
  form->FolderEd2->setText(Folder("d/inner/"));
  answers = {QMessageBox::Cancel};
  // Cancel is scripted explicitly, although an empty script would give Cancel too.
  EXPECT_FALSE(form->FindBtnClick().started);
  EXPECT_EQ(dialogs.size(), 1u);
  // The three rows of the earlier search are still there.
  EXPECT_EQ(form->ResultArea->Model->Count(), 3);
}

TEST_F(FindDriverTest, ASearchFillsTheListAndLeavesTheWindowIdle) {
  MakePairs(3);
  form->FolderEd->setEditText(Folder("d/"));
  form->maxFilesEd->setText("1.000");
  // Spaces in the percentage are tolerated; the edit is rewritten as "100%" once the search has
  // read it.
  form->PercentEd->setText("  100 %");
  bool busySeen = false;
  // While the walk lets the queue run, only the cancel button and the logs are live.
  QTimer::singleShot(0, form.get(), [&] {
    // The busy state means: the cancel button is on and holds the focus, the find button, the
    // folder edit and the View menu are off, the status log is still on, and the busy log is
    // shown.
    busySeen = form->ESCBtn->isEnabled() && !form->FindBtn->isEnabled() &&
               !form->FolderEd->isEnabled() && !form->View1->menuAction()->isEnabled() &&
               form->StatusMemo->isEnabled() && form->BusyMemo->isVisible() &&
               form->ESCBtn->hasFocus();
  });
  const SearchOutcome outcome = form->FindBtnClick();
  EXPECT_TRUE(busySeen);
  EXPECT_EQ(outcome.status, PassStatus::Completed);
  EXPECT_EQ(outcome.count, 3);
  EXPECT_EQ(form->ResultArea->Model->Count(), 6);
  // "1.000" is read as one thousand, and the edit is rewritten as "1000".
  EXPECT_EQ(form->maxFilesEd->text(), "1000");
  EXPECT_EQ(form->PercentEd->text(), "100%");
  // Idle again.
  EXPECT_TRUE(form->FindBtn->isEnabled());
  EXPECT_TRUE(form->FolderEd->isEnabled());
  EXPECT_FALSE(form->ESCBtn->isEnabled());
  EXPECT_TRUE(form->View1->menuAction()->isEnabled());
  EXPECT_TRUE(form->File1->menuAction()->isEnabled());
  EXPECT_TRUE(form->DelTwinsBtn->isEnabled());
  EXPECT_TRUE(form->AutoSelBtn->isEnabled());
  EXPECT_TRUE(form->SelBoxPanelA->isVisible());
  EXPECT_FALSE(form->BusyMemo->isVisible());
  EXPECT_TRUE(form->ResultArea->ScrollBar->isVisible());
  EXPECT_EQ(form->ProgressBar->value(), 0);
  EXPECT_EQ(form->windowTitle(), "Vellamor");
  // The log opens with the ReadingFolder text, a space and the folder.
  EXPECT_EQ(StatusLines().front().toStdString(),
            MLText(MainText::ReadingFolder) + " " + fixture.Path("d/"));
  // The searched folder is put first in the folder history.
  EXPECT_EQ(form->FolderEd->itemText(0), Folder("d/")); // the folder joined the history
  EXPECT_TRUE(DialogTexts().isEmpty());
}

// While a search runs, every control it switched off is drawn as the platform draws a
// disabled control, whatever colours the window gives the control when it is on; the controls
// that were off before the search look exactly as before, during and after it.
TEST_F(FindDriverTest, TheBusyStateDrawsEveryControlAsItIs) {
  MakePairs(2);
  fixture.WriteFile("e/other.txt", "other");
  // This collects the named, visible controls in the client area. It skips panels and Qt's own
  // internal children, whose names start with "qt_".
  auto controls = [&] {
    std::vector<QWidget*> out;
    for (QWidget* w : form->centralWidget()->findChildren<QWidget*>()) {
      // Panels are skipped, so each control is compared on its own rather than through the area
      // that holds it.
      if (IsPanel(w) || !w->isVisible() || w->objectName().isEmpty() ||
          w->objectName().startsWith("qt_"))
        continue;
      out.push_back(w);
    }
    return out;
  };
  // The control drawn with the palette it inherits, its own colours set aside.
  auto drawnPlain = [](QWidget* w) {
    // `WA_SetPalette` tells whether the control has colours of its own. Only then is the saved
    // palette put back after the grab.
    const bool own = w->testAttribute(Qt::WA_SetPalette);
    const QPalette saved = w->palette();
    w->setPalette(QPalette());
    const QImage image = w->grab().toImage();
    // Without colours of its own, the control stays on the default palette it was given for the
    // grab.
    if (own) w->setPalette(saved);
    return image;
  };
  struct Case {
    bool twoFolders;
    const char* percent;
  } cases[] = {{false, "100%"}, {true, "90%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    form->FolderEd->setEditText(Folder("d/"));
    form->FolderTwoCheckBox->setChecked(c.twoFolders);
    if (c.twoFolders) form->FolderEd2->setText(Folder("e/"));
    form->PercentEd->setText(c.percent);
    form->maxFilesEd->setText("500");
    // This lets pending layout and palette changes land before the controls are grabbed.
    QApplication::processEvents();
    std::map<QWidget*, QImage> offBefore;
    for (QWidget* w : controls())
      if (!w->isEnabled()) offBefore[w] = w->grab().toImage();
    // The similar-names box is off whenever names are not compared, which is the default, so it is
    // a control that was already off before the search.
    ASSERT_TRUE(offBefore.count(form->SimilarNamesCheck));
    // The base-folders radio works only with a second folder, so it counts as off before the
    // search only in the one-folder run.
    ASSERT_EQ(offBefore.count(form->DiffBaseFoldersRadio), c.twoFolders ? 0u : 1u);

    int probed = 0;
    // This runs inside the search's own event processing. Every control that is off then must look
    // like itself drawn on the plain palette, and controls that were already off must be unchanged
    // pixel for pixel.
    QTimer::singleShot(0, form.get(), [&] {
      for (QWidget* w : controls()) {
        if (w->isEnabled()) continue;
        ++probed;
        const std::string name = w->objectName().toStdString();
        const QImage drawn = w->grab().toImage();
        // Comparing with the control drawn on the plain palette catches a control whose own
        // colours still show while it is off.
        EXPECT_TRUE(drawn == drawnPlain(w)) << name << " is not drawn as a disabled control";
        if (offBefore.count(w)) {
          EXPECT_TRUE(drawn == offBefore[w]) << name << " changed its look";
        }
      }
    });
    ASSERT_TRUE(form->FindBtnClick().started);
    // More than twenty probes show the timer fired during the search and covered most of the
    // window, not a handful of controls.
    EXPECT_GT(probed, 20);
    for (const auto& [w, image] : offBefore) {
      // These two buttons are switched on or off by what the search found, so their state after
      // the search is not the state from before it.
      if (w == form->AutoSelBtn || w == form->DelTwinsBtn) continue; // set by the outcome
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
      EXPECT_TRUE(w->grab().toImage() == image) << w->objectName().toStdString();
    }
  }
}

TEST_F(FindDriverTest, NothingFoundSaysSoInTheLogAndADialog) {
  // The two files differ in size and in content, so no group can form.
  fixture.WriteFile("d/one.txt", "1");
  fixture.WriteFile("d/two.txt", "22");
  form->FolderEd->setEditText(Folder("d/"));
  const SearchOutcome outcome = form->FindBtnClick();
  EXPECT_EQ(outcome.count, 0);
  EXPECT_EQ(DialogTexts(), QStringList{Text(MainText::NoDuplicates)});
  EXPECT_EQ(StatusLines().back(), Text(MainText::NoDuplicates));
  // With nothing found, deleting stays off and the result list shows no scroll bar.
  EXPECT_FALSE(form->DelTwinsBtn->isEnabled());
  EXPECT_FALSE(form->ResultArea->ScrollBar->isVisible());
}

TEST_F(FindDriverTest, CancelDuringTheWalkKeepsThePreviousList) {
  MakePairs(2);
  form->FolderEd->setEditText(Folder("d/"));
  form->FindBtnClick();
  ASSERT_EQ(form->ResultArea->Model->Count(), 4);
  // The full path of the first row is kept to prove later that the old list was not rebuilt.
  const std::string oldPath = form->ResultArea->Model->Path(0);

  // A second search of another folder, cancelled as soon as the queue runs.
  fixture.WriteFile("e/x.txt", "x");
  form->FolderEd->setEditText(Folder("e/"));
  // The click lands when the second search first lets the queue run, which is during the folder
  // walk.
  QTimer::singleShot(0, form.get(), [&] { form->ESCBtn->click(); });
  const SearchOutcome outcome = form->FindBtnClick();
  EXPECT_EQ(outcome.status, PassStatus::Cancelled);
  EXPECT_EQ(StatusLines().back(), Text(MainText::Cancelled));
  EXPECT_FALSE(form->DelTwinsBtn->isEnabled());
  EXPECT_FALSE(form->ESCBtn->isEnabled());
  // The old rows still name their own files, not files under the new root.
  ASSERT_EQ(form->ResultArea->Model->Count(), 4);
  // The first row still points to its file under d/. Had the old names been joined to the new
  // root, the path would point into e/.
  EXPECT_EQ(form->ResultArea->Model->Path(0), oldPath);
}

TEST_F(FindDriverTest, CancelDuringTheComparisonShowsWhatWasFound) {
  // Sixty pairs make the comparison long enough to be cancelled between two pairs.
  MakePairs(60);
  form->FolderEd->setEditText(Folder("d/"));
  // The first running count line: the user presses Esc.
  auto original = Passes().hooks.appendStatusLine;
  bool pressed = false;
  // This wraps the status hook and keeps its return value, the index of the line, so the window's
  // log keeps working.
  Passes().hooks.appendStatusLine = [&](const std::string& line) {
    const int index = original(line);
    // The first line that starts with a digit from 1 to 9 is taken as the running count. The
    // Escape key is then sent to the cancel button, the way a user would press it.
    if (!pressed && !line.empty() && line[0] >= '1' && line[0] <= '9') {
      pressed = true;
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(form->ESCBtn, &esc);
    }
    return index;
  };
  const SearchOutcome outcome = form->FindBtnClick();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(outcome.status, PassStatus::Cancelled);
  EXPECT_GE(outcome.count, 1);
  EXPECT_LT(outcome.count, 60);
  // Every group here is a pair, so the rows are twice the number of groups found before the
  // cancel.
  EXPECT_EQ(form->ResultArea->Model->Count(), 2 * outcome.count);
  EXPECT_EQ(StatusLines().back(), Text(MainText::Cancelled));
  EXPECT_TRUE(form->DelTwinsBtn->isEnabled()); // something was found
  EXPECT_TRUE(form->SelBoxPanelA->isVisible());
}

// A similar search reads its files before it compares them: the bar, the title and the status
// log move while they are read, and the bar goes on from there while the bases are compared.
TEST_F(FindDriverTest, ProgressMovesWhileFilesAreReadAndCompared) {
  // There are 40 files, f100 to f139, of length 300 + 7i, each filled with the single letter 'a' +
  // i % 26. For example, i = 0 gives 300 'a's and i = 26 gives 482 'a's.
  for (int i = 0; i < 40; ++i) {
    std::string name = "d/f";
    name += std::to_string(100 + i);
    // The files have no extension and are fed to the similar comparison at 80%.
    fixture.WriteFile(name, std::string(300 + 7 * i, static_cast<char>('a' + i % 26)));
  }
  form->FolderEd->setEditText(Folder("d/"));
  form->PercentEd->setText("80%");
  std::vector<int> values;
  std::vector<QString> titles;
  // This stays -1 until the first progress step after the log contains "Dateien gelesen". From
  // then on it holds the bar value of that step.
  int valueWhenReadingShown = -1;
  auto position = Passes().hooks.setProgressPosition;
  // The wrapper calls the window's hook first, so the recorded value is what the bar really shows.
  Passes().hooks.setProgressPosition = [&](int p) {
    position(p);
    values.push_back(form->ProgressBar->value());
    // The window's texts are German in this fixture, as the creation-state test also expects, so
    // the line reporting the files read is found by its German words.
    if (valueWhenReadingShown < 0 && form->StatusMemo->toPlainText().contains("Dateien gelesen")) {
      valueWhenReadingShown = form->ProgressBar->value();
    }
  };
  auto title = Passes().hooks.setTitle;
  Passes().hooks.setTitle = [&](const std::string& t) {
    title(t);
    titles.push_back(form->windowTitle());
  };
  form->FindBtnClick();
  ASSERT_GE(values.size(), 10u);
  // Files read (40), then bases: the maximum holds both, the bar never goes back until the end.
  EXPECT_TRUE(std::is_sorted(values.begin(), std::max_element(values.begin(), values.end())));
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), form->ProgressBar->maximum());
  // A value strictly between 0 and 40 shows the bar moved while the 40 files were still being
  // read.
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 40; }));
  // A value above 40 shows the bar went on past the files read while the bases were compared.
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 40; }));
  EXPECT_GE(valueWhenReadingShown, 0);
  EXPECT_LT(valueWhenReadingShown, 40);
  // The title is set several times, so it keeps changing during the run.
  EXPECT_GE(titles.size(), 5u);
  EXPECT_TRUE(StatusLines().join('|').contains("40 Dateien gelesen"));
}

TEST_F(FindDriverTest, ClosingTheWindowDuringASearchBuildsNoList) {
  MakePairs(40);
  form->FolderEd->setEditText(Folder("d/"));
  auto original = Passes().hooks.appendStatusLine;
  Passes().hooks.appendStatusLine = [&](const std::string& line) {
    const int index = original(line);
    // The `isVisible` test makes sure `close` is called only once, at the first count line.
    if (!line.empty() && line[0] >= '1' && line[0] <= '9' && form->isVisible()) form->close();
    return index;
  };
  const SearchOutcome outcome = form->FindBtnClick();
  // A close during the search ends it with Closing, not with Cancelled or Completed.
  EXPECT_EQ(outcome.status, PassStatus::Closing);
  EXPECT_FALSE(outcome.deletionAllowed);
  EXPECT_EQ(form->ResultArea->Model->Count(), 0);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->DelTwinsBtn->isEnabled());
  EXPECT_TRUE(DialogTexts().isEmpty());
}

TEST_F(FindDriverTest, TwoFoldersEndWithTheSameFilesWarning) {
  MakePairs(1);
  // This file has the same text as pair 0 in d/, so one group spans both folders.
  fixture.WriteFile("e/dup1000c.txt", "contents of pair 0" + std::string(100, 'x'));
  form->FolderEd->setEditText(Folder("d/"));
  form->FolderTwoCheckBox->setChecked(true);
  form->FolderEd2->setText(Folder("e/"));
  const SearchOutcome outcome = form->FindBtnClick();
  EXPECT_TRUE(outcome.twoFolders);
  // At the end, the two-folder warning is shown as two messages joined by a line break, and no
  // other dialog appears.
  EXPECT_EQ(DialogTexts(), QStringList{DialogText(MainText::TwoPathsWarning) + '\n' +
                                       DialogText(MainText::TwoPathsConsequence)});
  // Two folders: rows carry full paths.
  EXPECT_TRUE(Rows().count(fixture.Path("e/dup1000c.txt")));
}

} // namespace
} // namespace vellamor
