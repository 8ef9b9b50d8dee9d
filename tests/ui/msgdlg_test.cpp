// Message dialogs: answers, the close box, translated titles and buttons, untouched messages.
#include "ui/msgdlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

// Checks the message-dialog shortcuts with real QMessageBox windows. The base fixture installs an
// answer hook that fails on any dialog, so this SetUp resets the dialog unit afterwards to let
// boxes actually show. Run sets the beforeShow hook to queue the action on the box, so the action
// can read, click or close the box once it is on screen, and the dialog call then returns the
// chosen button. Tests cover the icon and German title of each shortcut, English button labels
// after a language switch with the message left as plain text, centring over the main window, and
// the answer hook taking the dialog's place.
class MsgDlgTest : public testing::QtTest {
protected:
  void SetUp() override {
    QtTest::SetUp();
    // Without this reset, the fixture's hook would answer Cancel and record a failure without ever
    // showing a box.
    ResetMsgDlg(); // real dialogs here
  }

  // Runs dialog() while `act` does something to the shown box once it runs.
  QMessageBox::StandardButton Run(const std::function<QMessageBox::StandardButton()>& dialog,
                                  const std::function<void(QMessageBox*)>& act) {
    MsgDlg().beforeShow = [act](QMessageBox* box) {
      // A zero-delay timer fires only after the box's modal loop is running, so the action sees a
      // shown box; using the box as the timer's context drops the call if the box is gone first.
      QTimer::singleShot(0, box, [box, act] { act(box); });
    };
    return dialog();
  }
};

TEST_F(MsgDlgTest, CloseBoxOfYesCancelGivesCancel) {
  // Both the close box and reject() have to come back as Cancel, even though Cancel was never
  // clicked.
  EXPECT_EQ(Run([] { return YesCancelDlg("Weiter?"); }, [](QMessageBox* b) { b->close(); }),
            QMessageBox::Cancel);
  EXPECT_EQ(Run([] { return YesCancelDlg("Weiter?"); }, [](QMessageBox* b) { b->reject(); }),
            QMessageBox::Cancel);
}

// The titles are German because the fixture resets the language to German, and YesNo presses No to
// show that the pressed button comes back rather than a default.
TEST_F(MsgDlgTest, EachShortcutShowsItsKindAndButtons) {
  struct Case {
    std::function<QMessageBox::StandardButton()> dialog;
    QMessageBox::StandardButton press;
    QMessageBox::Icon icon;
    QString title;
  } cases[] = {
      {[] { return InfoDlg("x"); }, QMessageBox::Ok, QMessageBox::Information, "Informationen"},
      {[] { return ErrorDlg("x"); }, QMessageBox::Ok, QMessageBox::Critical, "Fehler"},
      {[] { return YesNoDlg("x"); }, QMessageBox::No, QMessageBox::Question, "Bestätigung"},
      {[] { return YesCancelDlg("x"); }, QMessageBox::Yes, QMessageBox::Question, "Bestätigung"},
  };
  for (const Case& c : cases) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    const auto result = Run(c.dialog, [&](QMessageBox* b) {
      icon = b->icon();
      title = b->windowTitle();
      // Looking the button up by the case's value also confirms that the dialog offers that
      // button.
      b->button(c.press)->click();
    });
    EXPECT_EQ(result, c.press);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(title, c.title);
  }
}

TEST_F(MsgDlgTest, TitleAndButtonsFollowTheLanguageTheMessageStaysAsGiven) {
  LoadShippedLanguage();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  // A message is already in the current language; a path in it keeps "&" and "<b>".
  const QString message = "Ja\r/home/me/R&D/<b>x</b>";
  std::unique_ptr<QMessageBox> box(CreateMessageDlg(
      message, TMsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::Cancel, nullptr));
  EXPECT_EQ(box->windowTitle(), "Confirmation");
  EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Yes");
  EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), "Cancel");
  // The carriage return becomes a line break, while "&" and "<b>" stay literal because the text
  // format is plain.
  EXPECT_EQ(box->text(), "Ja\n/home/me/R&D/<b>x</b>");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

TEST_F(MsgDlgTest, DialogIsCentredOnTheMainWindow) {
  QMainWindow main;
  main.setGeometry(100, 100, 700, 500);
  main.show();
  // The dialog unit centres on this window; the centre is measured inside the action, while the
  // box is still shown.
  MsgDlg().mainWindow = &main;
  QPoint centre;
  Run([] { return InfoDlg("Mitte"); },
      [&](QMessageBox* b) {
        centre = b->frameGeometry().center();
        b->button(QMessageBox::Ok)->click();
      });
  // A tolerance of 4 pixels in Manhattan distance allows for rounding when halving odd sizes and
  // for frame differences.
  EXPECT_LE((centre - main.frameGeometry().center()).manhattanLength(), 4);
}

TEST_F(MsgDlgTest, AnswerHookReplacesTheDialog) {
  QString seen;
  // With an answer hook set, YesNoDlg passes its text, the Confirmation kind and Yes|No to the
  // hook and returns the hook's answer without showing a box.
  MsgDlg().answer = [&](const QString& text, TMsgDlgType kind, QMessageBox::StandardButtons b) {
    seen = text;
    EXPECT_EQ(kind, TMsgDlgType::Confirmation);
    EXPECT_EQ(b, QMessageBox::Yes | QMessageBox::No);
    return QMessageBox::Yes;
  };
  EXPECT_EQ(YesNoDlg("Frage"), QMessageBox::Yes);
  EXPECT_EQ(seen, "Frage");
}

} // namespace
} // namespace vellamor
