// vellamor: the window program. Loads the language text, then shows the main window.
#include <QApplication>
#include <QMainWindow>

#include <string>

#include "lang/multilingua.h"
#include "lang/startlanguage.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The language section of the program file, else the .lng file beside the program.
  std::string programPath = vellamor::ProgramPath();
  if (programPath.empty() && argc > 0) programPath = argv[0];
  vellamor::LoadProgramLanguage(programPath);

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Vellamor"));
  window.resize(782, 646);
  // The start language follows the system's language at every start.
  if (vellamor::tMLSystem* ml = vellamor::MLSystem())
    vellamor::MLSwitchLanguage(ml->CurrentCode, vellamor::StartLanguageCode());
  window.show();
  return app.exec();
}
