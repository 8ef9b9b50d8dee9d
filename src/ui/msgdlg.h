// Message dialogs translated into the current language and centred on the main window, and
// the process-wide hooks that let tests answer them without showing anything.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace vellamor {

enum class TMsgDlgType { Warning, Error, Information, Confirmation };

struct MsgDlgState {
  QWidget* mainWindow = nullptr; // dialogs are centred on it (and owned by it) when set
  // When set, dialogs are not shown: the hook gets what would be shown and returns the answer.
  std::function<QMessageBox::StandardButton(const QString& text, TMsgDlgType kind,
                                            QMessageBox::StandardButtons buttons)>
      answer;
  // When set, called with every dialog right before it runs (tests close it from here).
  std::function<void(QMessageBox* dialog)> beforeShow;
};

MsgDlgState& MsgDlg();
void ResetMsgDlg();

// The German title of a dialog kind (translated when shown).
QString MsgDlgTitle(TMsgDlgType kind);
// Builds the dialog (German title and button captions, translated into the current language;
// the message itself is shown as plain text, untouched).
QMessageBox* CreateMessageDlg(const QString& text, TMsgDlgType kind,
                              QMessageBox::StandardButtons buttons, QWidget* parent);
// Shows the dialog modally, centred on the main window, and returns the button chosen;
// closing the window gives the dialog's escape answer (Cancel or No when present, else OK).
QMessageBox::StandardButton MessageDlgCentered(const QString& text, TMsgDlgType kind,
                                               QMessageBox::StandardButtons buttons);
QMessageBox::StandardButton InfoDlg(const QString& text);
QMessageBox::StandardButton ErrorDlg(const QString& text);
QMessageBox::StandardButton YesNoDlg(const QString& text);
QMessageBox::StandardButton YesCancelDlg(const QString& text);

} // namespace vellamor
