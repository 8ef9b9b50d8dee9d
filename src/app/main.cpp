// vellamor: the window program. Loads the language text, then shows the main window, which
// switches to the system's language as it is created.
#include <QApplication>
#include <QIcon>

#include <string>

#include "app/mainwindow.h"
#include "app/startup.h"
#include "lang/startlanguage.h"
#include "platform/process.h"
#include "search/filesearch.h"
#include "util/project.h"

int main(int argc, char** argv) {
  vellamor::StartupClock();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vellamor"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vellamor"));
  // The desktop matches the window to its menu entry (and so its icon) by this id.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(vellamor::kAppId));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(vellamor::kAppId)));
  // The language section of the program file, else the .lng file beside the program.
  std::string programPath = vellamor::ProgramPath();
  if (programPath.empty() && argc > 0) programPath = argv[0];
  vellamor::LoadProgramLanguage(programPath);
  vellamor::StartFileSearch(programPath); // also deletes the error log of an earlier run

  vellamor::TForm1 window(QString::fromStdString(programPath));
  vellamor::WatchFirstPaint(&window);
  window.show();
  return app.exec();
}
