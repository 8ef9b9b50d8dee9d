// Start-up instruments, off unless asked for by the environment: VELLAMOR_STARTUP_LOG=1 prints
// the wall-clock time of the first painted window (for start-up measurements), and
// VELLAMOR_SCREENSHOT=file.png saves the first painted window to that file and quits.
#pragma once

class QWidget;

namespace vellamor {

// Notes the time the program started (call first in main).
void StartupClock();
// Watches window for its first paint and acts on the variables above.
void WatchFirstPaint(QWidget* window);

} // namespace vellamor
