// The selection, deletion and export commands of the main window. The rules live in the
// selection core and the export functions; this file lets the window answer the core: check
// boxes of the result model, the folder list and delete dialogs, the busy state of a deletion
// run and its status lines.
#include "app/selection_actions.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "search/export.h"
#include "search/results.h"
#include "search/searchtexts.h"
#include "search/selection.h"
#include "ui/deleteform.h"
#include "ui/folderlistform.h"
#include "ui/msgdlg.h"
#include "ui/shell.h"
#include "ui/translate.h"
#include "ui/widgets.h"
#include "util/basics.h"
#include "util/runcontrol.h"

namespace vellamor {

namespace {

// Keeps the find button off while the result list is read or changed with the message queue
// running: a search started from the queue would free the rows in use.
class FindBtnHold {
public:
  explicit FindBtnHold(QPushButton* findBtn) : findBtn_(findBtn), was_(findBtn->isEnabled()) {
    findBtn_->setEnabled(false);
  }
  ~FindBtnHold() { findBtn_->setEnabled(was_); }
  FindBtnHold(const FindBtnHold&) = delete;
  FindBtnHold& operator=(const FindBtnHold&) = delete;

private:
  QPushButton* findBtn_;
  bool was_;
};

// The window as the selection core sees it.
class TWindowSelection final : public SelectionFrontEnd {
public:
  explicit TWindowSelection(TForm1& form) : form_(form), model_(*form.ResultArea->Model) {}

  // While set, check changes repaint nothing; the caller repaints the list once at the end.
  bool batchChecks = false;

  bool RowChecked(int row) const override { return model_.Checked(row); }
  void SetRowChecked(int row, bool checked) override {
    if (!batchChecks) {
      model_.SetChecked(row, checked);
      return;
    }
    const QSignalBlocker quiet(&model_);
    model_.SetChecked(row, checked);
  }
  void RowHandled(int row) override { model_.SetRowEnabled(row, false); }
  void CloseImagePreview(bool keepPictures) override {
    if (ResultPreview().close) ResultPreview().close(!keepPictures);
  }
  bool ResultListVisible() const override { return form_.SelBoxPanelA->isVisibleTo(&form_); }

  bool ChooseDeletionFolders() override {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(model_.Count()));
    for (int row = 0; row < model_.Count(); ++row)
      if (model_.Record(row) != nullptr) paths.push_back(model_.Path(row));
    std::vector<std::string> keep;
    if (!vellamor::ChooseDeletionFolders(paths, keep)) return false;
    Selection().KeepFolders.clear();
    for (const std::string& folder : keep)
      AddKeepFolder(folder);
    return true;
  }

  void ShowAllSelectedWarning(int row, const std::string& text) override {
    // The group's first row is chosen and scrolled to the top; the preview does not follow.
    TResultArea& area = *form_.ResultArea;
    const bool preview = area.PreviewOn;
    area.PreviewOn = false;
    area.SetItemIndex(row);
    area.SetTopRow(row);
    area.PreviewOn = preview;
    MessageDlgCentered(Q(text), TMsgDlgType::Warning, QMessageBox::Cancel);
  }

  std::optional<DeletionMode> AskDeleteMode() override {
    const FileSearchState& search = FileSearch();
    return vellamor::AskDeleteMode(HoldingFoldersOf({search.BaseFolder1, search.BaseFolder2}));
  }
  void ShowUnlockWarning() override { vellamor::ShowUnlockWarning(); }

  void BeginDeletion() override {
    SetDeletionControlsEnabled(false);
    findHold_ = std::make_unique<FindBtnHold>(form_.FindBtn);
  }
  void EndDeletion() override {
    SetDeletionControlsEnabled(true);
    findHold_.reset();
  }

  void StatusLine(const std::string& line) override {
    lastStatusLine_ = form_.AppendStatusLine(Q(line));
  }
  void ReplaceLastStatusLine(const std::string& line) override {
    if (lastStatusLine_ < 0) {
      StatusLine(line);
      return;
    }
    form_.ReplaceStatusLine(lastStatusLine_, Q(line));
  }
  void Progress(int position, int maximum) override {
    form_.ProgressBar->setMaximum(std::max(maximum, 1));
    form_.ProgressBar->setValue(position);
  }

private:
  void SetDeletionControlsEnabled(bool enabled) {
    form_.DelTwinsBtn->setEnabled(enabled);
    form_.AutoSelBtn->setEnabled(enabled);
    form_.SelBoxPanelA->setEnabled(enabled);
  }

  TForm1& form_;
  TResultModel& model_;
  int lastStatusLine_ = -1;
  std::unique_ptr<FindBtnHold> findHold_;
};

QString RunSaveDialog(QWidget* owner, const TFileDialogSpec& spec, const QString& title) {
  QFileDialog dialog(owner, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(spec.defaultSuffix);
  dialog.setNameFilter(spec.filter);
  if (!spec.fileName.isEmpty()) dialog.selectFile(spec.fileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

} // namespace

ExportActionState& ExportActions() {
  static ExportActionState state;
  return state;
}

void ResetExportActions() {
  ExportActions() = ExportActionState{};
}

void TForm1::ConnectSelectionActions() {
  connect(AutoSelBtn, &QPushButton::clicked, this, [this] { AutoSelBtnClick(); });
  connect(DelTwinsBtn, &QPushButton::clicked, this, [this] { DelTwinsBtnClick(); });
  connect(Sperre1, &QAction::triggered, this, [this] { Sperre1Click(); });
  connect(CopyResult1, &QAction::triggered, this, [this] { CopyResult1Click(); });
  connect(SaveAs1, &QAction::triggered, this, [this] { SaveAs1Click(); });
  connect(SaveAs2, &QAction::triggered, this, [this] { SaveAs1Click(); });
}

bool TForm1::AutoSelect() {
  TWindowSelection ui(*this);
  // One repaint for the whole list instead of one per changed row.
  ui.batchChecks = true;
  const bool ran = vellamor::AutoSelBtnClick(ui);
  if (ran) ResultArea->Model->RowsChanged(0, ResultArea->Model->Count() - 1);
  return ran;
}

DeletionOutcome TForm1::DeleteChecked() {
  TWindowSelection ui(*this);
  return vellamor::DelTwinsBtnClick(ui);
}

void TForm1::ApplyDeletionLock() {
  TWindowSelection ui(*this);
  vellamor::Sperre1Click(Sperre1->isChecked(), ui);
}

void TForm1::CopyResultToClipboard() {
  const std::string text = ResultClipboardText(Results().list);
  if (text.empty()) return;
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool TForm1::SaveResultSheet() {
  if (Results().list.Empty()) return false;
  QString title = SaveAs1->text();
  title.remove(QLatin1Char('&'));
  const ExportActionState& hooks = ExportActions();
  const QString file = hooks.pickSaveFile ? hooks.pickSaveFile(TableSaveDialog, title)
                                          : RunSaveDialog(this, TableSaveDialog, title);
  if (file.isEmpty()) return false;
  TableSaveDialog.fileName = file; // the dialog offers it again next time
  const FindBtnHold hold(FindBtn);
  ProcessMessages();
  const std::string name = S(file);
  if (!WriteResultSheet(name, Results().list, ResultArea->DateView)) {
    ErrorDlg(QStringLiteral("File Error\r") + file);
    return false;
  }
  const std::string program =
      hooks.associatedProgram ? hooks.associatedProgram(name) : FindAssociatedProgram(name);
  if (program.empty()) return true;
  const QString question =
      Q(MLText(MainText::FileSaved)) + QLatin1Char('\r') + Q(MLText(MainText::OpenFileQuestion));
  if (YesNoDlg(question) == QMessageBox::Yes) OpenUrl(QUrl::fromLocalFile(file));
  return true;
}

} // namespace vellamor
