#include "ui/folderbrowse.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace vellamor {

FolderBrowseState& FolderBrowse() {
  static FolderBrowseState state;
  return state;
}

void ResetFolderBrowse() {
  FolderBrowse() = FolderBrowseState{};
}

namespace {

// Qt's own folder dialog, since a desktop's dialog cannot be kept from offering a new folder:
// folders only, a chosen link returned as itself, nothing created, renamed or deleted from it.
// It opens on the initial folder's parent with the initial folder selected, so that OK answers
// the initial folder; a folder that does not exist opens its nearest existing parent.
QString RunFolderDialog(QWidget* owner, const QString& title, const QString& initialFolder) {
  QFileDialog dialog(owner, title);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                    QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  if (auto* create = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton"))) create->hide();
  if (!initialFolder.isEmpty()) {
    const QFileInfo start(QDir::cleanPath(initialFolder));
    if (start.isDir() && !start.isRoot()) {
      dialog.setDirectory(start.absolutePath());
      dialog.selectFile(start.fileName());
    } else {
      QFileInfo open = start;
      while (!open.isRoot() && !open.isDir())
        open.setFile(open.absolutePath());
      dialog.setDirectory(open.absoluteFilePath());
    }
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

} // namespace

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
  QString folder;
  if (FolderBrowse().pick)
    folder = FolderBrowse().pick(title, initialFolder);
  else
    folder = RunFolderDialog(owner, title, initialFolder);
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
