// Opening addresses with the desktop's programs (web pages in the browser, mail addresses in
// the mail program), with a hook that tests use instead.
#pragma once

#include <QUrl>

#include <functional>

class QWidget;

namespace vellamor {

struct ShellState {
  // When set, receives every address instead of the desktop (true = opened).
  std::function<bool(const QUrl& url)> open;
  // Pause after handing an address to the desktop, twice, letting the queue run in between.
  int settleMs = 200;
};

ShellState& Shell();
void ResetShell();

// Hands url to the desktop; true when it was accepted.
bool OpenUrl(const QUrl& url);
// Opens url for a clicked control: the control is disabled meanwhile, so that impatient
// clicks don't start the browser several times.
bool OpenUrlFrom(QWidget* control, const QUrl& url);

} // namespace vellamor
