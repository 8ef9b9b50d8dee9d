// The folder list dialog before the automatic selection: every folder that holds a file of the
// result list, ticked; the folders the user unticks become the folders whose files are kept.
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QStatusBar;

namespace vellamor {

class TPanel;

// The folders of the dialog, each with its tick (a list model, so that thousands of folders
// cost nothing to show). Folders are kept as their bytes; the shown text is UTF-8 decoded with
// replacement characters and control characters drawn as marks, so a name stays on one line.
class TFolderListModel : public QAbstractListModel {
  Q_OBJECT

public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces the list (in the given order), every folder ticked.
  void SetFolders(std::vector<std::string> folders);
  void Clear() { SetFolders({}); }

  int Count() const { return static_cast<int>(folders_.size()); }
  const std::string& Folder(int row) const { return folders_[static_cast<std::size_t>(row)]; }
  bool Checked(int row) const { return checked_[static_cast<std::size_t>(row)] != 0; }
  void SetChecked(int row, bool checked);
  // Unticks every folder that begins with prefix (under the platform's path comparison).
  void UncheckWithPrefix(const std::string& prefix);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
  // The view changed a row's tick (a click on the tick box or the space key).
  void RowToggled(int row);

private:
  std::vector<std::string> folders_;
  std::vector<QString> shown_;
  std::vector<char> checked_;
};

class TFoldersForm : public QDialog {
  Q_OBJECT

public:
  explicit TFoldersForm(QWidget* parent = nullptr);

  // Fills Box with the folders (all ticked), disables SubfoldersBtn and focuses Box.
  void Prepare(std::vector<std::string> folders);

  TPanel* TopPanel;
  QLabel* Label4; // "only a preselection, nothing is deleted here", in bold
  QLabel* Label1; // "the following folders hold duplicate files"
  QLabel* Label2; // "tick the folders whose files may be preselected"
  QLabel* Label3; // "untick folders with important originals"
  QListView* Box; // the folders with their ticks
  TFolderListModel* BoxItems;
  TPanel* Panel3;             // the subfolder button's row
  QPushButton* SubfoldersBtn; // unticks the selected folder's subfolders too
  TPanel* OkPanel;
  QPushButton* OkBtn;
  QStatusBar* StatusBar1;

  // The row of the selected item (-1 when none).
  int SelectedRow() const;
  // Selects row as a click on its text would (no change of its tick).
  void SelectRow(int row);

  // SubfoldersBtn is enabled only while the selected item is unticked.
  void UpdateSubfoldersBtn();
  // Unticks the selected folder and every folder below it.
  void UncheckSubfolders();
  void BoxClick() { UpdateSubfoldersBtn(); }
  void SubfoldersBtnClick() { UncheckSubfolders(); }

private:
  // Builders of the dialog from the top, called in this order (it is the tab order).
  TPanel* CreateTopPanel();
  QListView* CreateFolderBox();
  TPanel* CreateSubfolderPanel();
  TPanel* CreateOkPanel();
  void ConnectHandlers();
};

// The folders (with trailing "/") holding the given files, each once, in case-insensitive order
// (folders that differ only in case both stay, in byte order). A path without a folder adds none.
std::vector<std::string> DeletionFolderList(const std::vector<std::string>& filePaths);

struct FoldersFormState {
  // When set, replaces the modal run of the dialog: gets the prepared dialog, acts on it and
  // returns the dialog's result (tests).
  std::function<int(TFoldersForm* form)> exec;
};
FoldersFormState& FoldersFormHooks();
// Frees the dialog and clears the hooks (tests).
void ResetFoldersForm();

// Lets the user choose the folders in which files may be pre-selected for deletion, among the
// folders of filePaths. With two or more folders the dialog is shown; closing it without OK
// answers false and leaves keepFolders as it was. Otherwise keepFolders becomes the unticked
// folders (their path keys, in list order; none when the dialog was not needed) and the answer
// is true.
bool ChooseDeletionFolders(const std::vector<std::string>& filePaths,
                           std::vector<std::string>& keepFolders);
// The dialog once made (null before).
TFoldersForm* FoldersForm();

} // namespace vellamor
