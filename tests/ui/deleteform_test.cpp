// The delete confirmation: the mode of every choice, Esc, closing and Enter give 0, the choice
// and the OK caption are remembered between openings, the warning text, and the lock warning
// with its line break at the middle blank.
#include "ui/deleteform.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <optional>

#include "lang/multilingua.h"
#include "lang/texttable.h"
#include "search/searchtexts.h"
#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

class AskDeleteTest : public testing::QtTest {
protected:
  // Opens the dialog with act in place of the user; answers the mode.
  std::optional<DeletionMode> Ask(const std::function<void(TAskDeleteForm*)>& act,
                                  const QStringList& holdingFolders = {}) {
    AskDeleteHooks().exec = [&](TAskDeleteForm* form) {
      act(form);
      return form->result();
    };
    return AskDeleteMode(holdingFolders);
  }
};

void Press(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

TEST_F(AskDeleteTest, ModeOfEveryChoice) {
  struct Case {
    const char* radio;
    bool link;
    RemovalWay way;
  } cases[] = {
      {"MoveRadio", false, RemovalWay::Hold},     {"MoveRadio", true, RemovalWay::Hold},
      {"RecycleRadio", false, RemovalWay::Trash}, {"RecycleRadio", true, RemovalWay::Trash},
      {"KillRadio", false, RemovalWay::Delete},   {"KillRadio", true, RemovalWay::Delete},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask([&](TAskDeleteForm* form) {
                form->findChild<QRadioButton*>(QString::fromLatin1(c.radio))->click();
                if (form->LnkCheck->isChecked() != c.link) form->LnkCheck->click();
                form->OkBtn->click();
              }),
              (DeletionMode{c.way, c.link}))
        << c.radio << " " << c.link;
  }
}

TEST_F(AskDeleteTest, EscCloseAndEnterGiveNothingWhateverIsChosen) {
  const std::function<void(TAskDeleteForm*)> closes[] = {
      [](TAskDeleteForm* form) { form->EscBtn->click(); },
      [](TAskDeleteForm* form) { Press(form, Qt::Key_Escape); },
      [](TAskDeleteForm* form) {
        form->show();
        form->close();
      },
      // Enter answers the focused cancel button, not the removal.
      [](TAskDeleteForm* form) {
        form->show();
        Press(form, Qt::Key_Return);
      },
  };
  for (const auto& close : closes) {
    EXPECT_EQ(Ask([&](TAskDeleteForm* form) {
                form->KillRadio->click();
                if (!form->LnkCheck->isChecked()) form->LnkCheck->click();
                close(form);
              }),
              std::nullopt);
  }
}

TEST_F(AskDeleteTest, ReopensWithTheLastChoiceAndItsCaption) {
  EXPECT_EQ(Ask([](TAskDeleteForm* form) {
              EXPECT_TRUE(form->MoveRadio->isChecked()); // first opening
              EXPECT_FALSE(form->LnkCheck->isChecked());
              EXPECT_EQ(form->OkBtn->text(), "Ja, Verschieben");
              form->RecycleRadio->click();
              EXPECT_EQ(form->OkBtn->text(), "Ja, Papierkorb");
              form->KillRadio->click();
              EXPECT_EQ(form->OkBtn->text(), "Ja, Löschen");
              form->LnkCheck->click();
              form->OkBtn->click();
            }),
            (DeletionMode{RemovalWay::Delete, true}));
  EXPECT_EQ(Ask([](TAskDeleteForm* form) {
              EXPECT_TRUE(form->KillRadio->isChecked());
              EXPECT_TRUE(form->LnkCheck->isChecked());
              EXPECT_EQ(form->OkBtn->text(), "Ja, Löschen");
              form->RecycleRadio->click(); // chosen, then cancelled: still remembered
              form->EscBtn->click();
            }),
            std::nullopt);
  EXPECT_EQ(Ask([](TAskDeleteForm* form) {
              EXPECT_TRUE(form->RecycleRadio->isChecked());
              EXPECT_EQ(form->OkBtn->text(), "Ja, Papierkorb");
              form->OkBtn->click();
            }),
            (DeletionMode{RemovalWay::Trash, true}));
}

TEST_F(AskDeleteTest, RunsModallyWithTheWarningAndCancelFocused) {
  QTimer::singleShot(0, [] {
    TAskDeleteForm* form = AskDeleteForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->focusWidget(), form->EscBtn);
    EXPECT_EQ(form->Memo->text(),
              "Das Löschen von Dateien, die Programme oder das Betriebssystem zum Laufen "
              "benötigen, kann Ihr System beschädigen und unbrauchbar machen.\n\nLöschen auf "
              "eigene Gefahr!\n\nWollen Sie die ausgewählten Dateien jetzt entfernen?");
    form->MoveRadio->click();
    form->OkBtn->click();
  });
  EXPECT_EQ(AskDeleteMode(), DeletionMode{RemovalWay::Hold});
}

TEST_F(AskDeleteTest, BreakAtMiddleBlank) {
  struct Case {
    QString text;
    QString broken;
  } cases[] = {
      {"aaa bbb ccc", "aaa bbb\rccc"}, // middle char 'b' (position 5): the next blank
      {"ab cde", "ab\rcde"},           // the blank at the middle position itself
      {"ab cd", "ab\rcd"},             // odd length
      {"a bcdefg", "a bcdefg"},        // blanks only before the middle
      {"", ""},
      {" ", " "}, // length 1: middle position 0
      {"  ", "\r "},
      // Counted in code points: "a b" + four letters outside the basic plane is 8 long.
      {QString::fromUtf8("a b \U0001D400\U0001D400\U0001D400\U0001D400"),
       QString::fromUtf8("a b\r\U0001D400\U0001D400\U0001D400\U0001D400")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BreakAtMiddleBlank(c.text), c.broken) << c.text.toStdString();
}

TEST_F(AskDeleteTest, UnlockWarning) {
  QString shown;
  MsgDlg().answer = [&](const QString& text, TMsgDlgType kind,
                        QMessageBox::StandardButtons buttons) {
    shown = text;
    EXPECT_EQ(kind, TMsgDlgType::Warning);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    return QMessageBox::Ok;
  };
  ShowUnlockWarning();
  EXPECT_EQ(shown,
            "Das Löschen von Dateien, die Programme oder das Betriebssystem zum Laufen\rbenötigen, "
            "kann Ihr System beschädigen und unbrauchbar machen.\r\rLöschen auf eigene Gefahr!");
}

TEST_F(AskDeleteTest, CaptionsAndTextsInEnglish) {
  LoadShippedLanguage();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  EXPECT_EQ(Ask([](TAskDeleteForm* form) {
              EXPECT_EQ(form->windowTitle(), "Delete files now?");
              EXPECT_EQ(form->MoveRadio->text(), "Move files to <drive>/vellamored/");
              EXPECT_EQ(form->RecycleRadio->text(), "Send files to recycle bin");
              EXPECT_EQ(form->KillRadio->text(), "Delete files directly");
              EXPECT_EQ(form->LnkCheck->text(), "Replace by link to remaining file");
              EXPECT_EQ(form->EscBtn->text(), "Cancel");
              EXPECT_EQ(form->OkBtn->text(), "Yes, move");
              form->RecycleRadio->click();
              EXPECT_EQ(form->OkBtn->text(), "Yes, recycle bin");
              form->KillRadio->click();
              EXPECT_EQ(form->OkBtn->text(), "Yes, delete");
              EXPECT_TRUE(form->Memo->text().startsWith("Deleting files that programs or the"));
              EXPECT_TRUE(form->Memo->text().endsWith(
                  "Deletion at your own risk!\n\nDo you want to delete the selected files now?"));
              form->EscBtn->click();
            }),
            std::nullopt);
}

// In every language the warning is shown whole, and neither the confirmation nor the lock
// warning speaks of Windows.
TEST_F(AskDeleteTest, WarningIsShownWholeInEveryLanguage) {
  QString unlockWarning;
  MsgDlg().answer = [&](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
    unlockWarning = text;
    return QMessageBox::Ok;
  };
  for (const char* code : {"DE", "EN", "HU", "ES", "TR", "NL", "EO"}) {
    ResetMultiLingua();
    LoadShippedLanguage();
    if (std::string(code) != "DE") {
      ASSERT_TRUE(MLSwitchLanguage("DE", code));
    }
    TAskDeleteForm form;
    form.Prepare();
    form.show();
    QApplication::processEvents();
    EXPECT_GE(form.Memo->height(), form.Memo->heightForWidth(form.Memo->width())) << code;
    EXPECT_TRUE(
        form.Memo->text().contains(QString::fromStdString(MLText(AskDeleteText::RemoveQuestion))))
        << code;
    ShowUnlockWarning();
    QStringList shown{form.windowTitle(), form.Memo->text(), unlockWarning};
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>())
      shown << button->text();
    for (const QString& text : shown)
      EXPECT_FALSE(text.contains("Windows", Qt::CaseInsensitive))
          << code << ": " << text.toStdString();
    // Translated, not the German fallback of a key that the language text lacks.
    const std::string warning = MLText(AskDeleteText::SystemFilesWarning);
    EXPECT_EQ(warning.rfind("Das Löschen", 0) == 0, std::string(code) == "DE") << warning;
  }
}

TEST_F(AskDeleteTest, TheMoveCaptionNamesTheRealHoldingFolders) {
  // The drive placeholder gives way to the folders in every language.
  const struct {
    const char* code;
    const char* caption;
  } captions[] = {
      {"DE", "Dateien verschieben nach ~/vellamored/, /data/vellamored/"},
      {"EN", "Move files to ~/vellamored/, /data/vellamored/"},
      {"TR", "Dosyaları ~/vellamored/, /data/vellamored/ klasörüne taşı"},
      {"EO", "Movi dosierojn al ~/vellamored/, /data/vellamored/"},
  };
  for (const auto& c : captions) {
    ResetMultiLingua();
    LoadShippedLanguage();
    if (std::string(c.code) != "DE") {
      ASSERT_TRUE(MLSwitchLanguage("DE", c.code));
    }
    Ask(
        [&](TAskDeleteForm* form) {
          EXPECT_EQ(form->MoveRadio->text(), QString::fromUtf8(c.caption)) << c.code;
          form->EscBtn->click();
        },
        {"~/vellamored/", "/data/vellamored/"});
  }
  // Without folders (no search yet) the placeholder stays.
  EXPECT_EQ(HoldingCaption("Move files to <drive>/vellamored/", {}),
            "Move files to <drive>/vellamored/");
  EXPECT_EQ(HoldingCaption("no placeholder here", {"/x/vellamored/"}), "no placeholder here");
}

TEST_F(AskDeleteTest, HoldingFoldersOfTheBaseFolders) {
  const std::string home = dir_.MakeDir("home");
  dir_.MakeDir("home/pics");
  testing::ScopedEnv homeEnv("HOME", home.c_str());
  // The home folder's own holding folder for a base folder in the home (once for two of them);
  // the mount's for a base folder elsewhere; nothing for an unused second folder.
  EXPECT_EQ(HoldingFoldersOf({home + "pics/", home, ""}), QStringList{"~/vellamored/"});
  const QStringList both = HoldingFoldersOf({home + "pics/", "/"});
  ASSERT_EQ(both.size(), 2);
  EXPECT_EQ(both[0], "~/vellamored/");
  EXPECT_EQ(both[1], "/vellamored/");
}

} // namespace
} // namespace vellamor
