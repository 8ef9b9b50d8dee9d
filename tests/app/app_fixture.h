// The main window tests' fixture: a window made for a program file in a fresh temporary folder,
// with the settings, dialogs and pickers of the shared Qt fixture and the main window's own
// hooks reset.
#pragma once

#include <QApplication>

#include <memory>

#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "app/selection_actions.h"
#include "ui/qt_fixture.h"

namespace vellamor::testing {

class MainWindowTest : public QtTest {
protected:
  void SetUp() override {
    QtTest::SetUp();
    ResetMainWindowState();
  }
  void TearDown() override {
    ResetMainWindowState();
    QtTest::TearDown();
  }
  // The thumbnail preview of the result list and the export's state.
  static void ResetMainWindowState() {
    ResetResultPreview();
    ResetExportActions();
  }

  QString ProgramFile() const { return QString::fromStdString(dir_.Path("prog/vellamor")); }
  QString ProgramFolder() const { return QString::fromStdString(dir_.Path("prog/")); }

  std::unique_ptr<TForm1> MakeWindow() { return std::make_unique<TForm1>(ProgramFile()); }
  // Shows the window and lets the layouts settle.
  static void Show(TForm1& form) {
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
  }
  // German system with the shipped language text.
  void German() {
    env_ = std::make_unique<ScopedEnv>("LC_ALL", "de_DE.UTF-8");
    ResetMultiLingua();
    LoadShippedLanguage();
  }

  std::unique_ptr<ScopedEnv> env_;
};

} // namespace vellamor::testing
