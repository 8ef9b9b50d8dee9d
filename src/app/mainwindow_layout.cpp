// The main window's components: the panels stacked from the top, the result area, the status
// bar, the menus and popups.
#include "app/mainwindow.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/resultlist.h"
#include "ui/formtools.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

// Outer margins of every option row: 8 px left and right, 3 px top and bottom; the stacked panels
// themselves sit with no gap between them.
constexpr int kPanelMarginX = 8;
constexpr int kPanelMarginY = 3;
constexpr int kSpacing = 6;

// Makes the row layout of a panel and installs it on that panel, so the panel owns it; every
// single-row panel below starts from it, so changing these values moves all those rows at once.
QHBoxLayout* RowLayout(QWidget* panel) {
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(kPanelMarginX, kPanelMarginY, kPanelMarginX, kPanelMarginY);
  row->setSpacing(kSpacing);
  return row;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Components

// The window from the top: the option panels, then the result area (or the busy log) filling the
// rest, the status bar; the popup menus, the file dialogs' set-up and the result area's timer.
void TForm1::CreateComponents() {
  // The panels are added from the top in the order the rest of the window expects; the header
  // gives this order as the tab order, so reordering these calls also reorders keyboard focus.
  setWindowTitle(QStringLiteral("Vellamor"));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(CreateBaseFolderPanel(central));
  column->addWidget(CreateSecondFolderPanel(central));
  column->addWidget(CreateSubfolderFilterPanel(central));
  column->addWidget(CreateFolderModePanel(central));
  column->addWidget(CreateNamePanel(central));
  column->addWidget(CreateContentPanel(central));
  column->addWidget(CreateActionPanel(central));
  column->addWidget(CreateStatusPanel(central));
  // Adds its two widgets to the column itself, each with stretch 1, so whichever is visible takes
  // all the height left under the status panel.
  CreateResultPanel(central, column);
  CreateStatusBar();
  CreatePopupMenus();
  CreateDialogsAndTimer();
  // Must come last: the result area takes SelBoxPanelA, ResultPopup and BoxSyncTimer, which the
  // three calls above create; moving it earlier would hand it null pointers.
  ResultArea = new TResultArea(this, SelBoxPanelA, ResultPopup, BoxSyncTimer);
}

// The base folder with its history and browse button.
TPanel* TForm1::CreateBaseFolderPanel(QWidget* parent) {
  DirPanel1 = Named(new TPanel(parent), "DirPanel1");
  auto* row = RowLayout(DirPanel1);
  DirLabel1 = Named(new QLabel(QStringLiteral("Basis-Ordner"), DirPanel1), "DirLabel1");
  FolderEd = Named(new QComboBox(DirPanel1), "FolderEd");
  // Editable so a folder can be typed; with NoInsert, pressing Enter does not add the typed text
  // as an entry, so the list holds only what the folder-history methods put there.
  FolderEd->setEditable(true);
  FolderEd->setInsertPolicy(QComboBox::NoInsert);
  // The history entries that begin with the typed text are offered in a list below the box;
  // the typed text is never completed in place (the find button would search that folder).
  FolderEd->completer()->setCompletionMode(QCompleter::PopupCompletion);
  // Offers only entries with the same letter case, e.g. typing "/home/a" does not offer
  // "/home/Archive".
  FolderEd->completer()->setCaseSensitivity(Qt::CaseSensitive);
  // The popup shows up to kMaxFolderHistory (10) rows, which is the whole history, so it never
  // needs to scroll.
  FolderEd->setMaxVisibleItems(kMaxFolderHistory);
  FolderEd->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Keeps room for at least 20 characters however narrow the window gets.
  FolderEd->setMinimumContentsLength(20);
  BrowseBtn = Named(new QPushButton(QStringLiteral("Ordner wählen"), DirPanel1), "BrowseBtn");
  // A mnemonic in the caption moves the focus to the folder box.
  DirLabel1->setBuddy(FolderEd);
  row->addWidget(DirLabel1);
  // Stretch 1 gives the box all spare width; the browse button stays at its natural width at the
  // right end.
  row->addWidget(FolderEd, 1);
  // Spacer items get no layout spacing of their own, so 8 - 6 = 2 px here plus the row's 6 px
  // makes the 8 px edit-to-button gap that the certain-file row also lines up with.
  row->addSpacing(kEditToButton - kSpacing);
  row->addWidget(BrowseBtn);
  return DirPanel1;
}

// The second base folder, switched on by its check box.
TPanel* TForm1::CreateSecondFolderPanel(QWidget* parent) {
  DirPanel2 = Named(new TPanel(parent), "DirPanel2");
  auto* row = RowLayout(DirPanel2);
  FolderTwoCheckBox =
      Named(new QCheckBox(QStringLiteral("2. Ordner"), DirPanel2), "FolderTwoCheckBox");
  FolderEd2 = Named(new QLineEdit(DirPanel2), "FolderEd2");
  BrowseBtn2 = Named(new QPushButton(QStringLiteral("Ordner wählen"), DirPanel2), "BrowseBtn2");
  row->addWidget(FolderTwoCheckBox);
  // Same stretch and gap as the base-folder row, so both edits end at the same x and both browse
  // buttons form one column.
  row->addWidget(FolderEd2, 1);
  row->addSpacing(kEditToButton - kSpacing);
  row->addWidget(BrowseBtn2);
  return DirPanel2;
}

// Subfolders and the file filter.
TPanel* TForm1::CreateSubfolderFilterPanel(QWidget* parent) {
  ConfigPanel = Named(new TPanel(parent), "ConfigPanel");
  auto* row = RowLayout(ConfigPanel);
  SubfoldersCheck = Named(new QCheckBox(QStringLiteral("Unterordner einbeziehen"), ConfigPanel),
                          "SubfoldersCheck");
  // Subfolders are searched by default.
  SubfoldersCheck->setChecked(true);
  FilterBtn = Named(new QPushButton(QStringLiteral("Datei-Filter"), ConfigPanel), "FilterBtn");
  FilterLabel = Named(new QLabel(ConfigPanel), "FilterLabel");
  // Plain text, so a filter text holding "<" or "&" is shown as written rather than read as
  // markup.
  FilterLabel->setTextFormat(Qt::PlainText);
  // Ignored horizontally: a long filter text is cut off at the row's end instead of widening the
  // window.
  FilterLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(SubfoldersCheck);
  row->addSpacing(16);
  row->addWidget(FilterBtn);
  row->addWidget(FilterLabel, 1);
  return ConfigPanel;
}

// The folder modes and the certain file.
TPanel* TForm1::CreateFolderModePanel(QWidget* parent) {
  ConfigPanel4 = Named(new TPanel(parent), "ConfigPanel4");
  // Two rows stacked in one panel: the three folder modes above, the certain-file row below.
  auto* rows = new QVBoxLayout(ConfigPanel4);
  rows->setContentsMargins(kPanelMarginX, kPanelMarginY, kPanelMarginX, kPanelMarginY);
  rows->setSpacing(2);
  auto* modes = new QHBoxLayout;
  modes->setSpacing(12);
  InsideAllFoldersRadio =
      Named(new QRadioButton(QStringLiteral("alle Dateien vergleichen"), ConfigPanel4),
            "InsideAllFoldersRadio");
  DiffSubfoldersRadio =
      Named(new QRadioButton(QStringLiteral("nur Dateien aus verschiedenen Ordnern"), ConfigPanel4),
            "DiffSubfoldersRadio");
  DiffBaseFoldersRadio =
      Named(new QRadioButton(QStringLiteral("nur aus verschiedenen Basis-Ordnern"), ConfigPanel4),
            "DiffBaseFoldersRadio");
  // "All files" is the starting mode; "only from different base folders" stays off until a second
  // folder is switched on.
  InsideAllFoldersRadio->setChecked(true);
  DiffBaseFoldersRadio->setEnabled(false);
  modes->addWidget(InsideAllFoldersRadio);
  modes->addWidget(DiffSubfoldersRadio);
  modes->addWidget(DiffBaseFoldersRadio);
  // The stretch keeps the three radios packed at the left rather than spread across the width.
  modes->addStretch(1);
  rows->addLayout(modes);

  // The certain-file row is placed by hand: the edit starts a fixed gap after the caption
  // and ends before the browse-button column (see PlaceCertainFileEd, PlaceCertainFileRow).
  certainRow_ = Named(new TPanel(ConfigPanel4), "CertainFileRow");
  CertainFileRadio =
      Named(new QRadioButton(QStringLiteral("eine bestimmte Datei suchen"), certainRow_),
            "CertainFileRadio");
  CertainFileEd = Named(new QLineEdit(certainRow_), "CertainFileEd");
  BrowseCertainFileBtn =
      Named(new QPushButton(QStringLiteral("Datei wählen"), certainRow_), "BrowseCertainFileBtn");
  // Lifts the edit above its siblings, so where hand-placed rectangles overlap (the radio's
  // caption area), the edit is drawn on top and gets the clicks.
  CertainFileEd->raise();
  rows->addWidget(certainRow_);

  // The group is needed because CertainFileRadio has a different parent from the other three
  // radios; automatic exclusivity only links radios with the same parent, so without the group two
  // modes could be checked at once.
  folderModes_ = new QButtonGroup(this);
  for (QRadioButton* r :
       {InsideAllFoldersRadio, DiffSubfoldersRadio, DiffBaseFoldersRadio, CertainFileRadio})
    folderModes_->addButton(r);
  return ConfigPanel4;
}

// Name comparison.
TPanel* TForm1::CreateNamePanel(QWidget* parent) {
  ConfigPanel3 = Named(new TPanel(parent), "ConfigPanel3");
  auto* row = RowLayout(ConfigPanel3);
  // Wider gaps than the default 6 px between the three name options.
  row->setSpacing(12);
  CompareNamesCheck = Named(new QCheckBox(QStringLiteral("Dateinamen vergleichen"), ConfigPanel3),
                            "CompareNamesCheck");
  SimilarNamesCheck =
      Named(new QCheckBox(QStringLiteral("ähnliche Dateinamen zulassen"), ConfigPanel3),
            "SimilarNamesCheck");
  DifferentExtsCheck =
      Named(new QCheckBox(QStringLiteral("unterschiedliche Dateitypen zulassen"), ConfigPanel3),
            "DifferentExtsCheck");
  // "Similar names" starts checked but greyed together with "different types", since name
  // comparison itself starts unchecked.
  SimilarNamesCheck->setChecked(true);
  SimilarNamesCheck->setEnabled(false);
  DifferentExtsCheck->setEnabled(false);
  row->addWidget(CompareNamesCheck);
  row->addWidget(SimilarNamesCheck);
  row->addWidget(DifferentExtsCheck);
  row->addStretch(1);
  return ConfigPanel3;
}

// Content comparison and the match percentage.
TPanel* TForm1::CreateContentPanel(QWidget* parent) {
  ConfigPanel2 = Named(new TPanel(parent), "ConfigPanel2");
  // Spaced a little tighter than the other rows: the place kept for incl100Check must still
  // fit the window's starting width.
  auto* row = RowLayout(ConfigPanel2);
  // 8 px instead of 12, as the comment above gives the reason.
  row->setSpacing(8);
  CompareContentsCheck = Named(new QCheckBox(QStringLiteral("Inhalte vergleichen"), ConfigPanel2),
                               "CompareContentsCheck");
  // Content comparison, byte by byte, is the starting kind of search.
  CompareContentsCheck->setChecked(true);
  BytesRadio = Named(new QRadioButton(QStringLiteral("Byte für Byte"), ConfigPanel2), "BytesRadio");
  BytesRadio->setChecked(true);
  ImagesRadio = Named(new QRadioButton(QStringLiteral("Bilder vergleichen (Pixel)"), ConfigPanel2),
                      "ImagesRadio");
  Label1 = Named(new QLabel(QStringLiteral("Übereinstimmung:"), ConfigPanel2), "Label1");
  // Holds the percentage with its sign; at most 5 characters, e.g. "100%" or "85 %".
  PercentEd = Named(new QLineEdit(QStringLiteral("100%"), ConfigPanel2), "PercentEd");
  PercentEd->setMaxLength(5);
  PercentEd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Sized for "0000%" plus 16 px of padding, so any allowed text fits without scrolling.
  PercentEd->setFixedWidth(
      QFontMetrics(PercentEd->font()).horizontalAdvance(QStringLiteral("0000%")) + 16);
  // The standard edit menu is suppressed; a right click emits customContextMenuRequested instead.
  PercentEd->setContextMenuPolicy(Qt::CustomContextMenu);
  SimiUpDown = Named(new TUpDown(ConfigPanel2), "SimiUpDown");
  SimiUpDown->SetRange(0, 10000);
  SimiUpDown->SetPosition(5000);
  // A narrow spinner as tall as the percentage edit: one line of the window font wide plus 2 px.
  SimiUpDown->setFixedSize(QFontMetrics(font()).height() + 2, PercentEd->sizeHint().height());
  // Captionless at creation.
  Label4 = Named(new QLabel(ConfigPanel2), "Label4");
  // Identical files are included by default once the percentage drops below 100.
  incl100Check = Named(new QCheckBox(QStringLiteral("inkl. 100%"), ConfigPanel2), "incl100Check");
  incl100Check->setChecked(true);
  // Hidden at 100 %, but its place is kept: showing it must not move the percentage
  // controls under the mouse.
  QSizePolicy keepPlace = incl100Check->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  incl100Check->setSizePolicy(keepPlace);
  incl100Check->setVisible(false);
  row->addWidget(CompareContentsCheck);
  row->addSpacing(8);
  row->addWidget(BytesRadio);
  row->addWidget(ImagesRadio);
  // The stretch pushes the percentage group and incl100Check to the right edge.
  row->addStretch(1);
  auto* percent = new QHBoxLayout;
  // Label, edit, spinner and trailing label sit tight, 2 px apart, with 4 px more after the label.
  percent->setSpacing(2);
  percent->addWidget(Label1);
  percent->addSpacing(4);
  percent->addWidget(PercentEd);
  percent->addWidget(SimiUpDown);
  percent->addWidget(Label4);
  row->addLayout(percent);
  row->addWidget(incl100Check);
  return ConfigPanel2;
}

// Result limit, find and cancel buttons, home page. The cancel button lies in the right
// half; it is kept outside any area that the busy state switches off.
TPanel* TForm1::CreateActionPanel(QWidget* parent) {
  ActionPanel = Named(new TPanel(parent), "ActionPanel");
  auto* halves = RowLayout(ActionPanel);
  auto* left = new QHBoxLayout;
  auto* right = new QHBoxLayout;
  left->setSpacing(kSpacing);
  right->setSpacing(kSpacing);
  MaxDubLabel1 = Named(new QLabel(QStringLiteral("begrenzen auf"), ActionPanel), "MaxDubLabel1");
  // Default limit of 1000 duplicates; at most 5 digits, so the largest typed limit is 99999.
  maxFilesEd = Named(new QLineEdit(QStringLiteral("1000"), ActionPanel), "maxFilesEd");
  maxFilesEd->setMaxLength(5);
  maxFilesEd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Wide enough for six digits plus 12 px.
  maxFilesEd->setFixedWidth(
      QFontMetrics(maxFilesEd->font()).horizontalAdvance(QStringLiteral("000000")) + 12);
  maxFilesEd->setContextMenuPolicy(Qt::CustomContextMenu);
  MaxDubLabel2 = Named(new QLabel(QStringLiteral("Duplikate"), ActionPanel), "MaxDubLabel2");
  // Created without a caption; UpdateFindCaption gives it one from the options.
  FindBtn = Named(new QPushButton(ActionPanel), "FindBtn");
  // 6 px taller than normal, and the cancel button matches it so the two line up.
  FindBtn->setMinimumHeight(FindBtn->sizeHint().height() + 6);
  ESCBtn = Named(new QPushButton(QStringLiteral("Abbruch"), ActionPanel), "ESCBtn");
  // Off while idle; the busy state turns it on.
  ESCBtn->setEnabled(false);
  ESCBtn->setMinimumHeight(FindBtn->minimumHeight());
  wwwHomepageLabel =
      Named(new TLinkLabel(QStringLiteral("Homepage"), ActionPanel), "wwwHomepageLabel");
  wwwHomepageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  MaxDubLabel1->setBuddy(maxFilesEd);
  left->addWidget(MaxDubLabel1);
  left->addWidget(maxFilesEd);
  left->addWidget(MaxDubLabel2);
  left->addSpacing(12);
  left->addWidget(FindBtn);
  left->addStretch(1);
  right->addWidget(ESCBtn);
  right->addStretch(1);
  right->addWidget(wwwHomepageLabel);
  // Both halves stretch equally, so the cancel button always starts at the horizontal middle of
  // the window and the home-page link sits at the right edge.
  halves->addLayout(left, 1);
  halves->addLayout(right, 1);
  return ActionPanel;
}

// Progress, the status log and the selection and delete buttons.
TPanel* TForm1::CreateStatusPanel(QWidget* parent) {
  StatusPanel = Named(new TPanel(parent), "StatusPanel");
  auto* grid = new QGridLayout(StatusPanel);
  // 2 px more at the bottom than the other rows.
  grid->setContentsMargins(kPanelMarginX, kPanelMarginY, kPanelMarginX, kPanelMarginY + 2);
  grid->setHorizontalSpacing(kSpacing);
  grid->setVerticalSpacing(4);
  ProgressLabel = Named(new QLabel(QStringLiteral("Verlauf"), StatusPanel), "ProgressLabel");
  ProgressBar = Named(new QProgressBar(StatusPanel), "ProgressBar");
  ProgressBar->setTextVisible(false);
  // A range of 0..1 at value 0 shows an empty bar until a search sets its progress.
  ProgressBar->setRange(0, 1);
  ProgressBar->setValue(0);
  // No taller than one line of the window font.
  ProgressBar->setMaximumHeight(QFontMetrics(font()).height());
  Label3 = Named(new QLabel(QStringLiteral("Status"), StatusPanel), "Label3");
  StatusMemo = Named(new QPlainTextEdit(StatusPanel), "StatusMemo");
  StatusMemo->setReadOnly(true);
  StatusMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The scroll bar is always shown, so the log's text width does not jump when a fifth line
  // arrives.
  StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Exactly four lines high plus 10 px for frame and margins.
  StatusMemo->setFixedHeight(QFontMetrics(StatusMemo->font()).lineSpacing() * 4 + 10);
  AutoSelBtn =
      Named(new QPushButton(QStringLiteral("Automatische Auswahl"), StatusPanel), "AutoSelBtn");
  DelTwinsBtn = Named(new QPushButton(QStringLiteral("ausgewählte Dateien löschen"), StatusPanel),
                      "DelTwinsBtn");
  // Both stay off until a search outcome allows them.
  AutoSelBtn->setEnabled(false);
  DelTwinsBtn->setEnabled(false);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(4);
  buttons->addWidget(AutoSelBtn);
  buttons->addWidget(DelTwinsBtn);
  buttons->addStretch(1);
  grid->addWidget(ProgressLabel, 0, 0);
  // The bar spans columns 1 and 2, reaching over both the status log and the button column.
  grid->addWidget(ProgressBar, 0, 1, 1, 2);
  // The caption sits at the top of the four-line log instead of its middle.
  grid->addWidget(Label3, 1, 0, Qt::AlignTop);
  grid->addWidget(StatusMemo, 1, 1);
  grid->addLayout(buttons, 1, 2);
  // Only the log's column grows with the window; the captions and buttons keep their widths.
  grid->setColumnStretch(1, 1);
  return StatusPanel;
}

// The result area: the result list or, while a search runs, the busy log; one of the two fills
// the rest of the window.
void TForm1::CreateResultPanel(QWidget* parent, QVBoxLayout* column) {
  SelBoxPanelA = Named(new TPanel(parent), "SelBoxPanelA");
  // The result list starts hidden and the busy log shown; a hidden widget takes no room, so the
  // other one gets all of the stretch.
  SelBoxPanelA->setFrameShape(QFrame::StyledPanel);
  SelBoxPanelA->setVisible(false);
  BusyMemo = Named(new QPlainTextEdit(parent), "BusyMemo");
  BusyMemo->setReadOnly(true);
  BusyMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The busy log keeps the last 31 status lines: before a line is added, the oldest go
  // until 30 remain.
  BusyMemo->setMaximumBlockCount(kBusyLogLines);
  column->addWidget(SelBoxPanelA, 1);
  column->addWidget(BusyMemo, 1);
}

void TForm1::CreateStatusBar() {
  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  // The window takes over the status bar and shows it at its bottom.
  setStatusBar(StatusBar1);
}

// The popups of the result rows, the result limit and the percentage.
void TForm1::CreatePopupMenus() {
  ResultPopup = Named(new QMenu(this), "ResultPopup");
  OpenFile1 = Named(ResultPopup->addAction(QStringLiteral("Datei öffnen/starten")), "OpenFile1");
  // Ctrl+O, Ctrl+G and Ctrl+C act on the row the popup belongs to.
  OpenFile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  ExploreFolder1 = Named(ResultPopup->addAction(QStringLiteral("Ordner im Dateimanager anzeigen")),
                         "ExploreFolder1");
  ExploreFolder1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  CopyFilename1 =
      Named(ResultPopup->addAction(QStringLiteral("Dateiname kopieren")), "CopyFilename1");
  CopyFilename1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  ResultPopup->addSeparator();
  DelSelFromHere1 = Named(ResultPopup->addAction(QStringLiteral("Lösch-Auswahl ab hier entfernen")),
                          "DelSelFromHere1");
  ResultPopup->addSeparator();
  CopyResult1 = Named(ResultPopup->addAction(QStringLiteral("Liste in Zwischenablage kopieren")),
                      "CopyResult1");
  SaveAs2 =
      Named(ResultPopup->addAction(QStringLiteral("Suchergebnis speichern unter")), "SaveAs2");
  SaveAs2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // The shortcuts fire only while the focus is inside a widget these actions are added to, so e.g.
  // Ctrl+C in a line edit still copies that edit's text.
  for (QAction* a : ResultPopup->actions())
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);

  // One-item popups for the result-limit and percentage edits, whose own context menus were
  // switched off above.
  maxFilesPopup = Named(new QMenu(this), "maxFilesPopup");
  noLimit1 = Named(maxFilesPopup->addAction(QStringLiteral("ohne Begrenzung")), "noLimit1");
  PercentPopup = Named(new QMenu(this), "PercentPopup");
  Percent100 = Named(PercentPopup->addAction(QStringLiteral("100 %")), "Percent100");
  Percent80 = Named(PercentPopup->addAction(QStringLiteral("80 %")), "Percent80");
}

void TForm1::CreateDialogsAndTimer() {
  // The spreadsheet dialog proposes the xls suffix and filters for it; the file name starts empty.
  TableSaveDialog = {QStringLiteral("xls"), QStringLiteral("Excel (*.xls)"), QString()};
  // All files: on this system a file name need not have a dot.
  CertainFileOpenDialog = {QString(), QStringLiteral("* (*)"), QString()};
  // Only its 200 ms interval is set here; it is not started.
  BoxSyncTimer = Named(new QTimer(this), "BoxSyncTimer");
  BoxSyncTimer->setInterval(200);
}

void TForm1::CreateMenus() {
  QMenuBar* bar = menuBar();
  // The menu bar gets its own object name like the other components.
  bar->setObjectName(QStringLiteral("MainMenu1"));

  File1 = Named(bar->addMenu(QStringLiteral("Datei")), "File1");
  Setup1 = Named(File1->addMenu(QStringLiteral("Setup")), "Setup1");
  // The Setup submenu exists but is hidden through its menu action; its items stay reachable by
  // code.
  Setup1->menuAction()->setVisible(false);
  InstallTo1 = Named(Setup1->addAction(QStringLiteral("installieren in")), "InstallTo1");
  SaveAs1 = Named(File1->addAction(QStringLiteral("Suchergebnis speichern unter")), "SaveAs1");
  SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  Close1 = Named(File1->addAction(QStringLiteral("Programm beenden")), "Close1");

  View1 = Named(bar->addMenu(QStringLiteral("Ansicht")), "View1");
  Dateidatum1 = Named(View1->addMenu(QStringLiteral("Dateidatum")), "Dateidatum1");
  // The exclusive group keeps exactly one date mode checked; showing the date without time is the
  // default.
  dateModes_ = new QActionGroup(this);
  ohneDateidatum1 = Named(Dateidatum1->addAction(QStringLiteral("aus")), "ohneDateidatum1");
  Dateidatumanzeigen1 =
      Named(Dateidatum1->addAction(QStringLiteral("Datum")), "Dateidatumanzeigen1");
  DateidatummitUhrzeitanzeigen1 = Named(Dateidatum1->addAction(QStringLiteral("Datum und Uhrzeit")),
                                        "DateidatummitUhrzeitanzeigen1");
  for (QAction* a : {ohneDateidatum1, Dateidatumanzeigen1, DateidatummitUhrzeitanzeigen1}) {
    a->setCheckable(true);
    dateModes_->addAction(a);
  }
  Dateidatumanzeigen1->setChecked(true);
  ImagePreview1 = Named(View1->addAction(QStringLiteral("Bildvorschau")), "ImagePreview1");
  ImagePreview1->setCheckable(true);
  // Image preview starts switched on.
  ImagePreview1->setChecked(true);

  Steuerung1 = Named(bar->addMenu(QStringLiteral("Steuerung")), "Steuerung1");
  minPrior1 =
      Named(Steuerung1->addAction(QStringLiteral("niedrige Ausführungspriorität")), "minPrior1");
  minPrior1->setCheckable(true);
  // Low priority while searching and the deletion lock both start switched on.
  minPrior1->setChecked(true);
  Sperre1 =
      Named(Steuerung1->addAction(QStringLiteral("Lösch-Sperre für System- und Programm-Pfade")),
            "Sperre1");
  Sperre1->setCheckable(true);
  Sperre1->setChecked(true);
  Steuerung1->addSeparator();
  UseCache1 = Named(Steuerung1->addAction(QStringLiteral("Cache verwenden")), "UseCache1");
  UseCache1->setCheckable(true);
  // The cache starts on, matching the "1" default of kUseCacheSetting.
  UseCache1->setChecked(true);
  ClearCache1 = Named(Steuerung1->addAction(QStringLiteral("Cache leeren")), "ClearCache1");

  // Created empty; it gets one item per language.
  Language1 = Named(bar->addMenu(QStringLiteral("Sprache")), "Language1");

  Info1 = Named(bar->addMenu(QStringLiteral("Informationen")), "Info1");
  Info2 = Named(Info1->addAction(QStringLiteral("Info")), "Info2");
  // F1 opens the About box from anywhere in the window.
  Info2->setShortcut(QKeySequence(Qt::Key_F1));
}

} // namespace vellamor
