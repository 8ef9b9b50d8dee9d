/*
 * Opens addresses through QDesktopServices, or through the Shell().open hook when one is set.
 * OpenUrlFrom disables the control around the call.
 */
#include "ui/shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QWidget>

namespace vellamor {

ShellState& Shell() {
  static ShellState state;
  return state;
}

void ResetShell() {
  Shell() = ShellState{};
}

bool OpenUrl(const QUrl& url) {
  if (Shell().open) return Shell().open(url);
  return QDesktopServices::openUrl(url);
}

bool OpenUrlFrom(QWidget* control, const QUrl& url) {
  if (control) control->setEnabled(false);
  QCoreApplication::processEvents();
  const bool opened = OpenUrl(url);
  // Clicks queued meanwhile reach the still-disabled control; with settleMs of 0 there is no
  // pause, only the event runs.
  for (int i = 0; i < 2; ++i) {
    if (Shell().settleMs > 0) QThread::msleep(static_cast<unsigned long>(Shell().settleMs));
    QCoreApplication::processEvents();
  }
  if (control) control->setEnabled(true);
  return opened;
}

} // namespace vellamor
