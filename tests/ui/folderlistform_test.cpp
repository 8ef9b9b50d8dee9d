// The folder list dialog before the automatic selection: no dialog for a single folder, the
// folders in case-insensitive order, the subfolder button and its exact prefix rule, OK hands
// the unticked folders over, cancel and Esc leave the kept folders alone.
#include "ui/folderlistform.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "lang/multilingua.h"
#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

using Strings = std::vector<std::string>;

class FoldersFormTest : public testing::QtTest {
protected:
  // Runs the dialog over files, with act working on it in place of the user; answers the
  // result of ChooseDeletionFolders. act == nullptr: the dialog must not be shown at all.
  bool Choose(const Strings& files, const std::function<void(TFoldersForm*)>& act) {
    shown_ = false;
    FoldersFormHooks().exec = [&](TFoldersForm* form) {
      shown_ = true;
      if (!act) {
        ADD_FAILURE() << "the folder list was shown";
        return int(QDialog::Rejected);
      }
      act(form);
      return form->result();
    };
    return ChooseDeletionFolders(files, keep_);
  }

  static Strings Shown(const TFoldersForm* form) {
    Strings folders;
    for (int row = 0; row < form->BoxItems->Count(); ++row)
      folders.push_back(form->BoxItems->Folder(row));
    return folders;
  }
  static int RowOf(const TFoldersForm* form, const std::string& folder) {
    for (int row = 0; row < form->BoxItems->Count(); ++row)
      if (form->BoxItems->Folder(row) == folder) return row;
    ADD_FAILURE() << "not listed: " << folder;
    return -1;
  }
  // Unticks a folder as a click on its tick box does (the view sets the item's data); the
  // item becomes the selected one.
  static void Untick(TFoldersForm* form, const std::string& folder) {
    const int row = RowOf(form, folder);
    form->BoxItems->setData(form->BoxItems->index(row), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(form->SelectedRow(), row);
  }

  Strings keep_ = {"/left/over/"};
  bool shown_ = false;
};

TEST_F(FoldersFormTest, NoDialogForOneFolderOrNone) {
  const Strings cases[] = {
      {},
      {"/data/a.txt"},
      {"/data/a.txt", "/data/b.txt", "/data/c d.txt"},
      {"name-without-folder", "/data/a.txt"},
  };
  for (const Strings& files : cases) {
    keep_ = {"/left/over/"};
    EXPECT_TRUE(Choose(files, nullptr));
    EXPECT_FALSE(shown_);
    EXPECT_TRUE(keep_.empty()); // the previous choice does not linger
  }
}

TEST_F(FoldersFormTest, ListsEachFolderOnceCaseInsensitiveAllTicked) {
  const std::string bad = "/x/bad\xff\xfe/";
  const std::string newline = "/x/line\nbreak/";
  Choose({"/x/b/1", "/x/A/1", "/x/a/1", "/x/b/2", "/x/C/1", "/x/a/2", bad + "f", newline + "f"},
         [&](TFoldersForm* form) {
           EXPECT_EQ(Shown(form), (Strings{"/x/A/", "/x/a/", "/x/b/", bad, "/x/C/", newline}));
           for (int row = 0; row < form->BoxItems->Count(); ++row)
             EXPECT_TRUE(form->BoxItems->Checked(row)) << row;
           EXPECT_FALSE(form->SubfoldersBtn->isEnabled());
           // Odd names are shown on one line and kept as their bytes.
           const QString shownBad =
               form->BoxItems->data(form->BoxItems->index(RowOf(form, bad)), Qt::DisplayRole)
                   .toString();
           EXPECT_TRUE(shownBad.contains(QChar(0xFFFD)));
           const QString shownNewline =
               form->BoxItems->data(form->BoxItems->index(RowOf(form, newline)), Qt::DisplayRole)
                   .toString();
           EXPECT_FALSE(shownNewline.contains(QLatin1Char('\n')));
           Untick(form, bad);
           Untick(form, newline);
           form->OkBtn->click();
         });
  EXPECT_EQ(keep_, (Strings{bad, newline}));
}

TEST_F(FoldersFormTest, SubfolderButtonUnticksExactlyTheFolderAndItsSubfolders) {
  const Strings files = {"/c/DATA/f",          "/c/data/f",     "/c/data/old/f",
                         "/c/data/old/deep/f", "/c/database/f", "/c/other/data/f"};
  EXPECT_TRUE(Choose(files, [&](TFoldersForm* form) {
    // A ticked selected folder leaves the button off; unticking it turns the button on.
    form->SelectRow(RowOf(form, "/c/data/"));
    EXPECT_FALSE(form->SubfoldersBtn->isEnabled());
    Untick(form, "/c/data/");
    EXPECT_TRUE(form->SubfoldersBtn->isEnabled());
    form->SubfoldersBtn->click();
    for (const char* ticked : {"/c/DATA/", "/c/database/", "/c/other/data/"})
      EXPECT_TRUE(form->BoxItems->Checked(RowOf(form, ticked))) << ticked;
    // Selecting a ticked folder turns the button off again.
    form->SelectRow(RowOf(form, "/c/database/"));
    EXPECT_FALSE(form->SubfoldersBtn->isEnabled());
    form->OkBtn->click();
  }));
  EXPECT_EQ(keep_, (Strings{"/c/data/", "/c/data/old/", "/c/data/old/deep/"}));
}

TEST_F(FoldersFormTest, CancelAndEscKeepTheKeptFolders) {
  const Strings files = {"/p/a/f", "/p/b/f"};
  const std::function<void(TFoldersForm*)> closes[] = {
      [](TFoldersForm* form) { form->reject(); },
      [](TFoldersForm* form) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form, &esc);
      },
  };
  for (const auto& close : closes) {
    keep_ = {"/left/over/"};
    EXPECT_FALSE(Choose(files, [&](TFoldersForm* form) {
      Untick(form, "/p/a/");
      close(form);
    }));
    EXPECT_TRUE(shown_);
    EXPECT_EQ(keep_, Strings{"/left/over/"});
  }
  // The next run starts from a fresh, fully ticked list.
  EXPECT_TRUE(Choose(files, [](TFoldersForm* form) {
    EXPECT_TRUE(form->BoxItems->Checked(0));
    EXPECT_TRUE(form->BoxItems->Checked(1));
    form->OkBtn->click();
  }));
  EXPECT_TRUE(keep_.empty());
}

TEST_F(FoldersFormTest, RunsModallyAndOkHandsTheUntickedFoldersOver) {
  QTimer::singleShot(0, [this] {
    TFoldersForm* form = FoldersForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->focusWidget(), form->Box);
    Untick(form, "/m/two/");
    form->OkBtn->click();
  });
  EXPECT_TRUE(ChooseDeletionFolders({"/m/one/f", "/m/two/f", "/m/two/g"}, keep_));
  EXPECT_EQ(keep_, Strings{"/m/two/"});
  EXPECT_EQ(FoldersForm()->BoxItems->Count(), 0); // the list is emptied afterwards
}

TEST_F(FoldersFormTest, CaptionsInEnglish) {
  LoadShippedLanguage();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  TFoldersForm form;
  EXPECT_EQ(form.windowTitle(), "Select deletable folders");
  EXPECT_EQ(form.Label4->text(),
            "This window is used only to make a pre-selection. Nothing will be deleted !!!");
  EXPECT_EQ(form.Label1->text(), "The following folders contain duplicate files");
  EXPECT_EQ(form.Label2->text(),
            "Select folders in which you want to pre-select files for deletion");
  EXPECT_EQ(form.Label3->text(), "You should remove the selection for folders with important "
                                 "original files");
  EXPECT_EQ(form.SubfoldersBtn->text(), "Do not delete anything in its subfolders");
  EXPECT_EQ(form.OkBtn->text(), "Ok, proceed to detailed selection");
}

} // namespace
} // namespace vellamor
