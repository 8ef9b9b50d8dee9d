// The main window's life: the handlers connected, creation and destruction, the logs, the
// language, the folder history and settings, the small menu commands, the default buttons and
// keys, and the hand-placed certain-file row.
#include "app/mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>

#include "app/resultlist.h"
#include "filter/filter.h"
#include "lang/multilingua.h"
#include "lang/startlanguage.h"
#include "lang/texttable.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/searchtexts.h"
#include "ui/infoform.h"
#include "ui/msgdlg.h"
#include "ui/settings.h"
#include "ui/setup.h"
#include "ui/shell.h"
#include "ui/translate.h"
#include "ui/widgets.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

// Room between the end of the certain-file caption and the certain-file edit.
constexpr int kCertainEdGap = 30;

} // namespace

// ProgramPath falls back to the platform's program path, then to Qt's application path. Widgets
// and menus must exist before their signals are connected, and FormCreate runs last because it
// installs hooks and loads settings into those widgets.
TForm1::TForm1(const QString& programPath) {
  setObjectName(QStringLiteral("Form1"));
  ProgramPath = programPath.isEmpty() ? Q(vellamor::ProgramPath()) : programPath;
  if (ProgramPath.isEmpty()) ProgramPath = QCoreApplication::applicationFilePath();
  CreateComponents();
  CreateMenus();
  ConnectHandlers();
  FormCreate();
}

// FormDestroy is guarded by destroyed_, so its work is done once.
TForm1::~TForm1() {
  FormDestroy();
}

void TForm1::ConnectHandlers() {
  connect(PercentEd, &QLineEdit::textChanged, this, [this] { PercentEdChange(); });
  connect(SimiUpDown, &TUpDown::clicked, this, [this](bool up) { SimiUpDownClick(up); });
  connect(PercentEd, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PercentPopup->popup(PercentEd->mapToGlobal(p)); });
  connect(Percent100, &QAction::triggered, this, [this] { Percent100Click(); });
  connect(Percent80, &QAction::triggered, this, [this] { Percent80Click(); });
  connect(maxFilesEd, &QLineEdit::textChanged, this, [this] { maxFilesEdChange(); });
  connect(maxFilesEd, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { maxFilesPopup->popup(maxFilesEd->mapToGlobal(p)); });
  connect(noLimit1, &QAction::triggered, this, [this] { noLimit1Click(); });
  // Toggling any of the three content buttons runs the same handler.
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(CompareContentsCheck),
        static_cast<QAbstractButton*>(BytesRadio), static_cast<QAbstractButton*>(ImagesRadio)})
    connect(b, &QAbstractButton::toggled, this, [this] { WhatContentClick(); });
  connect(CompareNamesCheck, &QCheckBox::toggled, this, [this] { CompareNamesCheckClick(); });
  connect(SimilarNamesCheck, &QCheckBox::toggled, this, [this] { SimilarNamesCheckClick(); });
  connect(DifferentExtsCheck, &QCheckBox::toggled, this, [this] { DifferentExtsCheckClick(); });
  // buttonToggled fires for the button switched off as well as the one switched on; acting only on
  // the latter runs the handler once per mode change.
  connect(folderModes_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
    if (on) WhichFoldersClick();
  });
  connect(FolderTwoCheckBox, &QCheckBox::toggled, this, [this] { FolderTwoCheckBoxClick(); });
  connect(BrowseBtn, &QPushButton::clicked, this, [this] { BrowseBtnClick(); });
  connect(BrowseBtn2, &QPushButton::clicked, this, [this] { BrowseBtn2Click(); });
  connect(BrowseCertainFileBtn, &QPushButton::clicked, this,
          [this] { BrowseCertainFileBtnClick(); });
  connect(FilterBtn, &QPushButton::clicked, this, [this] { FilterBtnClick(); });
  connect(minPrior1, &QAction::triggered, this, [this] { minPrior1Click(); });
  connect(UseCache1, &QAction::triggered, this, [this] { UseCache1Click(); });
  connect(ClearCache1, &QAction::triggered, this, [this] { ClearCache1Click(); });
  connect(FindBtn, &QPushButton::clicked, this, [this] { FindBtnClick(); });
  connect(ESCBtn, &QPushButton::clicked, this, [this] { ESCBtnClick(); });
  connect(dateModes_, &QActionGroup::triggered, this, [this] { DateViewClick(); });
  connect(ImagePreview1, &QAction::triggered, this, [this] { ImagePreview1Click(); });
  // ResultArea is the context object, so these connections end if the result area is destroyed
  // first.
  connect(OpenFile1, &QAction::triggered, ResultArea, [this] { ResultArea->OpenFile1Click(); });
  connect(ExploreFolder1, &QAction::triggered, ResultArea,
          [this] { ResultArea->ExploreFolder1Click(); });
  connect(CopyFilename1, &QAction::triggered, ResultArea,
          [this] { ResultArea->CopyFilename1Click(); });
  connect(DelSelFromHere1, &QAction::triggered, ResultArea,
          [this] { ResultArea->DelSelFromHere1Click(); });
  // The row commands' shortcuts work while the focus is in either box.
  for (QWidget* box :
       {static_cast<QWidget*>(ResultArea->FileBox), static_cast<QWidget*>(ResultArea->InfoBox)})
    box->addActions({OpenFile1, ExploreFolder1, CopyFilename1, DelSelFromHere1});
  ConnectSelectionActions();
  connect(Close1, &QAction::triggered, this, [this] { Close1Click(); });
  connect(Info2, &QAction::triggered, this, [this] { Info2Click(); });
  // The install entry's text, with the install folder, is rebuilt each time the Setup menu is
  // about to open.
  connect(Setup1, &QMenu::aboutToShow, this, [this] { Setup1Click(); });
  connect(InstallTo1, &QAction::triggered, this, [this] { InstallTo1Click(); });
  connect(wwwHomepageLabel, &TLinkLabel::clicked, this, [this] { wwwHomepageLabelClick(); });
  // Qt reports focus changes for every window; FocusChanged ignores widgets outside this one.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusChanged(now); });
  // Resizes of the certain-file row and the base-folder panel reach eventFilter, which re-lays the
  // hand-placed row. The application-wide filter shows the window the key and wheel events of all
  // its children first.
  certainRow_->installEventFilter(this);
  DirPanel1->installEventFilter(this);
  qApp->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

void TForm1::FormCreate() {
  // The message dialogs are given this window; FormDestroy takes it back.
  MsgDlg().mainWindow = this;
  // The core reports through these hooks: status lines go to the busy log, the queue runs
  // at its paced points, and closing the window ends a running search.
  FileSearch().StatusHook = [this](const std::string& line) { AppendBusyLine(Q(line)); };
  RunControl().processMessages = [] { QCoreApplication::processEvents(); };
  // closing_ is set in closeEvent, so closing the window during a search is reported to the core
  // through this hook.
  RunControl().terminating = [this] { return closing_; };
  // The passes show their progress, their running count line and the percentage in the title.
  PassReportHooks& hooks = Passes().hooks;
  // A QProgressBar whose minimum and maximum are both 0 shows a busy animation; the floor of 1
  // keeps it a plain bar.
  hooks.setProgressMax = [this](int maximum) { ProgressBar->setMaximum(std::max(maximum, 1)); };
  hooks.setProgressPosition = [this](int position) { ProgressBar->setValue(position); };
  // The returned block index is what the passes later hand to replaceStatusLine.
  hooks.appendStatusLine = [this](const std::string& line) { return AppendStatusLine(Q(line)); };
  hooks.replaceStatusLine = [this](int index, const std::string& line) {
    ReplaceStatusLine(index, Q(line));
  };
  hooks.setTitle = [this](const std::string& title) { setWindowTitle(Q(title)); };
  InstallFormTranslation();
  ShowBusyPanel();
  MLTranslateForm(this);
  LoadFolderHistory();
  LoadCacheSettings();
  // With no saved history, the folder edit starts at FirstStartFolder().
  if (FolderEd->currentText().isEmpty()) FolderEd->setEditText(FirstStartFolder());
  FilterLabel->setText(Q(FilterDescription()));
  SetEditColour(FolderEd2, false);
  SetEditColour(CertainFileEd, false);

  const std::string start = StartLanguageCode();
  const tMLSystem* ml = MLSystem();
  // The language is switched only when the start language differs from the table's default code.
  if (ml && start != ml->DefaultCode) ApplyLanguage(start);
  BuildLanguageMenu(Language1, true, [this](QAction* item) { LanguageItemClick(item); });
  UpdateFindCaption(100);
  TableSaveDialog.fileName = QStringLiteral("Vellamor");
  // Must run before PlaceCertainFileEd, which uses the browse width computed here.
  AlignColumns();
  PlaceCertainFileEd();
  InstallWindowHabits();

  // The client area (panels, result area, status bar) is 782 x 646, more when the fonts need it.
  const QSize need = centralWidget()->minimumSizeHint();
  const int menuHeight = menuBar()->sizeHint().height();
  const int statusHeight = StatusBar1->sizeHint().height();
  // Example: a hint of 700 x 600, a status bar 20 high and a menu 25 high give a width of max(782,
  // 700) = 782 and a height of max(646, 620) + 25 = 671.
  resize(std::max(782, need.width()), std::max(646, need.height() + statusHeight) + menuHeight);
}

void TForm1::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // The application-wide filter goes first, so no key or wheel event reaches the window while it
  // is being torn down.
  qApp->removeEventFilter(this);
  // Destroying the child widgets moves the focus; by then this is no longer a TForm1.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // These hooks capture this, so they are emptied before the window goes.
  FileSearch().StatusHook = nullptr;
  RunControl().processMessages = nullptr;
  RunControl().terminating = nullptr;
  Passes().hooks = PassReportHooks{};
  // Settings are saved while the widgets still hold their values.
  SaveSettings();
  // Cleared only if it still points here, so another window's registration is kept.
  if (MsgDlg().mainWindow == this) MsgDlg().mainWindow = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Read through RunControl().terminating, so a running search learns of the close; the close
  // itself goes on as usual.
  closing_ = true;
  QMainWindow::closeEvent(event);
}

void TForm1::AppendBusyLine(const QString& line) {
  BusyMemo->appendPlainText(line);
}

int TForm1::AppendStatusLine(const QString& line) {
  // An empty document still holds one empty block, and appending to it would leave a blank first
  // line; the first line therefore replaces it and gets index 0.
  if (StatusMemo->document()->isEmpty()) {
    StatusMemo->setPlainText(line);
    return 0;
  }
  StatusMemo->appendPlainText(line);
  // The index is the new line's block number. Example: with two lines shown, appending makes
  // blockCount 3 and returns 2.
  return StatusMemo->blockCount() - 1;
}

void TForm1::ReplaceStatusLine(int index, const QString& line) {
  const QTextBlock block = StatusMemo->document()->findBlockByNumber(index);
  // An index with no block, for instance after the log was cleared, is ignored.
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  // The cursor selects from the block's start to its end, so insertText replaces the whole line
  // and keeps its line break.
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(line);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show places the window; later shows leave it where it is.
  if (centred_) return;
  centred_ = true;
  // A restored placement wins over centring.
  if (RestorePlacement()) return;
  if (const QScreen* screen = this->screen()) {
    QRect r = frameGeometry();
    // Centred on the screen's available area.
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

// ---------------------------------------------------------------------------------------------
// Language

void TForm1::ApplyLanguage(const std::string& code) {
  tMLSystem* ml = MLSystem();
  if (!ml) return;
  // The steps after the switch update what the form translation does not reach: the filter text,
  // the percent handler, the virtual date word, the info box, and the column widths and
  // certain-file row, whose captions change width.
  MLSwitchLanguage(ml->CurrentCode, MLResolveCode(code));
  FilterLabel->setText(Q(FilterDescription()));
  PercentEdChange();
  VirtualDateWord = Q(MLTranslateDefault("virtuell"));
  ResultArea->InfoBox->viewport()->update();
  AlignColumns();
  PlaceCertainFileEd();
  TickLanguageMenu(Language1);
}

void TForm1::LanguageItemClick(QAction* item) {
  const std::string code = LanguageCodeOfCaption(item->text());
  // A caption that yields no language code is ignored.
  if (!code.empty()) ApplyLanguage(code);
}

// ---------------------------------------------------------------------------------------------
// Folder history and settings

QStringList TForm1::FolderHistory() const {
  QStringList items;
  for (int i = 0; i < FolderEd->count(); ++i)
    items.push_back(FolderEd->itemText(i));
  return items;
}

void TForm1::AddFolderHistory() {
  // Trimmed, so " /a " and "/a" are one entry; an empty folder is not recorded.
  const QString text = FolderEd->currentText().trimmed();
  if (text.isEmpty()) return;
  const QStringList items = FolderHistory();
  // Compared with PathsEqual rather than as strings, so paths it treats as equal are kept once.
  const bool known = std::any_of(items.begin(), items.end(),
                                 [&](const QString& item) { return PathsEqual(S(item), S(text)); });
  if (!known) {
    // A new folder goes to the top and is selected; a known one stays where it is.
    FolderEd->insertItem(0, text);
    FolderEd->setCurrentIndex(0);
  }
  // Entries beyond kMaxFolderHistory are dropped from the end; with the history full, a new folder
  // at the top pushes the last one out.
  while (FolderEd->count() > kMaxFolderHistory)
    FolderEd->removeItem(FolderEd->count() - 1);
  // Inserting, selecting and removing can change the edit text, so the trimmed folder is put back.
  FolderEd->setEditText(text);
}

void TForm1::LoadFolderHistory() {
  const QString dirs = ReadSetting(QStringLiteral("Dirs"));
  // With no saved list the combo keeps its items, and FormCreate then supplies a start folder.
  if (dirs.isEmpty()) return;
  FolderEd->clear();
  FolderEd->addItems(ParseCommaText(dirs));
  if (FolderEd->count() > 0) FolderEd->setCurrentIndex(0);
}

void TForm1::SaveSettings() {
  WriteSetting(QStringLiteral("Exec"), ProgramPath);
  WriteSetting(QStringLiteral("Ver"), QString::fromLatin1(kSettingsVersion));
  QStringList items = FolderHistory();
  const QString text = FolderEd->currentText().trimmed();
  // The current folder is saved first, so it is selected next time; only the first match moves,
  // and index 0 needs no move.
  for (qsizetype i = 1; i < items.size(); ++i) {
    if (!PathsEqual(S(items[i]), S(text))) continue;
    items.move(i, 0);
    break;
  }
  WriteSetting(QStringLiteral("Dirs"), CommaText(items));
  SaveCacheSettings();
  SavePlacement();
}

// ---------------------------------------------------------------------------------------------
// Menus, default buttons, layout

void TForm1::Close1Click() {
  close();
}

void TForm1::Info2Click() {
  ShowInfo(this);
}

void TForm1::Setup1Click() {
  InstallTo1->setText(Q(MLText(MainText::InstallTo)) + QLatin1Char(' ') + InstallFolder());
}

void TForm1::InstallTo1Click() {
  if (InstalledByPackage(ProgramPath)) return; // the package manager owns the installation
  InstallProgram(ProgramPath, Q(MLText(MainText::OverwriteQuestion)),
                 Q(MLText(MainText::ShortcutsQuestion)), Q(MLText(MainText::SaveFailed)));
}

void TForm1::wwwHomepageLabelClick() {
  OpenUrlFrom(wwwHomepageLabel, QUrl(QString::fromLatin1(kProjectAddress)));
}

void TForm1::SetDefaultButton(QPushButton* button) {
  // Only one button is default at a time; the old one is unset before the new one is set.
  if (defaultButton_ == button) return;
  if (defaultButton_) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (defaultButton_) defaultButton_->setDefault(true);
}

// The default button follows the focus: the browse buttons in the folder areas and the
// certain-file edit, the find button in the action area, none elsewhere.
void TForm1::FocusChanged(QWidget* now) {
  // Focus in dialogs or other windows leaves the default button as it is.
  if (!now || now->window() != this) return;
  if (DirPanel1->isAncestorOf(now))
    SetDefaultButton(BrowseBtn);
  else if (DirPanel2->isAncestorOf(now))
    SetDefaultButton(BrowseBtn2);
  else if (now == CertainFileEd)
    SetDefaultButton(BrowseCertainFileBtn);
  else if (ActionPanel->isAncestorOf(now))
    SetDefaultButton(FindBtn);
  else
    SetDefaultButton(nullptr);
}

bool TForm1::PressButtonForKey(int key, Qt::KeyboardModifiers modifiers) {
  // Key combinations with Ctrl, Alt or Meta are left to shortcuts.
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (key == Qt::Key_Escape) {
    // While a search runs (cancel enabled), Esc cancels it.
    if (ESCBtn->isEnabled()) {
      ESCBtn->click();
      return true;
    }
    // Esc in the result list closes the image preview.
    return ResultArea->EscapeInBox();
  }
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  QWidget* focus = QApplication::focusWidget();
  // Enter on a focused push button presses that button, not the default one; the key is used up
  // even when the button is disabled.
  if (auto* button = qobject_cast<QPushButton*>(focus)) {
    if (button->isEnabled()) button->click();
    return true;
  }
  // Multi-line edits keep Enter for their own line breaks.
  if (qobject_cast<QPlainTextEdit*>(focus)) return false;
  // A missing, disabled or hidden default button lets the key pass on as usual.
  if (!defaultButton_ || !defaultButton_->isEnabled() || !defaultButton_->isVisible()) return false;
  defaultButton_->click();
  return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // The filter sees every object in the application, so events for non-widgets or other windows
    // pass untouched.
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!FormKeyDown(key->key(), key->modifiers())) return false;
    key->accept(); // handled: the parents must not see it again
    return true;
  }
  if (event->type() == QEvent::Wheel) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // angleDelta().y() is the vertical turn in eighths of a degree.
    if (!FormMouseWheel(wheel->globalPosition().toPoint(), wheel->angleDelta().y())) return false;
    wheel->accept();
    return true;
  }
  // Only the watched row and panel trigger the re-layout, and the event still goes on.
  if (event->type() == QEvent::Resize && (watched == certainRow_ || watched == DirPanel1))
    DirPanel1Resize();
  return false;
}

void TForm1::AlignColumns() {
  // The captions before the two folder edits share one width, so the edits start together;
  // the three browse buttons share one width, so they stand in one column.
  int first = std::max(FolderTwoCheckBox->minimumWidth(), FolderTwoCheckBox->sizeHint().width());
  first = std::max(first, DirLabel1->sizeHint().width());
  DirLabel1->setMinimumWidth(first);
  FolderTwoCheckBox->setMinimumWidth(first);
  // The browse column keeps one width in every language (as wide as the widest caption among
  // the loaded languages), so that switching languages does not move the edits' right edges.
  if (browseWidth_ == 0) {
    // browseWidth_ is 0 only before the first call, so the measuring runs once. Each button is set
    // to every loaded language's caption in turn and measured, and its shown caption is put back
    // afterwards.
    const tMLSystem* ml = MLSystem();
    for (QPushButton* b : {BrowseBtn, BrowseBtn2, BrowseCertainFileBtn}) {
      const QString shown = b->text();
      browseWidth_ = std::max(browseWidth_, b->sizeHint().width());
      if (!ml) continue;
      for (const auto& language : ml->Languages) {
        b->setText(Q(ml->Translate(S(shown), ml->CurrentCode, language->Code)));
        browseWidth_ = std::max(browseWidth_, b->sizeHint().width());
      }
      b->setText(shown);
    }
  }
  for (QPushButton* b : {BrowseBtn, BrowseBtn2, BrowseCertainFileBtn})
    b->setFixedWidth(browseWidth_);
  // The row has no layout, so its height is set to fit the tallest of radio, edit and button.
  const int rowHeight =
      std::max({CertainFileRadio->sizeHint().height(), CertainFileEd->sizeHint().height(),
                BrowseCertainFileBtn->sizeHint().height()});
  certainRow_->setFixedHeight(rowHeight);
}

void TForm1::PlaceCertainFileEd() {
  // Example: a 150-pixel caption at x 0 puts the edit at 0 + 150 + 30 = 180.
  const int caption = QFontMetrics(font()).horizontalAdvance(CertainFileRadio->text());
  certainEdLeft_ = CertainFileRadio->x() + caption + kCertainEdGap;
  // The row never gets so narrow that the edit vanishes or the button covers the caption.
  certainRow_->setMinimumWidth(certainEdLeft_ + QFontMetrics(font()).averageCharWidth() * 12 +
                               kEditToButton + browseWidth_);
  PlaceCertainFileRow();
}

void TForm1::PlaceCertainFileRow() {
  // Radio, button and edit are each centred vertically in the row's fixed height.
  const int h = certainRow_->height();
  const QSize radio(
      std::max(CertainFileRadio->sizeHint().width(), CertainFileRadio->minimumWidth()),
      CertainFileRadio->sizeHint().height());
  CertainFileRadio->setGeometry(0, (h - radio.height()) / 2, radio.width(), radio.height());
  // The browse column as the base-folder row has it, in this row's coordinates.
  int x = certainRow_->width() - BrowseCertainFileBtn->width();
  // The button sits flush right unless the base folder's browse column falls between the edit's
  // left edge and that spot; then it takes that column, so the buttons line up.
  const int column = certainRow_->mapFrom(this, BrowseBtn->mapTo(this, QPoint(0, 0))).x();
  if (column > certainEdLeft_ && column < x) x = column;
  const int bh = BrowseCertainFileBtn->sizeHint().height();
  BrowseCertainFileBtn->setGeometry(x, (h - bh) / 2, BrowseCertainFileBtn->width(), bh);
  const int eh = CertainFileEd->sizeHint().height();
  // The width is floored at 0 when the row is narrower than its parts.
  CertainFileEd->setGeometry(certainEdLeft_, (h - eh) / 2,
                             std::max(0, x - certainEdLeft_ - kEditToButton), eh);
}

// ---------------------------------------------------------------------------------------------
// Result area

void TForm1::ShowBusyPanel() {
  SelBoxPanelA->setVisible(false);
  // The busy log is cleared on both switches, so each search starts with an empty log and no old
  // text stays hidden under the results.
  BusyMemo->clear();
  BusyMemo->setVisible(true);
}

void TForm1::ShowResultPanel() {
  BusyMemo->setVisible(false);
  BusyMemo->clear();
  SelBoxPanelA->setVisible(true);
}

} // namespace vellamor
