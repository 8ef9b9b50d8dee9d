// Shared set-up of the window tests: one QApplication for the test program (made on first
// use, since the test executables bring their own main), the process-wide state of the core and
// the windows reset, settings in a temporary folder, and the language system reset to German
// with the shipped language text or a small fixture text.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lang/multilingua.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "ui/deleteform.h"
#include "ui/filterform.h"
#include "ui/folderbrowse.h"
#include "ui/folderlistform.h"
#include "ui/msgdlg.h"
#include "ui/picthumb.h"
#include "ui/settings.h"
#include "ui/setup.h"
#include "ui/shell.h"

namespace vellamor::testing {

inline QApplication* EnsureApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "vellamor-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

inline std::string ShippedLanguageFile() {
  return std::string(VELLAMOR_SOURCE_DIR) + "/lang/Vellamor.lng";
}

// The process-wide state of the windows' units: the dialogs made once are deleted first (while
// the settings still point at the test's folder), then the hooks of the dialogs, pickers,
// settings, setup and desktop are reset.
inline void ResetWindowState() {
  ResetAskDeleteForm();
  ResetFilterForm();
  ResetFoldersForm();
  ResetPicThumb();
  ResetMsgDlg();
  ResetFolderBrowse();
  ResetSettings();
  ResetSetupUnit();
  ResetShell();
}

// Every window test starts from here: German, no hooks, settings and the cache across runs in a
// fresh folder, nothing handed to the desktop.
class QtTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureApp();
    ResetProcessState();
    ResetWindowState();
    Settings().folder = QString::fromStdString(dir_.Path("config"));
    Shell().open = [](const QUrl&) { return true; };
    Shell().settleMs = 0;
    // A dialog that nobody answers would block the test: fail instead.
    MsgDlg().answer = [](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
      ADD_FAILURE() << "unexpected dialog: " << text.toStdString();
      return QMessageBox::Cancel;
    };
  }
  // The windows go first: a dialog deleted now still sees the test's state.
  void TearDown() override {
    ResetWindowState();
    ResetProcessState();
  }

  void LoadShippedLanguage() { ASSERT_TRUE(MLLoadFromFile(ShippedLanguageFile())); }

  TempDir dir_;
  ScopedEnv cacheHome_{"XDG_CACHE_HOME", dir_.Path("cache").c_str()};
};

} // namespace vellamor::testing
