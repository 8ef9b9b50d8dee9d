// The main window: its state at creation, the folder history across runs, the start language,
// the language switch, the option controls and the default buttons.
#include "app/mainwindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "app/app_fixture.h"
#include "filter/filter.h"
#include "lang/texttable.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/runcache.h"
#include "search/searchtexts.h"
#include "ui/settings.h"
#include "ui/waitstate.h"
#include "ui/widgets.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::MainWindowTest;

// Returns the combo box's entries in display order; the current edit text is not included unless
// it is an entry.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items << box->itemText(i);
  return items;
}

TEST_F(MainWindowTest, CreationState) {
  // The filter is global; resetting it first makes the filter label match the default description.
  ResetFilter();
  auto form = MakeWindow();
  Show(*form);
  EXPECT_TRUE(form->FindBtn->isEnabled());
  EXPECT_FALSE(form->AutoSelBtn->isEnabled());
  EXPECT_FALSE(form->DelTwinsBtn->isEnabled());
  EXPECT_FALSE(form->ESCBtn->isEnabled());
  EXPECT_EQ(form->FolderEd2->text(), "");
  EXPECT_EQ(form->CertainFileEd->text(), "");
  EXPECT_FALSE(form->DiffBaseFoldersRadio->isEnabled());
  EXPECT_TRUE(form->InsideAllFoldersRadio->isChecked());
  EXPECT_TRUE(form->SubfoldersCheck->isChecked());
  EXPECT_TRUE(form->SimilarNamesCheck->isChecked());
  EXPECT_FALSE(form->SimilarNamesCheck->isEnabled());
  EXPECT_FALSE(form->DifferentExtsCheck->isEnabled());
  EXPECT_TRUE(form->CompareContentsCheck->isChecked());
  EXPECT_TRUE(form->BytesRadio->isChecked());
  EXPECT_EQ(form->PercentEd->text(), "100%");
  EXPECT_EQ(form->maxFilesEd->text(), "1000");
  EXPECT_TRUE(form->incl100Check->isChecked());
  // The box starts checked but hidden, because it is shown only below 100%.
  EXPECT_TRUE(form->incl100Check->isHidden());
  EXPECT_EQ(form->FindBtn->text(), "nach doppelten Dateien suchen");
  EXPECT_EQ(form->FilterLabel->text(), QString::fromStdString(FilterDescription()));
  EXPECT_TRUE(form->SelBoxPanelA->isHidden());
  EXPECT_TRUE(form->BusyMemo->isVisible());
  EXPECT_FALSE(form->Setup1->menuAction()->isVisible());
  EXPECT_TRUE(form->Dateidatumanzeigen1->isChecked());
  EXPECT_TRUE(form->ImagePreview1->isChecked());
  EXPECT_TRUE(form->minPrior1->isChecked());
  EXPECT_TRUE(form->Sperre1->isChecked());
  EXPECT_EQ(form->TableSaveDialog.fileName, "Vellamor");
  EXPECT_EQ(form->BoxSyncTimer->interval(), 200);
  EXPECT_EQ(form->Info2->shortcut(), QKeySequence(Qt::Key_F1));
  // The popup menu is written as action names in order, with "-" for each separator.
  QStringList popup;
  for (QAction* a : form->ResultPopup->actions())
    popup << (a->isSeparator() ? QString("-") : a->objectName());
  EXPECT_EQ(popup, (QStringList{"OpenFile1", "ExploreFolder1", "CopyFilename1", "-",
                                "DelSelFromHere1", "-", "CopyResult1", "SaveAs2"}));
}

TEST_F(MainWindowTest, PanelsStackFromTheTopInTheClientArea) {
  auto form = MakeWindow();
  Show(*form);
  const QWidget* central = form->centralWidget();
  // With the window at its start size, the client area is 782 wide and, together with the status
  // bar, 646 high.
  EXPECT_EQ(central->width(), 782);
  EXPECT_EQ(central->height() + form->StatusBar1->height(), 646);
  const QList<QWidget*> order{form->DirPanel1,    form->DirPanel2,    form->ConfigPanel,
                              form->ConfigPanel4, form->ConfigPanel3, form->ConfigPanel2,
                              form->ActionPanel,  form->StatusPanel,  form->BusyMemo};
  // Each panel must start on the row just below the previous panel's bottom edge and take the full
  // width. Their order is the top-to-bottom order of the list.
  int y = 0;
  for (QWidget* w : order) {
    EXPECT_EQ(w->y(), y) << w->objectName().toStdString();
    EXPECT_EQ(w->width(), 782) << w->objectName().toStdString();
    // `bottom()` is the last row the widget covers, so the next panel starts one row lower.
    y = w->geometry().bottom() + 1;
  }
  EXPECT_EQ(y, central->height()); // the result area fills the rest
  // The cancel button lies in the right half of the action area.
  EXPECT_GE(form->ESCBtn->x(), form->ActionPanel->width() / 2 - 8);
  // The browse buttons form one column; the certain-file edit ends before it.
  const int column = form->BrowseBtn->mapTo(form.get(), QPoint()).x();
  EXPECT_EQ(form->BrowseBtn2->mapTo(form.get(), QPoint()).x(), column);
  EXPECT_EQ(form->BrowseCertainFileBtn->mapTo(form.get(), QPoint()).x(), column);
  // The right edge of the certain-file edit, mapped to the window, lies 8 pixels left of the
  // browse column.
  EXPECT_EQ(form->CertainFileEd->mapTo(form.get(), QPoint(form->CertainFileEd->width(), 0)).x(),
            column - 8);
}

TEST_F(MainWindowTest, FirstStartShowsTheProgramsFolder) {
  auto form = MakeWindow();
  // With no saved history, the edit shows the folder of the program file and the list has no
  // entries.
  EXPECT_EQ(form->FolderEd->currentText(), ProgramFolder());
  EXPECT_EQ(form->FolderEd->count(), 0);
  form.reset();
  // The settings are written when the window is destroyed, which `reset` causes here.
  EXPECT_EQ(ReadSetting("Exec"), ProgramFile());
  EXPECT_EQ(ReadSetting("Ver"), "1.7");
  EXPECT_EQ(ReadSetting("Dirs"), "");
  // The settings file is read directly, to check that no other keys were written.
  QSettings raw(Settings().folder + "/Tarquel/Vellamor.conf", QSettings::IniFormat);
  EXPECT_EQ(raw.allKeys(), (QStringList{"Dirs", "Exec", "Ver"})); // all three written
}

TEST_F(MainWindowTest, ElevenSearchesKeepTheNewestTen) {
  auto form = MakeWindow();
  QStringList searched;
  for (int i = 1; i <= 11; ++i) {
    // The newest folder goes first in the expected list, because the history keeps the newest
    // first.
    searched.prepend(QString("/data/folder %1/").arg(i));
    // The typed text has spaces around it. The history entry and the edit text are both trimmed,
    // as the check on the next line expects.
    form->FolderEd->setEditText("  " + searched.front() + " ");
    form->AddFolderHistory();
    EXPECT_EQ(form->FolderEd->currentText(), searched.front());
  }
  // After eleven folders the oldest one, "/data/folder 1/", is dropped, leaving ten.
  searched.removeLast();
  EXPECT_EQ(Items(form->FolderEd), searched);
  form.reset();

  // A new window reads the saved history and shows its newest entry.
  auto again = MakeWindow();
  EXPECT_EQ(Items(again->FolderEd), searched);
  EXPECT_EQ(again->FolderEd->currentText(), "/data/folder 11/");
}

TEST_F(MainWindowTest, AFolderTypedAgainMovesToTheFrontAtExit) {
  WriteSetting("Dirs", CommaText({"/a/", "/b/", "/c/"}));
  auto form = MakeWindow();
  ASSERT_EQ(Items(form->FolderEd), (QStringList{"/a/", "/b/", "/c/"}));
  EXPECT_EQ(form->FolderEd->currentText(), "/a/");
  // "/b/ " trims to an existing entry, so it is neither added again nor moved.
  form->FolderEd->setEditText("/b/ ");
  form->AddFolderHistory();
  EXPECT_EQ(Items(form->FolderEd), (QStringList{"/a/", "/b/", "/c/"})); // not duplicated
  form->FolderEd->setEditText("/B/"); // another folder on this system
  form->AddFolderHistory();
  EXPECT_EQ(Items(form->FolderEd), (QStringList{"/B/", "/a/", "/b/", "/c/"}));
  form->FolderEd->setEditText("/c/");
  // At exit the current text "/c/", which is already in the history, moves to the front. This
  // gives c, B, a, b.
  form.reset();
  EXPECT_EQ(ParseCommaText(ReadSetting("Dirs")), (QStringList{"/c/", "/B/", "/a/", "/b/"}));
}

TEST_F(MainWindowTest, ATypedFolderNotInTheHistoryIsNotSavedAtExit) {
  WriteSetting("Dirs", CommaText({"/a/", "/b/"}));
  auto form = MakeWindow();
  // This text was typed but never added with `AddFolderHistory`, so at exit it is not in the
  // history and is not written.
  form->FolderEd->setEditText("/new/");
  form.reset();
  EXPECT_EQ(ParseCommaText(ReadSetting("Dirs")), (QStringList{"/a/", "/b/"}));
}

// Typing a folder offers the matching history entries in a list below the box; the typed text
// stays as it is (no inline completion, nothing selected) until the user picks an entry.
TEST_F(MainWindowTest, TypingAFolderOffersTheHistoryWithoutChangingTheText) {
  WriteSetting("Dirs", CommaText({"/usr/share/doc/apt/", "/srv/", "/usr/share/doc/bash/"}));
  auto form = MakeWindow();
  Show(*form);
  QLineEdit* edit = form->FolderEd->lineEdit();
  ASSERT_TRUE(edit);
  // Each character is sent as a key press that carries only its text, with no key code, the way
  // typed input reaches the edit.
  auto type = [&](const QString& text) {
    edit->setFocus();
    QApplication::processEvents();
    for (const QChar ch : text) {
      // Key code 0 with a text makes the edit insert the character through its normal input path.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit, &press);
    }
    QApplication::processEvents();
  };
  QCompleter* completer = form->FolderEd->completer();
  ASSERT_TRUE(completer);

  edit->clear();
  type("/usr/share/doc");
  EXPECT_EQ(edit->text().toStdString(), "/usr/share/doc");
  EXPECT_FALSE(edit->hasSelectedText());
  EXPECT_EQ(form->ReadControls().Folder1, "/usr/share/doc"); // what the find button searches
  ASSERT_TRUE(completer->popup()->isVisible());
  QStringList offered;
  for (int i = 0; i < completer->completionModel()->rowCount(); ++i)
    offered << completer->completionModel()->index(i, 0).data().toString();
  EXPECT_EQ(offered, (QStringList{"/usr/share/doc/apt/", "/usr/share/doc/bash/"}));

  // Picking an entry takes it.
  for (const int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(completer->popup(), &press);
  }
  QApplication::processEvents();
  EXPECT_FALSE(completer->popup()->isVisible());
  // From the popup with no current row, two Down presses reach the second offered entry, the bash
  // folder, and Return takes it.
  EXPECT_EQ(form->FolderEd->currentText().toStdString(), "/usr/share/doc/bash/");

  // Paths differ by letter case here: "/USR" is no prefix of "/usr/...".
  edit->clear();
  // The history holds no entry starting with "/USR", so no popup opens and the text stays as
  // typed.
  type("/USR");
  EXPECT_EQ(edit->text().toStdString(), "/USR");
  EXPECT_FALSE(completer->popup()->isVisible());
}

TEST_F(MainWindowTest, StartLanguageFollowsTheSystem) {
  struct Case {
    const char* locale;
    std::string code;
    QString subfolders;
  } cases[] = {
      {"de_DE.UTF-8", "DE", "Unterordner einbeziehen"},
      {"es_ES.UTF-8", "ES", ""},
      {"hu_HU.UTF-8", "HU", ""},
      {"eo.UTF-8", "EN", "Include subfolders"},
      {"fr_FR.UTF-8", "EN", "Include subfolders"},
      {"C.UTF-8", "EN", "Include subfolders"},
  };
  // For each case, the locale is set through LC_ALL and the language system is reset and reloaded
  // before the window is made, so the window starts in that language.
  for (const Case& c : cases) {
    testing::ScopedEnv env("LC_ALL", c.locale);
    ResetMultiLingua();
    LoadShippedLanguage();
    auto form = MakeWindow();
    EXPECT_EQ(MLSystem()->CurrentCode, c.code) << c.locale;
    // For Spanish and Hungarian only the absence of the German and English captions is checked,
    // not the exact wording.
    if (!c.subfolders.isEmpty()) {
      EXPECT_EQ(form->SubfoldersCheck->text(), c.subfolders) << c.locale;
    } else {
      EXPECT_NE(form->SubfoldersCheck->text(), "Unterordner einbeziehen") << c.locale;
      EXPECT_NE(form->SubfoldersCheck->text(), "Include subfolders") << c.locale;
    }
    EXPECT_EQ(form->FindBtn->text(), QString::fromStdString(MLText(MainText::FindDuplicateFiles)))
        << c.locale;
    // With the shipped language text loaded, the language menu has seven items whatever the start
    // language is.
    EXPECT_EQ(form->Language1->actions().size(), 7) << c.locale;
  }
}

TEST_F(MainWindowTest, WithoutALanguageTextEverythingStaysGerman) {
  testing::ScopedEnv env("LC_ALL", "en_GB.UTF-8");
  // No language text is loaded after the reset, so the window stays German and its language menu
  // stays empty, even on an English system.
  ResetMultiLingua();
  auto form = MakeWindow();
  EXPECT_EQ(MLSystem()->CurrentCode, "DE");
  EXPECT_EQ(form->SubfoldersCheck->text(), "Unterordner einbeziehen");
  EXPECT_TRUE(form->Language1->actions().isEmpty());
}

TEST_F(MainWindowTest, SwitchingTheLanguageMovesTheCertainFileEditKeepingItsRightEdge) {
  German();
  auto form = MakeWindow();
  Show(*form);
  // Wide enough for every language's option rows, so that no switch widens the window.
  form->resize(1000, form->height());
  // The edit must start 30 pixels after the end of the radio's caption, measured in the window's
  // font. The function returns the edit's right edge so that each step can compare it with the
  // first.
  const auto expectPlaced = [&](const char* code) {
    QApplication::processEvents();
    const int left = form->CertainFileRadio->x() +
                     QFontMetrics(form->font()).horizontalAdvance(form->CertainFileRadio->text()) +
                     30;
    EXPECT_EQ(form->CertainFileEd->x(), left) << code;
    return form->CertainFileEd->geometry().right();
  };
  // This is the layout in German before any switch.
  const int right = expectPlaced("DE");
  const int germanLeft = form->CertainFileEd->x();
  struct Step {
    const char* caption; // language menu item
    const char* code;
  } steps[] = {{"English", "EN"}, {"Magyar (Hungarian)", "HU"}, {"Deutsch (German)", "DE"}};
  for (const Step& s : steps) {
    QAction* item = nullptr;
    for (QAction* a : form->Language1->actions())
      if (a->text() == s.caption) item = a;
    ASSERT_TRUE(item) << s.caption;
    item->trigger();
    EXPECT_EQ(MLSystem()->CurrentCode, s.code);
    // Whatever length the caption has in the new language, the edit's right edge stays where it
    // was in German.
    EXPECT_EQ(expectPlaced(s.code), right) << s.code;
  }
  // Back in German, the edit returns to its first left edge, so the moves do not add up.
  EXPECT_EQ(form->CertainFileEd->x(), germanLeft);
  EXPECT_EQ(form->CertainFileRadio->text(), "eine bestimmte Datei suchen");
}

TEST_F(MainWindowTest, ASwitchRefreshesCodeSetTexts) {
  German();
  auto form = MakeWindow();
  // At 80% the find button's caption is the one for similar files. This checks that the switch
  // also rewrites captions that the code sets, not only those from the form.
  form->PercentEd->setText("80%");
  form->ApplyLanguage("EN");
  EXPECT_EQ(form->FindBtn->text(), "Search for similar files");
  EXPECT_EQ(form->FilterLabel->text(), QString::fromStdString(FilterDescription()));
  // The word for virtual dates is translated again at the switch.
  EXPECT_EQ(form->VirtualDateWord.toStdString(), MLTranslateDefault("virtuell"));
  EXPECT_EQ(form->FolderEd->currentText(), ProgramFolder()); // data is not translated
}

TEST_F(MainWindowTest, AControlDisabledBeforeTheWaitStaysDisabledAfterIt) {
  auto form = MakeWindow();
  Show(*form);
  std::unique_ptr<TControlList> list;
  // `list` records which controls were on, so that only those are switched back on later.
  DisableControls(form.get(), list);
  EXPECT_FALSE(form->FindBtn->isEnabled());
  EXPECT_FALSE(form->FolderEd->isEnabled());
  // The busy state switches single controls back on; their areas let them work.
  form->ESCBtn->setEnabled(true);
  form->StatusMemo->setEnabled(true);
  EXPECT_TRUE(form->ESCBtn->isEnabled());
  EXPECT_TRUE(form->StatusMemo->isEnabled());
  form->ESCBtn->setEnabled(false);
  // `RestoreControls` switches back on only the controls it switched off.
  RestoreControls(form.get(), list, true);
  EXPECT_TRUE(form->FindBtn->isEnabled());
  EXPECT_TRUE(form->FolderEd->isEnabled());
  // These controls were already off before `DisableControls`, so they stay off afterwards.
  EXPECT_FALSE(form->DelTwinsBtn->isEnabled());
  EXPECT_FALSE(form->DiffBaseFoldersRadio->isEnabled());
  EXPECT_FALSE(form->SimilarNamesCheck->isEnabled());
  EXPECT_FALSE(form->ESCBtn->isEnabled());
}

TEST_F(MainWindowTest, PercentageIsReadTolerantly) {
  auto form = MakeWindow();
  struct Case {
    QString text;
    int percent;
  } cases[] = {{"", 100},      {"abc%", 100}, {"55%", 60}, {"150", 100}, {"85 %", 85},
               {"70 80", 100}, {"x-5", 60},   {"95%", 95}, {"60", 60}};
  // Input that gives no single number reads as 100, for example "", "abc%" and "70 80". Numbers
  // are held within 60 to 100: 55 gives 60, 150 gives 100 and "x-5" gives 60.
  for (const Case& c : cases) {
    form->PercentEd->setText(c.text);
    EXPECT_EQ(form->ReadPercent(), c.percent) << c.text.toStdString();
  }
}

TEST_F(MainWindowTest, PercentageColourAndCaption) {
  auto form = MakeWindow();
  // For each percentage the case gives the red part of the text colour, whether the incl. 100% box
  // shows, and the find button's caption.
  struct Case {
    QString text;
    int red;
    bool incl100;
    QString caption;
  } cases[] = {
      {"100%", 0, false, QString::fromStdString(MLText(MainText::FindDuplicateFiles))},
      {"99%", 12, true, QString::fromStdString(MLText(MainText::FindSimilarFiles))},
      {"95%", 60, true, QString::fromStdString(MLText(MainText::FindSimilarFiles))},
      {"81%", 228, true, QString::fromStdString(MLText(MainText::FindSimilarFiles))},
      {"80%", 240, true, QString::fromStdString(MLText(MainText::FindSimilarFiles))},
      {"60%", 240, true, QString::fromStdString(MLText(MainText::FindSimilarFiles))},
  };
  // The red part is (100 − p) × 12, capped at 240. For example, 99% gives 12, 95% gives 60, 81%
  // gives 228, and 80% or less gives 240. At 100% it is 0 (black).
  for (const Case& c : cases) {
    form->PercentEd->setText(c.text);
    EXPECT_EQ(form->PercentEd->palette().color(QPalette::Text), QColor(c.red, 0, 0))
        << c.text.toStdString();
    EXPECT_EQ(!form->incl100Check->isHidden(), c.incl100) << c.text.toStdString();
    EXPECT_EQ(form->FindBtn->text(), c.caption) << c.text.toStdString();
  }
}

TEST_F(MainWindowTest, FindCaptionFollowsTheComparisonKind) {
  auto form = MakeWindow();
  // Choosing images sets the global filter to images only, and the filter label is redrawn to
  // match.
  form->ImagesRadio->setChecked(true);
  EXPECT_EQ(form->FindBtn->text(), "nach ähnlichen Bildern suchen");
  EXPECT_TRUE(Filter().ImagesOnly);
  EXPECT_EQ(form->FilterLabel->text(), QString::fromStdString(FilterDescription()));
  form->BytesRadio->setChecked(true);
  EXPECT_FALSE(Filter().ImagesOnly);

  // Comparing names switches on the similar-names and different-extensions boxes. The caption
  // stays on duplicate files while contents are still compared.
  form->CompareNamesCheck->setChecked(true);
  EXPECT_TRUE(form->SimilarNamesCheck->isEnabled());
  EXPECT_TRUE(form->DifferentExtsCheck->isEnabled());
  EXPECT_EQ(form->FindBtn->text(), "nach doppelten Dateien suchen"); // contents still compared
  // Without content comparison, the bytes/images choice and the percentage are switched off, but
  // the contents box itself stays usable so it can be switched back on.
  form->CompareContentsCheck->setChecked(false);
  EXPECT_FALSE(form->BytesRadio->isEnabled());
  EXPECT_FALSE(form->PercentEd->isEnabled());
  EXPECT_TRUE(form->CompareContentsCheck->isEnabled());
  EXPECT_EQ(form->FindBtn->text(), "nach ähnlichen Namen suchen");
  // Similar names off and the same extension required give the caption for same names.
  form->SimilarNamesCheck->setChecked(false);
  EXPECT_EQ(form->FindBtn->text(), "nach doppelten Namen suchen");
  // Allowing different extensions turns the caption back to similar names, even with the
  // similar-names box off.
  form->DifferentExtsCheck->setChecked(true);
  EXPECT_EQ(form->FindBtn->text(), "nach ähnlichen Namen suchen");
  form->CompareNamesCheck->setChecked(false);
  EXPECT_FALSE(form->SimilarNamesCheck->isEnabled());
  form->CompareContentsCheck->setChecked(true);
  EXPECT_TRUE(form->PercentEd->isEnabled());
  // The images choice changed the global filter, so it is reset for the tests that follow.
  ResetFilter();
}

TEST_F(MainWindowTest, UpDownStepsByFiveWithinSixtyToHundred) {
  auto form = MakeWindow();
  struct Case {
    QString text;
    bool up;
    QString result;
  } cases[] = {{"100%", true, "100%"}, {"100%", false, "95%"}, {"87%", false, "80%"},
               {"87%", true, "90%"},   {"60%", false, "60%"},  {"abc", false, "95%"}};
  // A step goes to the next multiple of 5 in the chosen direction, held within 60 to 100. For
  // example, 87 gives 80 down and 90 up, 100 stays at 100 going up, and 60 stays at 60 going down.
  // Unreadable text counts as 100, so "abc" steps down to 95.
  for (const Case& c : cases) {
    form->PercentEd->setText(c.text);
    form->SimiUpDown->Click(c.up);
    EXPECT_EQ(form->PercentEd->text(), c.result) << c.text.toStdString();
  }
  EXPECT_EQ(form->SimiUpDown->Position(), 5000);
  // The two menu items set the percentage directly.
  form->Percent80->trigger();
  EXPECT_EQ(form->PercentEd->text(), "80%");
  form->Percent100->trigger();
  EXPECT_EQ(form->PercentEd->text(), "100%");
}

// The "incl. 100%" box appears below 100 %; its place is kept while it is hidden, so nothing
// in the row moves and the second click on the down arrow still lands on the arrow.
TEST_F(MainWindowTest, TheIdenticalFilesBoxMovesNoControl) {
  auto form = MakeWindow();
  Show(*form);
  // These are the controls of the percentage row, including the box that appears only below 100%.
  const std::vector<QWidget*> row = {form->CompareContentsCheck,
                                     form->BytesRadio,
                                     form->ImagesRadio,
                                     form->Label1,
                                     form->PercentEd,
                                     form->SimiUpDown,
                                     form->Label4,
                                     form->incl100Check};
  // Positions are taken in window coordinates with their sizes, so any shift of a control within
  // its panel counts as a move.
  auto places = [&] {
    std::vector<QRect> out;
    for (QWidget* w : row)
      out.emplace_back(w->mapTo(form.get(), QPoint(0, 0)), w->size());
    return out;
  };
  const std::vector<QRect> at100 = places();
  QToolButton* down = form->SimiUpDown->DownButton();
  // This is the centre of the down arrow, taken while the row is at 100%.
  const QPoint arrow = down->mapTo(form.get(), down->rect().center());
  for (const char* expected : {"95%", "90%"}) {
    // Before each click, the window's widget at that point must still be the arrow. After the
    // first click the box appears, and the arrow must not have moved from under the pointer.
    ASSERT_EQ(form->childAt(arrow), down) << "before " << expected;
    down->click();
    QApplication::processEvents();
    EXPECT_EQ(form->PercentEd->text(), expected);
  }
  EXPECT_TRUE(form->incl100Check->isVisible());
  // With the box shown at 90%, every control of the row is where it was at 100%.
  EXPECT_EQ(places(), at100);
  form->Percent100->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(form->incl100Check->isVisible());
  EXPECT_EQ(places(), at100);
}

TEST_F(MainWindowTest, LimitColoursShowAnUnusableLimit) {
  auto form = MakeWindow();
  const QColor window = QApplication::palette(form->maxFilesEd).color(QPalette::Base);
  // Text, zero, empty and negative values are all treated as unusable limits. The edit is drawn on
  // F0F0F0 and both labels in 707070.
  for (const char* text : {"abc", "0", "", "-3"}) {
    form->maxFilesEd->setText(text);
    EXPECT_EQ(form->maxFilesEd->palette().color(QPalette::Base), QColor(0xF0, 0xF0, 0xF0)) << text;
    EXPECT_EQ(form->MaxDubLabel1->palette().color(QPalette::WindowText), QColor(0x70, 0x70, 0x70));
    EXPECT_EQ(form->MaxDubLabel2->palette().color(QPalette::WindowText), QColor(0x70, 0x70, 0x70));
  }
  // A usable limit, even with spaces around it, brings back the application's normal edit base and
  // black labels.
  form->maxFilesEd->setText(" 5 ");
  EXPECT_EQ(form->maxFilesEd->palette().color(QPalette::Base), window);
  EXPECT_EQ(form->MaxDubLabel1->palette().color(QPalette::WindowText), QColor(Qt::black));
  // "No limit" empties the field, which is one of the unusable texts drawn grey above.
  form->noLimit1->trigger();
  EXPECT_EQ(form->maxFilesEd->text(), "");
}

TEST_F(MainWindowTest, SecondFolderAndCertainFileAreRemembered) {
  auto form = MakeWindow();
  // Switching the second folder on enables the base-folders radio, selects it, and draws the edit
  // on white.
  form->FolderTwoCheckBox->setChecked(true);
  EXPECT_TRUE(form->DiffBaseFoldersRadio->isEnabled());
  EXPECT_TRUE(form->DiffBaseFoldersRadio->isChecked());
  EXPECT_EQ(form->FolderEd2->palette().color(QPalette::Base), QColor(Qt::white));
  form->FolderEd2->setText("/second/");
  // Switching it off clears the edit but keeps its text in `RememberedFolder2`, and moves the
  // choice to the subfolders radio, because the base-folders radio is off now.
  form->FolderTwoCheckBox->setChecked(false);
  EXPECT_EQ(form->FolderEd2->text(), "");
  EXPECT_EQ(form->RememberedFolder2, "/second/");
  EXPECT_FALSE(form->DiffBaseFoldersRadio->isEnabled());
  EXPECT_TRUE(form->DiffSubfoldersRadio->isChecked());
  form->FolderTwoCheckBox->setChecked(true);
  EXPECT_EQ(form->FolderEd2->text(), "/second/");

  // The certain-file mode switches the second folder off, and remembers its own file.
  form->CertainFileRadio->setChecked(true);
  // Certain-file mode switches the second folder off, and its remembered text stays in place.
  EXPECT_FALSE(form->FolderTwoCheckBox->isChecked());
  EXPECT_EQ(form->RememberedFolder2, "/second/");
  EXPECT_EQ(form->CertainFileEd->palette().color(QPalette::Base), QColor(Qt::white));
  form->CertainFileEd->setText("/x/file name.txt");
  // Leaving certain-file mode clears the edit and keeps the file name, and the edit is no longer
  // drawn on white.
  form->InsideAllFoldersRadio->setChecked(true);
  EXPECT_EQ(form->CertainFileEd->text(), "");
  EXPECT_EQ(form->RememberedCertainFile, "/x/file name.txt");
  EXPECT_NE(form->CertainFileEd->palette().color(QPalette::Base), QColor(Qt::white));
  form->CertainFileRadio->setChecked(true);
  EXPECT_EQ(form->CertainFileEd->text(), "/x/file name.txt");
  // An empty field is not remembered over a kept text.
  form->CertainFileEd->clear();
  // Leaving the mode with an empty edit keeps the earlier remembered name.
  form->DiffSubfoldersRadio->setChecked(true);
  EXPECT_EQ(form->RememberedCertainFile, "/x/file name.txt");
}

TEST_F(MainWindowTest, BrowseButtonsFillTheirFields) {
  auto form = MakeWindow();
  QStringList titles, starts;
  // The picker records its title and start folder, and returns a path without a trailing slash.
  FolderBrowse().pick = [&](const QString& title, const QString& start) {
    titles << title;
    starts << start;
    return QString("/picked");
  };
  form->BrowseBtn->click();
  // The picked folder is shown with a trailing slash added.
  EXPECT_EQ(form->FolderEd->currentText(), "/picked/");
  form->RememberedFolder2 = "/kept/";
  form->BrowseBtn2->click();
  EXPECT_EQ(form->FolderEd2->text(), "/picked/");
  EXPECT_TRUE(form->FolderTwoCheckBox->isChecked());
  EXPECT_EQ(titles, (QStringList{QString::fromStdString(MLText(MainText::ChooseFolder)),
                                 QString::fromStdString(MLText(MainText::ChooseSecondFolder))}));
  // The first picker starts at the folder edit's text, which is the program folder. The second
  // starts at the remembered second folder, not at its empty edit.
  EXPECT_EQ(starts, (QStringList{ProgramFolder(), "/kept/"}));

  // An empty result from the picker counts as cancelled and leaves the edit unchanged.
  FolderBrowse().pick = [](const QString&, const QString&) { return QString(); };
  form->BrowseBtn->click();
  EXPECT_EQ(form->FolderEd->currentText(), "/picked/"); // cancelled: unchanged

  // The file picker is asked with its German title, because no language text is loaded in this
  // test.
  FolderBrowse().pickFile = [](const QString& title, const QString&) {
    EXPECT_EQ(title, "Datei wählen");
    return QString("/a/b.txt");
  };
  form->BrowseCertainFileBtn->click();
  // Picking a file switches the window to certain-file mode.
  EXPECT_TRUE(form->CertainFileRadio->isChecked());
  EXPECT_EQ(form->CertainFileEd->text(), "/a/b.txt");
}

TEST_F(MainWindowTest, EnterPressesTheDefaultButtonOfTheFocusArea) {
  auto form = MakeWindow();
  Show(*form);
  int picks = 0;
  FolderBrowse().pick = [&](const QString&, const QString&) {
    ++picks;
    return QString();
  };
  const auto enter = [](QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  };
  // Each case pairs a focused control with the default button of its area. The folder and file
  // edits take their browse buttons, the limit edit takes the find button, and the subfolders box
  // takes no button.
  struct Case {
    QWidget* focus;
    QPushButton* button;
  } cases[] = {{form->FolderEd, form->BrowseBtn},
               {form->FolderEd2, form->BrowseBtn2},
               {form->CertainFileEd, form->BrowseCertainFileBtn},
               {form->maxFilesEd, form->FindBtn},
               {form->SubfoldersCheck, nullptr}};
  // The focus change is processed before the default button is read, because the default follows
  // the focus.
  for (const Case& c : cases) {
    c.focus->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(form->DefaultButton(), c.button) << c.focus->objectName().toStdString();
    if (c.button) {
      EXPECT_TRUE(c.button->isDefault());
    }
  }
  form->FolderEd->setFocus();
  QApplication::processEvents();
  // Return in the folder edit presses its browse button once, so the picker opens once.
  enter(form->FolderEd);
  EXPECT_EQ(picks, 1);
  // A disabled default button is not pressed: the count stays at 1.
  form->BrowseBtn->setEnabled(false);
  enter(form->FolderEd);
  EXPECT_EQ(picks, 1);

  int cancels = 0;
  QObject::connect(form->ESCBtn, &QPushButton::clicked, [&] { ++cancels; });
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape is passed on to the cancel button only while the button is on.
  QApplication::sendEvent(form->FolderEd, &esc);
  EXPECT_EQ(cancels, 0); // disabled
  form->ESCBtn->setEnabled(true);
  QApplication::sendEvent(form->FolderEd, &esc);
  EXPECT_EQ(cancels, 1);
}

TEST_F(MainWindowTest, StatusLinesGoToTheBusyLogWhichKeepsTheLast31) {
  auto form = MakeWindow();
  // Each line goes through the global status report into the window's busy log.
  for (int i = 1; i <= 40; ++i)
    ReportStatus("Zeile " + std::to_string(i));
  const QStringList lines = form->BusyMemo->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 31);
  EXPECT_EQ(lines.front(), "Zeile 10");
  EXPECT_EQ(lines.back(), "Zeile 40");
  form.reset();
  // The window has been destroyed, so this report must not reach it.
  ReportStatus("after the window"); // no hook left behind
}

TEST_F(MainWindowTest, PassesReportIntoProgressBarStatusLogAndTitle) {
  auto form = MakeWindow();
  PassReportHooks& hooks = Passes().hooks;
  hooks.setProgressMax(50);
  hooks.setProgressPosition(20);
  EXPECT_EQ(form->ProgressBar->maximum(), 50);
  EXPECT_EQ(form->ProgressBar->value(), 20);
  // `appendStatusLine` returns the index of the new line, starting at 0. That index is what
  // `replaceStatusLine` takes.
  EXPECT_EQ(hooks.appendStatusLine("lese Ordner /a/"), 0);
  EXPECT_EQ(hooks.appendStatusLine("3 Duplikate gefunden"), 1);
  EXPECT_EQ(hooks.appendStatusLine("vergleiche 7 Dateien"), 2);
  hooks.replaceStatusLine(1, "9 Duplikate gefunden");
  hooks.replaceStatusLine(7, "nowhere"); // no such line: nothing happens
  EXPECT_EQ(form->StatusMemo->toPlainText(),
            "lese Ordner /a/\n9 Duplikate gefunden\nvergleiche 7 Dateien");
  hooks.setTitle("42%");
  EXPECT_EQ(form->windowTitle(), "42%");
  form.reset();
  // When the window is destroyed, it empties the hooks it set.
  EXPECT_FALSE(Passes().hooks.appendStatusLine);
}

TEST_F(MainWindowTest, ClosingTheWindowEndsARunningSearch) {
  auto form = MakeWindow();
  Show(*form);
  // No close is pending before the test.
  EXPECT_FALSE(ApplicationTerminating());
  bool seenWhileRunning = false;
  // A search lets the queue run; a close arriving then must be seen by its loops.
  QTimer::singleShot(0, form.get(), [&] { form->close(); });
  // The queue is run at most ten times, until the close has been seen through
  // `ApplicationTerminating`.
  for (int i = 0; i < 10 && !seenWhileRunning; ++i) {
    ProcessMessages();
    seenWhileRunning = ApplicationTerminating();
  }
  EXPECT_TRUE(seenWhileRunning);
  form.reset();
  // After the window is destroyed the flag is false again, so a later window starts with no close
  // pending.
  EXPECT_FALSE(ApplicationTerminating());
}

TEST_F(MainWindowTest, MenusAndHomePage) {
  SetupUnit().programFilesFolder = QString::fromStdString(dir_.Path("opt"));
  auto form = MakeWindow();
  Show(*form);
  // The install item names the program-files folder with "Vellamor/" appended.
  form->Setup1Click();
  EXPECT_EQ(form->InstallTo1->text(),
            "installieren in " + QString::fromStdString(dir_.Path("opt/Vellamor/")));

  QList<QUrl> opened;
  Shell().open = [&](const QUrl& url) {
    // The label is off while the page is being opened, so the click cannot open it a second time
    // meanwhile.
    EXPECT_FALSE(form->wwwHomepageLabel->isEnabled());
    opened << url;
    return true;
  };
  form->wwwHomepageLabelClick();
  EXPECT_EQ(opened, QList<QUrl>{QUrl(kProjectAddress)});
  // Once opening has returned, the label is on again.
  EXPECT_TRUE(form->wwwHomepageLabel->isEnabled());

  form->Close1->trigger();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowTest, TheCacheItemsAreRememberedAndClearTheCache) {
  auto form = MakeWindow();
  EXPECT_TRUE(form->UseCache1->isChecked());
  EXPECT_TRUE(RunCache().enabled);
  form.reset();
  // Use-cache is on by default, and the default is not written to the settings.
  EXPECT_EQ(ReadSetting(kUseCacheSetting), ""); // the default is not written
  form = MakeWindow();
  form->UseCache1->trigger();
  EXPECT_FALSE(RunCache().enabled);
  form.reset();
  // Switching the cache off is written as "0" when the window is destroyed.
  EXPECT_EQ(ReadSetting(kUseCacheSetting), "0");
  // The limit setting is in MiB: 200 gives 200 << 20 = 209,715,200 bytes.
  WriteSetting(kCacheLimitSetting, "200");
  form = MakeWindow();
  EXPECT_FALSE(form->UseCache1->isChecked());
  EXPECT_FALSE(RunCache().enabled);
  EXPECT_EQ(RunCache().limitBytes, std::int64_t{200} << 20);

  form->UseCache1->trigger();
  EXPECT_TRUE(RunCache().enabled);
  form.reset();
  EXPECT_EQ(ReadSetting(kUseCacheSetting), "1");
  form = MakeWindow();

  // Clearing empties the cache, without a word.
  CacheOptions options;
  options.folder = RunCacheFolder();
  options.contentVersion = RunCacheContentVersion();
  ASSERT_EQ(options.folder, dir_.Path("cache/vellamor/"));
  std::string problem;
  {
    auto cache = FileCache::Open(options, problem);
    ASSERT_TRUE(cache) << problem;
    cache->Put(CacheKey{1, 2, 3, 4, 5}, "/f", CacheItem::Sketch, "sketch");
  }
  // Clearing the cache shows no message when it succeeds.
  form->ClearCache1->trigger();
  {
    auto cache = FileCache::Open(options, problem);
    ASSERT_TRUE(cache) << problem;
    EXPECT_EQ(cache->EntryCount(), 0);
  }
  // A cache that cannot be reached says so.
  testing::RemoveTree(options.folder);
  // A plain file where the cache folder belongs makes the cache impossible to open.
  dir_.WriteFile("cache/vellamor", "a file where the folder belongs");
  QString shown;
  MsgDlg().answer = [&](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
    shown = text;
    return QMessageBox::Ok;
  };
  form->ClearCache1->trigger();
  // The failure message starts with its German first line and a '\r' break.
  EXPECT_TRUE(shown.startsWith("Der Cache konnte nicht geleert werden.\r")) << shown.toStdString();

  // A running search has the cache open: it cannot be cleared meanwhile.
  form->BeginBusy();
  EXPECT_FALSE(form->ClearCache1->isEnabled());
  form->EndBusy();
  EXPECT_TRUE(form->ClearCache1->isEnabled());
}

} // namespace
} // namespace vellamor
