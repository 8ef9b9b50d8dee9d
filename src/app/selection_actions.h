// The main window's side of selection, deletion and export: the window answers the selection
// core (check boxes, dialogs, busy state, status lines), and the file dialog and program
// look-up of the spreadsheet export can be answered by tests.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace vellamor {

struct TFileDialogSpec;

struct ExportActionState {
  // When set, replaces the save dialog: gets the dialog's set-up and its title and returns the
  // chosen file ("" = cancelled).
  std::function<QString(const TFileDialogSpec& spec, const QString& title)> pickSaveFile;
  // When set, replaces the look-up of the program that opens a saved file ("" = none).
  std::function<std::string(const std::string& path)> associatedProgram;
};
ExportActionState& ExportActions();
void ResetExportActions();

} // namespace vellamor
