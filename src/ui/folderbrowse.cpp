#include "ui/folderbrowse.h"

#include <QFileDialog>

namespace vellamor {

FolderBrowseState& FolderBrowse() {
  static FolderBrowseState state;
  return state;
}

void ResetFolderBrowse() {
  FolderBrowse() = FolderBrowseState{};
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
  QString folder;
  if (FolderBrowse().pick) {
    folder = FolderBrowse().pick(title, initialFolder);
  } else {
    folder = QFileDialog::getExistingDirectory(
        owner, title, initialFolder, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  }
  if (folder.isEmpty()) return folder;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString BrowseForFile(QWidget* owner, const QString& title, const QString& initialFile,
                      const QString& filter) {
  if (FolderBrowse().pickFile) return FolderBrowse().pickFile(title, initialFile);
  return QFileDialog::getOpenFileName(owner, title, initialFile, filter);
}

} // namespace vellamor
