/*
 * Records the program's start time and, when the screenshot or startup-log environment variable is
 * set, watches the main window for its first paint. That paint can print the time since start to
 * stderr, or save a grab of the window 300 ms later and then quit the application. StartupClock
 * should run before the window paints, or the logged interval is measured from the clock's epoch.
 */
#include "app/startup.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace vellamor {
namespace {

std::chrono::system_clock::time_point& Started() {
  static std::chrono::system_clock::time_point started;
  return started;
}

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class FirstPaintWatcher : public QObject {
public:
  FirstPaintWatcher(QWidget* window, QString shotFile, bool log)
      : QObject(window), window_(window), shotFile_(std::move(shotFile)), log_(log) {}

  bool eventFilter(QObject*, QEvent* event) override {
    // done_ makes only the first paint of any watched widget count; later paints pass straight
    // through.
    if (event->type() != QEvent::Paint || done_) return false;
    done_ = true;
    if (log_) {
      // Microseconds divided by 1000 keeps one decimal, e.g. 1234 µs prints as 1.2 ms.
      const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now() - Started())
                          .count() /
                      1000.0;
      std::fprintf(stderr, "vellamor: first paint at %lld ns (%.1f ms after main)\n", NowNs(), ms);
    }
    if (!shotFile_.isEmpty()) {
      // Saved once the paint has finished and the window shows its content.
      QTimer::singleShot(300, window_, [this] {
        const bool ok = window_->grab().save(shotFile_);
        std::fprintf(stderr, "vellamor: screenshot %s %s\n", qPrintable(shotFile_),
                     ok ? "saved" : "FAILED");
        QApplication::quit();
      });
    }
    return false;
  }

private:
  QWidget* window_;
  QString shotFile_;
  bool log_;
  bool done_ = false;
};

} // namespace

void StartupClock() {
  Started() = std::chrono::system_clock::now();
}

void WatchFirstPaint(QWidget* window) {
  const QString shot = qEnvironmentVariable("VELLAMOR_SCREENSHOT");
  const bool log = !qEnvironmentVariable("VELLAMOR_STARTUP_LOG").isEmpty();
  if (shot.isEmpty() && !log) return;
  // Parented to the window, so it is deleted with it.
  auto* watcher = new FirstPaintWatcher(window, shot, log);
  // The first paint reaches the window's central area; the window itself may not paint.
  window->installEventFilter(watcher);
  // Only children existing now are watched; widgets added later get no filter.
  for (QWidget* child : window->findChildren<QWidget*>())
    child->installEventFilter(watcher);
}

} // namespace vellamor
