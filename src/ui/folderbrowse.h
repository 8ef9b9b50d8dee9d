// The folder picker (Qt's folder dialog, returning a folder path that ends in "/") and the
// file-open dialog of the certain file.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vellamor {

struct FolderBrowseState {
  // When set, replaces the dialog: gets the title and the initial folder and returns the
  // chosen folder ("" = cancelled). Tests answer through it.
  std::function<QString(const QString& title, const QString& initialFolder)> pick;
  // The same for the file-open dialog (gets the title and the initial file).
  std::function<QString(const QString& title, const QString& initialFile)> pickFile;
};

FolderBrowseState& FolderBrowse();
void ResetFolderBrowse();

// The chosen folder with one trailing "/" (the root stays "/"); "" when the user cancelled.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder);

// A file chosen in Qt's file-open dialog ("" when cancelled); filter in Qt's form.
QString BrowseForFile(QWidget* owner, const QString& title, const QString& initialFile,
                      const QString& filter);

} // namespace vellamor
