#include "app/mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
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
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "app/maintexts.h"
#include "app/resultlist.h"
#include "filter/filter.h"
#include "lang/multilingua.h"
#include "lang/startlanguage.h"
#include "lang/texttable.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/searchsession.h"
#include "ui/filterform.h"
#include "ui/folderbrowse.h"
#include "ui/infoform.h"
#include "ui/msgdlg.h"
#include "ui/settings.h"
#include "ui/setup.h"
#include "ui/shell.h"
#include "ui/translate.h"
#include "ui/waitstate.h"
#include "ui/widgets.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

constexpr int kPanelMarginX = 8;
constexpr int kPanelMarginY = 3;
constexpr int kSpacing = 6;
// Room between the end of the certain-file caption and the certain-file edit.
constexpr int kCertainEdGap = 30;
// Room between an edit and the browse-button column.
constexpr int kEditToButton = 8;

QHBoxLayout* RowLayout(QWidget* panel) {
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(kPanelMarginX, kPanelMarginY, kPanelMarginX, kPanelMarginY);
  row->setSpacing(kSpacing);
  return row;
}

template <typename T> T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

QColor Colour(unsigned rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

TForm1::TForm1(const QString& programPath) {
  setObjectName(QStringLiteral("Form1"));
  ProgramPath = programPath.isEmpty() ? Q(vellamor::ProgramPath()) : programPath;
  if (ProgramPath.isEmpty()) ProgramPath = QCoreApplication::applicationFilePath();
  CreateComponents();
  CreateMenus();
  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1() {
  FormDestroy();
}

// ---------------------------------------------------------------------------------------------
// Components

void TForm1::CreateComponents() {
  setWindowTitle(QStringLiteral("Vellamor"));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Base folder.
  DirPanel1 = Named(new TPanel(central), "DirPanel1");
  {
    auto* row = RowLayout(DirPanel1);
    DirLabel1 = Named(new QLabel(QStringLiteral("Basis-Ordner"), DirPanel1), "DirLabel1");
    FolderEd = Named(new QComboBox(DirPanel1), "FolderEd");
    FolderEd->setEditable(true);
    FolderEd->setInsertPolicy(QComboBox::NoInsert);
    FolderEd->setMaxVisibleItems(kMaxFolderHistory);
    FolderEd->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FolderEd->setMinimumContentsLength(20);
    BrowseBtn = Named(new QPushButton(QStringLiteral("Ordner wählen"), DirPanel1), "BrowseBtn");
    DirLabel1->setBuddy(FolderEd);
    row->addWidget(DirLabel1);
    row->addWidget(FolderEd, 1);
    row->addSpacing(kEditToButton - kSpacing);
    row->addWidget(BrowseBtn);
  }
  column->addWidget(DirPanel1);

  // Second base folder.
  DirPanel2 = Named(new TPanel(central), "DirPanel2");
  {
    auto* row = RowLayout(DirPanel2);
    FolderTwoCheckBox =
        Named(new QCheckBox(QStringLiteral("2. Ordner"), DirPanel2), "FolderTwoCheckBox");
    FolderEd2 = Named(new QLineEdit(DirPanel2), "FolderEd2");
    BrowseBtn2 = Named(new QPushButton(QStringLiteral("Ordner wählen"), DirPanel2), "BrowseBtn2");
    row->addWidget(FolderTwoCheckBox);
    row->addWidget(FolderEd2, 1);
    row->addSpacing(kEditToButton - kSpacing);
    row->addWidget(BrowseBtn2);
  }
  column->addWidget(DirPanel2);

  // Subfolders and filter.
  ConfigPanel = Named(new TPanel(central), "ConfigPanel");
  {
    auto* row = RowLayout(ConfigPanel);
    SubfoldersCheck = Named(new QCheckBox(QStringLiteral("Unterordner einbeziehen"), ConfigPanel),
                            "SubfoldersCheck");
    SubfoldersCheck->setChecked(true);
    FilterBtn = Named(new QPushButton(QStringLiteral("Datei-Filter"), ConfigPanel), "FilterBtn");
    FilterLabel = Named(new QLabel(ConfigPanel), "FilterLabel");
    FilterLabel->setTextFormat(Qt::PlainText);
    FilterLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(SubfoldersCheck);
    row->addSpacing(16);
    row->addWidget(FilterBtn);
    row->addWidget(FilterLabel, 1);
  }
  column->addWidget(ConfigPanel);

  // Folder modes and the certain file.
  ConfigPanel4 = Named(new TPanel(central), "ConfigPanel4");
  {
    auto* rows = new QVBoxLayout(ConfigPanel4);
    rows->setContentsMargins(kPanelMarginX, kPanelMarginY, kPanelMarginX, kPanelMarginY);
    rows->setSpacing(2);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(12);
    InsideAllFoldersRadio =
        Named(new QRadioButton(QStringLiteral("alle Dateien vergleichen"), ConfigPanel4),
              "InsideAllFoldersRadio");
    DiffSubfoldersRadio = Named(
        new QRadioButton(QStringLiteral("nur Dateien aus verschiedenen Ordnern"), ConfigPanel4),
        "DiffSubfoldersRadio");
    DiffBaseFoldersRadio =
        Named(new QRadioButton(QStringLiteral("nur aus verschiedenen Basis-Ordnern"), ConfigPanel4),
              "DiffBaseFoldersRadio");
    InsideAllFoldersRadio->setChecked(true);
    DiffBaseFoldersRadio->setEnabled(false);
    modes->addWidget(InsideAllFoldersRadio);
    modes->addWidget(DiffSubfoldersRadio);
    modes->addWidget(DiffBaseFoldersRadio);
    modes->addStretch(1);
    rows->addLayout(modes);

    // The certain-file row is placed by hand: the edit starts a fixed gap after the caption
    // and ends before the browse-button column (see PlaceCertainFileEd, DirPanel1Resize).
    certainRow_ = Named(new TPanel(ConfigPanel4), "CertainFileRow");
    CertainFileRadio =
        Named(new QRadioButton(QStringLiteral("eine bestimmte Datei suchen"), certainRow_),
              "CertainFileRadio");
    CertainFileEd = Named(new QLineEdit(certainRow_), "CertainFileEd");
    BrowseCertainFileBtn =
        Named(new QPushButton(QStringLiteral("Datei wählen"), certainRow_), "BrowseCertainFileBtn");
    CertainFileEd->raise();
    rows->addWidget(certainRow_);

    folderModes_ = new QButtonGroup(this);
    for (QRadioButton* r :
         {InsideAllFoldersRadio, DiffSubfoldersRadio, DiffBaseFoldersRadio, CertainFileRadio})
      folderModes_->addButton(r);
  }
  column->addWidget(ConfigPanel4);

  // Names.
  ConfigPanel3 = Named(new TPanel(central), "ConfigPanel3");
  {
    auto* row = RowLayout(ConfigPanel3);
    row->setSpacing(12);
    CompareNamesCheck = Named(new QCheckBox(QStringLiteral("Dateinamen vergleichen"), ConfigPanel3),
                              "CompareNamesCheck");
    SimilarNamesCheck =
        Named(new QCheckBox(QStringLiteral("ähnliche Dateinamen zulassen"), ConfigPanel3),
              "SimilarNamesCheck");
    DifferentExtsCheck =
        Named(new QCheckBox(QStringLiteral("unterschiedliche Dateitypen zulassen"), ConfigPanel3),
              "DifferentExtsCheck");
    SimilarNamesCheck->setChecked(true);
    SimilarNamesCheck->setEnabled(false);
    DifferentExtsCheck->setEnabled(false);
    row->addWidget(CompareNamesCheck);
    row->addWidget(SimilarNamesCheck);
    row->addWidget(DifferentExtsCheck);
    row->addStretch(1);
  }
  column->addWidget(ConfigPanel3);

  // Contents.
  ConfigPanel2 = Named(new TPanel(central), "ConfigPanel2");
  {
    auto* row = RowLayout(ConfigPanel2);
    row->setSpacing(12);
    CompareContentsCheck = Named(new QCheckBox(QStringLiteral("Inhalte vergleichen"), ConfigPanel2),
                                 "CompareContentsCheck");
    CompareContentsCheck->setChecked(true);
    BytesRadio =
        Named(new QRadioButton(QStringLiteral("Byte für Byte"), ConfigPanel2), "BytesRadio");
    BytesRadio->setChecked(true);
    ImagesRadio =
        Named(new QRadioButton(QStringLiteral("Bilder vergleichen (Pixel)"), ConfigPanel2),
              "ImagesRadio");
    Label1 = Named(new QLabel(QStringLiteral("Übereinstimmung:"), ConfigPanel2), "Label1");
    PercentEd = Named(new QLineEdit(QStringLiteral("100%"), ConfigPanel2), "PercentEd");
    PercentEd->setMaxLength(5);
    PercentEd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PercentEd->setFixedWidth(
        QFontMetrics(PercentEd->font()).horizontalAdvance(QStringLiteral("0000%")) + 16);
    PercentEd->setContextMenuPolicy(Qt::CustomContextMenu);
    SimiUpDown = Named(new TUpDown(ConfigPanel2), "SimiUpDown");
    SimiUpDown->SetRange(0, 10000);
    SimiUpDown->SetPosition(5000);
    SimiUpDown->setFixedSize(QFontMetrics(font()).height() + 2, PercentEd->sizeHint().height());
    Label4 = Named(new QLabel(ConfigPanel2), "Label4");
    incl100Check = Named(new QCheckBox(QStringLiteral("inkl. 100%"), ConfigPanel2), "incl100Check");
    incl100Check->setChecked(true);
    incl100Check->setVisible(false);
    row->addWidget(CompareContentsCheck);
    row->addSpacing(12);
    row->addWidget(BytesRadio);
    row->addWidget(ImagesRadio);
    row->addStretch(1);
    auto* percent = new QHBoxLayout;
    percent->setSpacing(2);
    percent->addWidget(Label1);
    percent->addSpacing(4);
    percent->addWidget(PercentEd);
    percent->addWidget(SimiUpDown);
    percent->addWidget(Label4);
    row->addLayout(percent);
    row->addWidget(incl100Check);
  }
  column->addWidget(ConfigPanel2);

  // Result limit, find and cancel buttons, home page. The cancel button lies in the right
  // half; it is kept outside any area that the busy state switches off.
  ActionPanel = Named(new TPanel(central), "ActionPanel");
  {
    auto* halves = RowLayout(ActionPanel);
    auto* left = new QHBoxLayout;
    auto* right = new QHBoxLayout;
    left->setSpacing(kSpacing);
    right->setSpacing(kSpacing);
    MaxDubLabel1 = Named(new QLabel(QStringLiteral("begrenzen auf"), ActionPanel), "MaxDubLabel1");
    maxFilesEd = Named(new QLineEdit(QStringLiteral("1000"), ActionPanel), "maxFilesEd");
    maxFilesEd->setMaxLength(5);
    maxFilesEd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    maxFilesEd->setFixedWidth(
        QFontMetrics(maxFilesEd->font()).horizontalAdvance(QStringLiteral("000000")) + 12);
    maxFilesEd->setContextMenuPolicy(Qt::CustomContextMenu);
    MaxDubLabel2 = Named(new QLabel(QStringLiteral("Duplikate"), ActionPanel), "MaxDubLabel2");
    FindBtn = Named(new QPushButton(ActionPanel), "FindBtn");
    FindBtn->setMinimumHeight(FindBtn->sizeHint().height() + 6);
    ESCBtn = Named(new QPushButton(QStringLiteral("Abbruch"), ActionPanel), "ESCBtn");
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
    halves->addLayout(left, 1);
    halves->addLayout(right, 1);
  }
  column->addWidget(ActionPanel);

  // Progress and status log.
  StatusPanel = Named(new TPanel(central), "StatusPanel");
  {
    auto* grid = new QGridLayout(StatusPanel);
    grid->setContentsMargins(kPanelMarginX, kPanelMarginY, kPanelMarginX, kPanelMarginY + 2);
    grid->setHorizontalSpacing(kSpacing);
    grid->setVerticalSpacing(4);
    ProgressLabel = Named(new QLabel(QStringLiteral("Verlauf"), StatusPanel), "ProgressLabel");
    ProgressBar = Named(new QProgressBar(StatusPanel), "ProgressBar");
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    ProgressBar->setMaximumHeight(QFontMetrics(font()).height());
    Label3 = Named(new QLabel(QStringLiteral("Status"), StatusPanel), "Label3");
    StatusMemo = Named(new QPlainTextEdit(StatusPanel), "StatusMemo");
    StatusMemo->setReadOnly(true);
    StatusMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusMemo->setFixedHeight(QFontMetrics(StatusMemo->font()).lineSpacing() * 4 + 10);
    AutoSelBtn =
        Named(new QPushButton(QStringLiteral("Automatische Auswahl"), StatusPanel), "AutoSelBtn");
    DelTwinsBtn = Named(new QPushButton(QStringLiteral("ausgewählte Dateien löschen"), StatusPanel),
                        "DelTwinsBtn");
    AutoSelBtn->setEnabled(false);
    DelTwinsBtn->setEnabled(false);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(AutoSelBtn);
    buttons->addWidget(DelTwinsBtn);
    buttons->addStretch(1);
    grid->addWidget(ProgressLabel, 0, 0);
    grid->addWidget(ProgressBar, 0, 1, 1, 2);
    grid->addWidget(Label3, 1, 0, Qt::AlignTop);
    grid->addWidget(StatusMemo, 1, 1);
    grid->addLayout(buttons, 1, 2);
    grid->setColumnStretch(1, 1);
  }
  column->addWidget(StatusPanel);

  // The result area: the result list or, while a search runs, the busy log.
  SelBoxPanelA = Named(new TPanel(central), "SelBoxPanelA");
  SelBoxPanelA->setFrameShape(QFrame::StyledPanel);
  SelBoxPanelA->setVisible(false);
  BusyMemo = Named(new QPlainTextEdit(central), "BusyMemo");
  BusyMemo->setReadOnly(true);
  BusyMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The busy log keeps the last 31 status lines: before a line is added, the oldest go
  // until 30 remain.
  BusyMemo->setMaximumBlockCount(kBusyLogLines);
  column->addWidget(SelBoxPanelA, 1);
  column->addWidget(BusyMemo, 1);

  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  setStatusBar(StatusBar1);

  // Popup menus.
  ResultPopup = Named(new QMenu(this), "ResultPopup");
  OpenFile1 = Named(ResultPopup->addAction(QStringLiteral("Datei öffnen/starten")), "OpenFile1");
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
  for (QAction* a : ResultPopup->actions())
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);

  maxFilesPopup = Named(new QMenu(this), "maxFilesPopup");
  noLimit1 = Named(maxFilesPopup->addAction(QStringLiteral("ohne Begrenzung")), "noLimit1");
  PercentPopup = Named(new QMenu(this), "PercentPopup");
  Percent100 = Named(PercentPopup->addAction(QStringLiteral("100 %")), "Percent100");
  Percent80 = Named(PercentPopup->addAction(QStringLiteral("80 %")), "Percent80");

  TableSaveDialog = {QStringLiteral("xls"), QStringLiteral("Excel (*.xls)"), QString()};
  // All files: on this system a file name need not have a dot.
  CertainFileOpenDialog = {QString(), QStringLiteral("* (*)"), QString()};
  BoxSyncTimer = Named(new QTimer(this), "BoxSyncTimer");
  BoxSyncTimer->setInterval(200);
  ResultArea = new TResultArea(this, SelBoxPanelA, ResultPopup, BoxSyncTimer);
}

void TForm1::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  File1 = Named(bar->addMenu(QStringLiteral("Datei")), "File1");
  Setup1 = Named(File1->addMenu(QStringLiteral("Setup")), "Setup1");
  Setup1->menuAction()->setVisible(false);
  InstallTo1 = Named(Setup1->addAction(QStringLiteral("installieren in")), "InstallTo1");
  SaveAs1 = Named(File1->addAction(QStringLiteral("Suchergebnis speichern unter")), "SaveAs1");
  SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  Close1 = Named(File1->addAction(QStringLiteral("Programm beenden")), "Close1");

  View1 = Named(bar->addMenu(QStringLiteral("Ansicht")), "View1");
  Dateidatum1 = Named(View1->addMenu(QStringLiteral("Dateidatum")), "Dateidatum1");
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
  ImagePreview1->setChecked(true);

  Steuerung1 = Named(bar->addMenu(QStringLiteral("Steuerung")), "Steuerung1");
  minPrior1 =
      Named(Steuerung1->addAction(QStringLiteral("niedrige Ausführungspriorität")), "minPrior1");
  minPrior1->setCheckable(true);
  minPrior1->setChecked(true);
  Sperre1 =
      Named(Steuerung1->addAction(QStringLiteral("Lösch-Sperre für System- und Programm-Pfade")),
            "Sperre1");
  Sperre1->setCheckable(true);
  Sperre1->setChecked(true);

  Language1 = Named(bar->addMenu(QStringLiteral("Sprache")), "Language1");

  Info1 = Named(bar->addMenu(QStringLiteral("Informationen")), "Info1");
  Info2 = Named(Info1->addAction(QStringLiteral("Info")), "Info2");
  Info2->setShortcut(QKeySequence(Qt::Key_F1));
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
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(CompareContentsCheck),
        static_cast<QAbstractButton*>(BytesRadio), static_cast<QAbstractButton*>(ImagesRadio)})
    connect(b, &QAbstractButton::toggled, this, [this] { WhatContentClick(); });
  connect(CompareNamesCheck, &QCheckBox::toggled, this, [this] { CompareNamesCheckClick(); });
  connect(SimilarNamesCheck, &QCheckBox::toggled, this, [this] { SimilarNamesCheckClick(); });
  connect(DifferentExtsCheck, &QCheckBox::toggled, this, [this] { DifferentExtsCheckClick(); });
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
  connect(FindBtn, &QPushButton::clicked, this, [this] { FindBtnClick(); });
  connect(ESCBtn, &QPushButton::clicked, this, [this] { ESCBtnClick(); });
  connect(dateModes_, &QActionGroup::triggered, this, [this] { DateViewClick(); });
  connect(ImagePreview1, &QAction::triggered, this, [this] { ImagePreview1Click(); });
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
  connect(Setup1, &QMenu::aboutToShow, this, [this] { Setup1Click(); });
  connect(InstallTo1, &QAction::triggered, this, [this] { InstallTo1Click(); });
  connect(wwwHomepageLabel, &TLinkLabel::clicked, this, [this] { wwwHomepageLabelClick(); });
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusChanged(now); });
  certainRow_->installEventFilter(this);
  DirPanel1->installEventFilter(this);
  qApp->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

void TForm1::FormCreate() {
  MsgDlg().mainWindow = this;
  // The core reports through these hooks: status lines go to the busy log, the queue runs
  // at its paced points, and closing the window ends a running search.
  FileSearch().StatusHook = [this](const std::string& line) { AppendBusyLine(Q(line)); };
  RunControl().processMessages = [] { QCoreApplication::processEvents(); };
  RunControl().terminating = [this] { return closing_; };
  // The passes show their progress, their running count line and the percentage in the title.
  PassReportHooks& hooks = Passes().hooks;
  hooks.setProgressMax = [this](int maximum) { ProgressBar->setMaximum(std::max(maximum, 1)); };
  hooks.setProgressPosition = [this](int position) { ProgressBar->setValue(position); };
  hooks.appendStatusLine = [this](const std::string& line) { return AppendStatusLine(Q(line)); };
  hooks.replaceStatusLine = [this](int index, const std::string& line) {
    ReplaceStatusLine(index, Q(line));
  };
  hooks.setTitle = [this](const std::string& title) { setWindowTitle(Q(title)); };
  InstallFormTranslation();
  ShowBusyPanel();
  MLTranslateForm(this);
  LoadFolderHistory();
  if (FolderEd->currentText().isEmpty())
    FolderEd->setEditText(Q(WithTrailingDelim(S(QFileInfo(ProgramPath).absolutePath()))));
  FilterLabel->setText(Q(FilterDescription()));
  SetEditColour(FolderEd2, false);
  SetEditColour(CertainFileEd, false);

  const std::string start = StartLanguageCode();
  const tMLSystem* ml = MLSystem();
  if (ml && start != ml->DefaultCode) ApplyLanguage(start);
  BuildLanguageMenu(Language1, true, [this](QAction* item) { LanguageItemClick(item); });
  UpdateFindCaption(100);
  TableSaveDialog.fileName = QStringLiteral("Vellamor");
  AlignColumns();
  PlaceCertainFileEd();

  // The client area (panels, result area, status bar) is 782 x 646, more when the fonts need it.
  const QSize need = centralWidget()->minimumSizeHint();
  const int menuHeight = menuBar()->sizeHint().height();
  const int statusHeight = StatusBar1->sizeHint().height();
  resize(std::max(782, need.width()), std::max(646, need.height() + statusHeight) + menuHeight);
}

void TForm1::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  qApp->removeEventFilter(this);
  // Destroying the child widgets moves the focus; by then this is no longer a TForm1.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  FileSearch().StatusHook = nullptr;
  RunControl().processMessages = nullptr;
  RunControl().terminating = nullptr;
  Passes().hooks = PassReportHooks{};
  SaveSettings();
  if (MsgDlg().mainWindow == this) MsgDlg().mainWindow = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
  closing_ = true;
  QMainWindow::closeEvent(event);
}

void TForm1::AppendBusyLine(const QString& line) {
  BusyMemo->appendPlainText(line);
}

int TForm1::AppendStatusLine(const QString& line) {
  if (StatusMemo->document()->isEmpty()) {
    StatusMemo->setPlainText(line);
    return 0;
  }
  StatusMemo->appendPlainText(line);
  return StatusMemo->blockCount() - 1;
}

void TForm1::ReplaceStatusLine(int index, const QString& line) {
  const QTextBlock block = StatusMemo->document()->findBlockByNumber(index);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(line);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (const QScreen* screen = this->screen()) {
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

// ---------------------------------------------------------------------------------------------
// Language

void TForm1::ApplyLanguage(const std::string& code) {
  tMLSystem* ml = MLSystem();
  if (!ml) return;
  MLSwitchLanguage(ml->CurrentCode, MLResolveCode(code));
  FilterLabel->setText(Q(FilterDescription()));
  PercentEdChange();
  VirtualDateWord = Q(MLTranslateDefault("virtuell"));
  ResultArea->InfoBox->viewport()->update();
  AlignColumns();
  PlaceCertainFileEd();
}

void TForm1::LanguageItemClick(QAction* item) {
  const std::string code = LanguageCodeOfCaption(item->text());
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
  const QString text = FolderEd->currentText().trimmed();
  if (text.isEmpty()) return;
  const QStringList items = FolderHistory();
  const bool known = std::any_of(items.begin(), items.end(),
                                 [&](const QString& item) { return PathsEqual(S(item), S(text)); });
  if (!known) {
    FolderEd->insertItem(0, text);
    FolderEd->setCurrentIndex(0);
  }
  while (FolderEd->count() > kMaxFolderHistory)
    FolderEd->removeItem(FolderEd->count() - 1);
  FolderEd->setEditText(text);
}

void TForm1::LoadFolderHistory() {
  const QString dirs = ReadSetting(QStringLiteral("Dirs"));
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
  for (qsizetype i = 1; i < items.size(); ++i) {
    if (!PathsEqual(S(items[i]), S(text))) continue;
    items.move(i, 0);
    break;
  }
  WriteSetting(QStringLiteral("Dirs"), CommaText(items));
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
  InstallTo1->setText(MainQText(34) + QLatin1Char(' ') + InstallFolder());
}

void TForm1::InstallTo1Click() {
  InstallProgram(ProgramPath, MainQText(35), MainQText(36), MainQText(37));
}

void TForm1::wwwHomepageLabelClick() {
  OpenUrlFrom(wwwHomepageLabel, QUrl(QString::fromLatin1(kHomepageUrl)));
}

void TForm1::SetDefaultButton(QPushButton* button) {
  if (defaultButton_ == button) return;
  if (defaultButton_) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (defaultButton_) defaultButton_->setDefault(true);
}

// The default button follows the focus: the browse buttons in the folder areas and the
// certain-file edit, the find button in the action area, none elsewhere.
void TForm1::FocusChanged(QWidget* now) {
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

bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (key == Qt::Key_Escape) {
    if (ESCBtn->isEnabled()) {
      ESCBtn->click();
      return true;
    }
    // Esc in the result list closes the image preview.
    return ResultArea->EscapeInBox();
  }
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  QWidget* focus = QApplication::focusWidget();
  if (auto* button = qobject_cast<QPushButton*>(focus)) {
    if (button->isEnabled()) button->click();
    return true;
  }
  if (qobject_cast<QPlainTextEdit*>(focus)) return false;
  if (!defaultButton_ || !defaultButton_->isEnabled() || !defaultButton_->isVisible()) return false;
  defaultButton_->click();
  return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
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
    if (!FormMouseWheel(wheel->globalPosition().toPoint(), wheel->angleDelta().y())) return false;
    wheel->accept();
    return true;
  }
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
  const int rowHeight =
      std::max({CertainFileRadio->sizeHint().height(), CertainFileEd->sizeHint().height(),
                BrowseCertainFileBtn->sizeHint().height()});
  certainRow_->setFixedHeight(rowHeight);
}

void TForm1::PlaceCertainFileEd() {
  const int caption = QFontMetrics(font()).horizontalAdvance(CertainFileRadio->text());
  certainEdLeft_ = CertainFileRadio->x() + caption + kCertainEdGap;
  DirPanel1Resize();
}

void TForm1::DirPanel1Resize() {
  const int h = certainRow_->height();
  const QSize radio(
      std::max(CertainFileRadio->sizeHint().width(), CertainFileRadio->minimumWidth()),
      CertainFileRadio->sizeHint().height());
  CertainFileRadio->setGeometry(0, (h - radio.height()) / 2, radio.width(), radio.height());
  // The browse column as the base-folder row has it, in this row's coordinates.
  int x = certainRow_->width() - BrowseCertainFileBtn->width();
  const int column = certainRow_->mapFrom(this, BrowseBtn->mapTo(this, QPoint(0, 0))).x();
  if (column > certainEdLeft_ && column < x) x = column;
  const int bh = BrowseCertainFileBtn->sizeHint().height();
  BrowseCertainFileBtn->setGeometry(x, (h - bh) / 2, BrowseCertainFileBtn->width(), bh);
  const int eh = CertainFileEd->sizeHint().height();
  CertainFileEd->setGeometry(certainEdLeft_, (h - eh) / 2,
                             std::max(0, x - certainEdLeft_ - kEditToButton), eh);
}

// ---------------------------------------------------------------------------------------------
// Result area

void TForm1::ShowBusyPanel() {
  SelBoxPanelA->setVisible(false);
  BusyMemo->clear();
  BusyMemo->setVisible(true);
}

void TForm1::ShowResultPanel() {
  BusyMemo->setVisible(false);
  BusyMemo->clear();
  SelBoxPanelA->setVisible(true);
}

// ---------------------------------------------------------------------------------------------
// Option controls

int TForm1::ReadPercent() const {
  return vellamor::ReadPercent(S(PercentEd->text()));
}

void TForm1::UpdateFindCaption(int percent) {
  if (percent == 0) percent = ReadPercent();
  int text = percent == 100 ? 28 : 29;
  if (ImagesRadio->isChecked()) text = 43;
  if (CompareNamesCheck->isChecked() && !CompareContentsCheck->isChecked())
    text = SimilarNamesCheck->isChecked() || DifferentExtsCheck->isChecked() ? 41 : 42;
  FindBtn->setText(MainQText(text));
}

void TForm1::PercentEdChange() {
  const int percent = ReadPercent();
  incl100Check->setVisible(percent != 100);
  UpdateFindCaption(percent);
  QPalette p = PercentEd->palette();
  p.setColor(QPalette::Text, QColor(12 * std::min(100 - percent, 20), 0, 0));
  PercentEd->setPalette(p);
}

void TForm1::SimiUpDownClick(bool up) {
  int percent = ReadPercent() / 5 * 5;
  percent += up ? 5 : -5;
  percent = std::clamp(percent, 60, 100);
  PercentEd->setText(QString::number(percent) + QLatin1Char('%'));
}

void TForm1::Percent100Click() {
  PercentEd->setText(QStringLiteral("100%"));
}

void TForm1::Percent80Click() {
  PercentEd->setText(QStringLiteral("80%"));
}

void TForm1::maxFilesEdChange() {
  bool ok = false;
  const int limit = maxFilesEd->text().trimmed().toInt(&ok);
  const bool valid = ok && limit >= 1;
  QPalette edit = maxFilesEd->palette();
  edit.setColor(QPalette::Base,
                valid ? QApplication::palette(maxFilesEd).color(QPalette::Base) : Colour(0xF0F0F0));
  maxFilesEd->setPalette(edit);
  for (QLabel* label : {MaxDubLabel1, MaxDubLabel2}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, valid ? QColor(Qt::black) : Colour(0x707070));
    label->setPalette(p);
  }
}

void TForm1::noLimit1Click() {
  maxFilesEd->clear();
  FindBtn->setFocus();
}

void TForm1::WhatContentClick() {
  UpdateFindCaption();
  Filter().ImagesOnly = ImagesRadio->isChecked();
  if (!CompareContentsCheck->isChecked()) {
    DisableAllExcept(ConfigPanel2, CompareContentsCheck);
    return;
  }
  EnableAllExcept(ConfigPanel2, nullptr);
  if (Filter().ImagesOnly)
    ForceImageExtensions();
  else
    DropImageExtensions();
  FilterLabel->setText(Q(FilterDescription()));
}

void TForm1::CompareNamesCheckClick() {
  if (CompareNamesCheck->isChecked())
    EnableAllExcept(ConfigPanel3, nullptr);
  else
    DisableAllExcept(ConfigPanel3, CompareNamesCheck);
  UpdateFindCaption();
}

void TForm1::SimilarNamesCheckClick() {
  UpdateFindCaption();
}

void TForm1::DifferentExtsCheckClick() {
  UpdateFindCaption();
}

// An edit of a switched-on option is white; switched off it takes its panel's colour.
void TForm1::SetEditColour(QLineEdit* edit, bool white) {
  QPalette p = edit->palette();
  p.setColor(QPalette::Base,
             white ? QColor(Qt::white) : edit->parentWidget()->palette().color(QPalette::Window));
  edit->setPalette(p);
}

void TForm1::FolderTwoCheckBoxClick() {
  if (FolderTwoCheckBox->isChecked()) {
    SetEditColour(FolderEd2, true);
    if (FolderEd2->text().isEmpty()) FolderEd2->setText(RememberedFolder2);
    DiffBaseFoldersRadio->setEnabled(true);
    DiffBaseFoldersRadio->setChecked(true);
    FolderEd2->setFocus();
    return;
  }
  if (!FolderEd2->text().isEmpty()) RememberedFolder2 = FolderEd2->text();
  FolderEd2->clear();
  SetEditColour(FolderEd2, false);
  const bool wasChecked = DiffBaseFoldersRadio->isChecked();
  DiffBaseFoldersRadio->setEnabled(false);
  if (wasChecked) DiffSubfoldersRadio->setChecked(true);
}

void TForm1::WhichFoldersClick() {
  if (CertainFileRadio->isChecked()) {
    FolderTwoCheckBox->setChecked(false);
    SetEditColour(CertainFileEd, true);
    if (CertainFileEd->text().isEmpty()) CertainFileEd->setText(RememberedCertainFile);
    CertainFileEd->setFocus();
    return;
  }
  if (!CertainFileEd->text().isEmpty()) RememberedCertainFile = CertainFileEd->text();
  CertainFileEd->clear();
  SetEditColour(CertainFileEd, false);
}

void TForm1::BrowseBtnClick() {
  const QString folder = BrowseForFolder(this, MainQText(3), FolderEd->currentText().trimmed());
  if (!folder.isEmpty()) FolderEd->setEditText(folder);
}

void TForm1::BrowseBtn2Click() {
  const QString start = FolderEd2->text().isEmpty() ? RememberedFolder2 : FolderEd2->text();
  const QString folder = BrowseForFolder(this, MainQText(4), start.trimmed());
  if (folder.isEmpty()) return;
  FolderEd2->setText(folder);
  FolderTwoCheckBox->setChecked(true);
}

void TForm1::BrowseCertainFileBtnClick() {
  const QString start =
      CertainFileEd->text().isEmpty() ? RememberedCertainFile : CertainFileEd->text();
  const QString file =
      BrowseForFile(this, BrowseCertainFileBtn->text(), start, CertainFileOpenDialog.filter);
  if (file.isEmpty()) return;
  CertainFileRadio->setChecked(true);
  CertainFileEd->setText(file);
}

void TForm1::FilterBtnClick() {
  // The label and the comparison kind follow whatever the dialog left.
  ShowFilterDialog();
  FilterLabel->setText(Q(FilterDescription()));
  if (Filter().ImagesOnly) {
    if (ReadPercent() == 100) PercentEd->setText(QStringLiteral("80%"));
    ImagesRadio->setChecked(true);
  } else {
    BytesRadio->setChecked(true);
  }
  UpdateFindCaption();
}

void TForm1::minPrior1Click() {
  // The priority is lowered only while a search runs; the search reads the item at its start.
  if (SearchSession().Busy) SetIdlePriority(minPrior1->isChecked());
}

} // namespace vellamor
