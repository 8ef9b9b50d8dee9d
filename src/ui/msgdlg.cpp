/*
 * Builds QMessageBoxes with German titles and button captions and passes each box to
 * MLTranslateForm, after marking every label so the message text is left alone. MessageDlgCentered
 * is the one path the four shorthand dialogs take. It asks the process-wide answer hook first, and
 * only when there is none does it create, centre, run and delete a box. All settings live in one
 * function-local MsgDlgState, and ResetMsgDlg replaces it whole.
 */
#include "ui/msgdlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include "ui/translate.h"

namespace vellamor {
namespace {

QMessageBox::Icon IconOf(TMsgDlgType kind) {
  switch (kind) {
  case TMsgDlgType::Warning:
    return QMessageBox::Warning;
  case TMsgDlgType::Error:
    return QMessageBox::Critical;
  case TMsgDlgType::Information:
    return QMessageBox::Information;
  case TMsgDlgType::Confirmation:
    return QMessageBox::Question;
  }
  // Reached only for a value outside the four enumerators.
  return QMessageBox::NoIcon;
}

// German captions of the standard buttons; the language text translates them.
QString GermanCaption(QMessageBox::StandardButton button) {
  switch (button) {
  case QMessageBox::Yes:
    return QStringLiteral("Ja");
  case QMessageBox::No:
    return QStringLiteral("Nein");
  case QMessageBox::Ok:
    return QStringLiteral("OK");
  case QMessageBox::Cancel:
  case QMessageBox::Abort:
    return QStringLiteral("Abbruch");
  case QMessageBox::Retry:
    return QStringLiteral("Wiederholen");
  case QMessageBox::Ignore:
    return QStringLiteral("Ignorieren");
  case QMessageBox::YesToAll:
    return QStringLiteral("Alle");
  case QMessageBox::Help:
    return QStringLiteral("Hilfe");
  // Buttons not listed get an empty caption, which CreateMessageDlg takes as "keep Qt's own text".
  default:
    return QString();
  }
}

// Windows line breaks of the message texts become Qt's.
QString PlainLines(QString text) {
  // "\r\n" must go first: otherwise its "\r" would become a second break, so "a\r\nb\rc" gives
  // "a\nb\nc", not "a\n\nb\nc".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

} // namespace

MsgDlgState& MsgDlg() {
  // Made on the first call and kept for the whole process.
  static MsgDlgState state;
  return state;
}

void ResetMsgDlg() {
  // A default state clears mainWindow and both hooks.
  MsgDlg() = MsgDlgState{};
}

QString MsgDlgTitle(TMsgDlgType kind) {
  switch (kind) {
  case TMsgDlgType::Warning:
    return QStringLiteral("Warnung");
  case TMsgDlgType::Error:
    return QStringLiteral("Fehler");
  case TMsgDlgType::Information:
    return QStringLiteral("Informationen");
  case TMsgDlgType::Confirmation:
    return QStringLiteral("Bestätigung");
  }
  return QString();
}

QMessageBox* CreateMessageDlg(const QString& text, TMsgDlgType kind,
                              QMessageBox::StandardButtons buttons, QWidget* parent) {
  auto* box = new QMessageBox(IconOf(kind), MsgDlgTitle(kind), PlainLines(text), buttons, parent);
  // Plain text, so characters such as "<" in a message or path are shown literally.
  box->setTextFormat(Qt::PlainText);
  for (QAbstractButton* b : box->buttons()) {
    const QString caption = GermanCaption(box->standardButton(b));
    if (!caption.isEmpty()) b->setText(caption);
  }
  // The message is already in the current language; a path in it must stay as it is.
  for (QLabel* label : box->findChildren<QLabel*>())
    label->setProperty(kNoTranslateProperty, true);
  // Runs last, so it sees the German captions and the marked labels.
  MLTranslateForm(box);
  return box;
}

QMessageBox::StandardButton MessageDlgCentered(const QString& text, TMsgDlgType kind,
                                               QMessageBox::StandardButtons buttons) {
  MsgDlgState& state = MsgDlg();
  // With the hook set, no box is made, and the hook's answer is returned unchanged, without the
  // NoButton-to-Cancel mapping below.
  if (state.answer) return state.answer(text, kind, buttons);
  // Guarded because exec runs the event loop, where the box may be deleted, for example together
  // with its parent.
  QPointer<QMessageBox> box = CreateMessageDlg(text, kind, buttons, state.mainWindow);
  box->setWindowModality(Qt::ApplicationModal);
  if (state.beforeShow) state.beforeShow(box);
  // Shown first, so that the box has its final size when it is centred.
  box->show();
  if (state.mainWindow) {
    QRect r = box->frameGeometry();
    r.moveCenter(state.mainWindow->frameGeometry().center());
    box->move(r.topLeft());
  }
  box->exec();
  // The box was destroyed while it ran.
  if (!box) return QMessageBox::Cancel;
  QAbstractButton* clicked = box->clickedButton();
  const QMessageBox::StandardButton result =
      clicked ? box->standardButton(clicked) : QMessageBox::Cancel;
  // Freed here even when mainWindow is its parent, so boxes do not pile up under the main window.
  delete box;
  // A button that is not a standard one gives NoButton, which is reported as Cancel.
  return result == QMessageBox::NoButton ? QMessageBox::Cancel : result;
}

QMessageBox::StandardButton InfoDlg(const QString& text) {
  return MessageDlgCentered(text, TMsgDlgType::Information, QMessageBox::Ok);
}

QMessageBox::StandardButton ErrorDlg(const QString& text) {
  return MessageDlgCentered(text, TMsgDlgType::Error, QMessageBox::Ok);
}

QMessageBox::StandardButton YesNoDlg(const QString& text) {
  return MessageDlgCentered(text, TMsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No);
}

QMessageBox::StandardButton YesCancelDlg(const QString& text) {
  return MessageDlgCentered(text, TMsgDlgType::Confirmation,
                            QMessageBox::Yes | QMessageBox::Cancel);
}

} // namespace vellamor
