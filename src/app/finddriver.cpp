// The find button in the main window: the option controls handed to the search session, the
// session's dialogs, focus changes and busy state shown in the window, and the cancel button.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "filter/filter.h"
#include "ui/msgdlg.h"
#include "ui/translate.h"
#include "ui/widgets.h"

namespace vellamor {

namespace {

// The session's texts break lines with "\r"; the dialogs show "\n".
QString DialogText(const std::string& text) {
  // Passes the length explicitly, so text with zero bytes inside is not cut short.
  QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

// What the search session asks of the window.
class WindowFrontEnd : public SearchFrontEnd {
public:
  // Holds a reference to the form; FindBtnClick builds it on the stack for one RunSearch call, so
  // it never outlives the window.
  explicit WindowFrontEnd(TForm1& form) : form_(form) {}

  // The dialog comes first, then the named edit gets the focus, so the user lands on the field the
  // error concerns; SearchControl::None leaves the focus where it was.
  void ShowError(const std::string& text, SearchControl focus) override {
    ErrorDlg(DialogText(text));
    QWidget* target = nullptr;
    switch (focus) {
    case SearchControl::FolderEd:
      target = form_.FolderEd;
      break;
    case SearchControl::FolderEd2:
      target = form_.FolderEd2;
      break;
    case SearchControl::CertainFileEd:
      target = form_.CertainFileEd;
      break;
    case SearchControl::None:
      break;
    }
    if (target != nullptr) target->setFocus(Qt::OtherFocusReason);
  }
  void ShowInfo(const std::string& text) override { InfoDlg(DialogText(text)); }
  void ShowWarning(const std::string& text) override {
    MessageDlgCentered(DialogText(text), TMsgDlgType::Warning, QMessageBox::Ok);
  }
  void ShowMessage(const std::string& text) override {
    MessageDlgCentered(DialogText(text), TMsgDlgType::Information, QMessageBox::Ok);
  }
  bool AskYesCancel(const std::string& text) override {
    return YesCancelDlg(DialogText(text)) == QMessageBox::Yes;
  }
  // Any value other than 2 browses for the first folder.
  void BrowseFolder(int which) override {
    if (which == 2)
      form_.BrowseBtn2Click();
    else
      form_.BrowseBtnClick();
  }
  // The session's corrections to the options are written back into the widgets.
  void ControlsChanged(const SearchControls& controls) override { form_.ApplyControls(controls); }
  void BeforeSearch() override {
    // close is a callable that may be empty; it is called only when the preview has set one.
    if (ResultPreview().close) ResultPreview().close(true);
    // lineEdit() is null for a combo box that is not editable, hence the check.
    if (QLineEdit* edit = form_.FolderEd->lineEdit()) edit->deselect();
    form_.FolderEd2->deselect();
    form_.CertainFileEd->deselect();
  }
  void BeginBusy() override { form_.BeginBusy(); }
  void EndBusy() override { form_.EndBusy(); }
  void ClearBusyLog() override { form_.BusyMemo->clear(); }
  void ClearResults() override {
    form_.ResultArea->ClearResults();
    // The scroll bar is hidden along with the emptied list.
    form_.ResultArea->ScrollBar->setVisible(false);
  }
  int ShowResults() override { return form_.ResultArea->ShowResults(); }
  void ShowBusyPanel() override { form_.ShowBusyPanel(); }
  void ShowResultPanel() override { form_.ShowResultPanel(); }
  void SearchEnded(const SearchOutcome& outcome) override { form_.SearchEnded(outcome); }

private:
  TForm1& form_;
};

} // namespace

// Gathers the option controls into one value, with every text converted to a UTF-8 string.
SearchControls TForm1::ReadControls() const {
  SearchControls c;
  c.PercentText = S(PercentEd->text());
  c.IncludeIdentical = incl100Check->isChecked();
  c.MaxFilesText = S(maxFilesEd->text());
  c.CompareContents = CompareContentsCheck->isChecked();
  c.CompareNames = CompareNamesCheck->isChecked();
  c.SimilarNames = SimilarNamesCheck->isChecked();
  c.DifferentExts = DifferentExtsCheck->isChecked();
  // The folder-mode radios are tested in this order; when none is checked the mode is
  // InsideAllFolders.
  if (DiffSubfoldersRadio->isChecked())
    c.FolderMode = FolderModeRadio::DiffSubfolders;
  else if (DiffBaseFoldersRadio->isChecked())
    c.FolderMode = FolderModeRadio::DiffBaseFolders;
  else if (CertainFileRadio->isChecked())
    c.FolderMode = FolderModeRadio::CertainFile;
  else
    c.FolderMode = FolderModeRadio::InsideAllFolders;
  c.Folder1 = S(FolderEd->currentText());
  c.FolderTwo = FolderTwoCheckBox->isChecked();
  c.Folder2 = S(FolderEd2->text());
  c.CertainFile = S(CertainFileEd->text());
  c.IncludeSubfolders = SubfoldersCheck->isChecked();
  c.LowPriority = minPrior1->isChecked();
  c.DeletionLock = Sperre1->isChecked();
  c.RememberedFolder2 = S(RememberedFolder2);
  return c;
}

// Each value is written only when it differs, because setText on PercentEd and maxFilesEd fires
// textChanged and so their change handlers.
void TForm1::ApplyControls(const SearchControls& c) {
  const QString limit = Q(c.MaxFilesText);
  if (maxFilesEd->text() != limit) maxFilesEd->setText(limit);
  const QString percent = Q(c.PercentText);
  if (PercentEd->text() != percent) PercentEd->setText(percent);
  // Different extensions can only be switched on here, never off.
  if (c.DifferentExts && !DifferentExtsCheck->isChecked()) DifferentExtsCheck->setChecked(true);
  const QString folder1 = Q(c.Folder1);
  if (FolderEd->currentText() != folder1) FolderEd->setEditText(folder1);
  if (!c.FolderTwo && FolderTwoCheckBox->isChecked()) {
    // Switching the second folder off: its handler remembers the text and clears the edit.
    FolderTwoCheckBox->setChecked(false);
  } else if (c.FolderTwo) {
    // The second folder's text is applied only while that folder is in use.
    const QString folder2 = Q(c.Folder2);
    if (FolderEd2->text() != folder2) FolderEd2->setText(folder2);
  }
  // An empty remembered folder leaves the form's own value alone.
  if (!c.RememberedFolder2.empty()) RememberedFolder2 = Q(c.RememberedFolder2);
  // DiffSubfolders is the only folder mode written back; other modes in c leave the radios as they
  // are.
  if (c.FolderMode == FolderModeRadio::DiffSubfolders && !DiffSubfoldersRadio->isChecked())
    DiffSubfoldersRadio->setChecked(true);
}

SearchOutcome TForm1::FindBtnClick() {
  // The controls are read once, before the search starts; LastOutcome keeps the outcome after the
  // call returns.
  SearchControls controls = ReadControls();
  WindowFrontEnd frontEnd(*this);
  LastOutcome = RunSearch(controls, frontEnd);
  return LastOutcome;
}

void TForm1::ESCBtnClick() {
  // Disabled first, so a further Esc finds the button off in PressButtonForKey and goes to the
  // result list instead.
  ESCBtn->setEnabled(false);
  CancelSearch();
}

void TForm1::BeginBusy() {
  // Everything is disabled and remembered in busyControls_; then only the two logs, the link label
  // and the cancel button are switched back on.
  DisableControls(this, busyControls_);
  for (QMenu* menu : {File1, View1, Language1})
    menu->menuAction()->setEnabled(false);
  ClearCache1->setEnabled(false); // the running search has the cache open
  for (QWidget* w : {static_cast<QWidget*>(StatusMemo), static_cast<QWidget*>(BusyMemo),
                     static_cast<QWidget*>(wwwHomepageLabel), static_cast<QWidget*>(ESCBtn)})
    w->setEnabled(true);
  ESCBtn->setFocus(Qt::OtherFocusReason);
  // Qt keeps override cursors on a stack; the restoreOverrideCursor in EndBusy takes this one off,
  // so the two calls must pair.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  ShowBusyPanel();
  StatusMemo->clear();
  // The folder being searched enters the history as the search starts.
  AddFolderHistory();
}

void TForm1::EndBusy() {
  // Restores what BeginBusy saved in busyControls_; the cancel button is disabled afterwards, so
  // it stays off while nothing runs.
  RestoreControls(this, busyControls_, true);
  for (QMenu* menu : {File1, View1, Language1})
    menu->menuAction()->setEnabled(true);
  ClearCache1->setEnabled(true);
  QApplication::restoreOverrideCursor();
  ESCBtn->setEnabled(false);
  ShowResultPanel();
}

void TForm1::SearchEnded(const SearchOutcome& outcome) {
  ProgressBar->setValue(0);
  // Deleting and auto-selecting follow the outcome; auto-select also stays off while the filter is
  // images only.
  DelTwinsBtn->setEnabled(outcome.deletionAllowed);
  AutoSelBtn->setEnabled(outcome.deletionAllowed && !Filter().ImagesOnly);
  ResultArea->FileBox->viewport()->update();
}

void TForm1::DateViewClick() {
  // With neither option checked the view is 1; if both are checked, 2 wins because it is tested
  // last.
  int view = 1;
  if (ohneDateidatum1->isChecked()) view = 0;
  if (DateidatummitUhrzeitanzeigen1->isChecked()) view = 2;
  ResultArea->SetDateView(view);
}

void TForm1::ImagePreview1Click() {
  ResultArea->PreviewOn = ImagePreview1->isChecked();
  // Switching the preview off also calls the preview's close hook, when it has one.
  if (!ResultArea->PreviewOn && ResultPreview().close) ResultPreview().close(true);
}

bool TForm1::FormMouseWheel(const QPoint& globalPos, int delta) {
  // Handed straight to the result area; its answer tells eventFilter whether the wheel event was
  // used.
  return ResultArea->MouseWheel(globalPos, delta);
}

} // namespace vellamor
