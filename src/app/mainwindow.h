// The main window: the option panels, the action and status panels, the result area, the menus
// and popups; its creation (language, folder history) and destruction (settings), the option
// controls that shape a search, the default buttons and the language menu.
#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>

#include "search/searchsession.h"
#include "search/selection.h"
#include "ui/waitstate.h"
#include "util/project.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QVBoxLayout;

namespace vellamor {

class TLinkLabel;
class TPanel;
class TResultArea;
class TUpDown;

// What a file dialog of the window is set up with; the dialog itself is made when it is used.
struct TFileDialogSpec {
  QString defaultSuffix;
  QString filter;
  QString fileName;
};

// The version written to the settings.
inline constexpr char kSettingsVersion[] = "1.7";
// Settings of the cache across runs: on ("1", the default) or off ("0"), and its size limit in
// MiB (default 1024; read only, edited in the settings file).
inline constexpr char kUseCacheSetting[] = "UseCache";
inline constexpr char kCacheLimitSetting[] = "CacheLimitMB";
// The busy log shows at most this many status lines.
inline constexpr int kBusyLogLines = 31;
// The history of base folders keeps this many entries.
inline constexpr int kMaxFolderHistory = 10;
// Room between an edit and the browse-button column.
inline constexpr int kEditToButton = 8;

class TForm1 : public QMainWindow {
  Q_OBJECT

public:
  // programPath: the program file (its folder is the first start's base folder, and it is
  // written to the settings); empty = the running program.
  explicit TForm1(const QString& programPath = QString());
  ~TForm1() override;

  // --- Components, named as the rest of the program looks them up; German and numbered names
  // carry their role in a comment. The panels stack from the top.
  TPanel* DirPanel1;      // base-folder row
  QLabel* DirLabel1;      // "Basic folder" caption
  QComboBox* FolderEd;    // base folder, with the folder history
  QPushButton* BrowseBtn; // picks the base folder

  TPanel* DirPanel2;            // second-folder row
  QCheckBox* FolderTwoCheckBox; // switches the second base folder on
  QLineEdit* FolderEd2;         // second base folder
  QPushButton* BrowseBtn2;      // picks the second base folder

  TPanel* ConfigPanel; // subfolders and filter row
  QCheckBox* SubfoldersCheck;
  QPushButton* FilterBtn;
  QLabel* FilterLabel; // what the file filter admits

  TPanel* ConfigPanel4; // folder modes and certain-file row
  QRadioButton* InsideAllFoldersRadio;
  QRadioButton* DiffSubfoldersRadio;
  QRadioButton* DiffBaseFoldersRadio;
  QRadioButton* CertainFileRadio;
  QLineEdit* CertainFileEd;
  QPushButton* BrowseCertainFileBtn;

  TPanel* ConfigPanel3; // name comparison row
  QCheckBox* CompareNamesCheck;
  QCheckBox* SimilarNamesCheck;
  QCheckBox* DifferentExtsCheck;

  TPanel* ConfigPanel2; // content comparison row
  QCheckBox* CompareContentsCheck;
  QRadioButton* BytesRadio;
  QRadioButton* ImagesRadio;
  QLabel* Label1;          // "Match:" before the percentage
  QLineEdit* PercentEd;    // match percentage, "100%" for equal files
  TUpDown* SimiUpDown;     // steps the percentage by 5
  QLabel* Label4;          // after the percentage (no text)
  QCheckBox* incl100Check; // include identical files (shown below 100 %)

  TPanel* ActionPanel;   // result limit, find and cancel row
  QLabel* MaxDubLabel1;  // "limit to"
  QLineEdit* maxFilesEd; // result limit
  QLabel* MaxDubLabel2;  // "duplicates"
  QPushButton* FindBtn;  // starts the search
  QPushButton* ESCBtn;   // cancels the search (Esc)
  TLinkLabel* wwwHomepageLabel;

  TPanel* StatusPanel; // progress and status row
  QLabel* ProgressLabel;
  QProgressBar* ProgressBar;
  QLabel* Label3;             // "Status" caption
  QPlainTextEdit* StatusMemo; // status log
  QPushButton* AutoSelBtn;    // automatic selection
  QPushButton* DelTwinsBtn;   // deletes the checked files

  TPanel* SelBoxPanelA;     // the result list's place
  TResultArea* ResultArea;  // the result list in SelBoxPanelA (FileBox, InfoBox, ScrollBar)
  QPlainTextEdit* BusyMemo; // busy log, shown instead of the result list while searching
  QStatusBar* StatusBar1;

  QMenu* File1;                           // File menu
  QMenu* Setup1;                          // File > Setup (hidden)
  QAction* InstallTo1;                    // File > Setup > install to
  QAction* SaveAs1;                       // File > Save search result as
  QAction* Close1;                        // File > Close program
  QMenu* View1;                           // View menu
  QMenu* Dateidatum1;                     // View > File date
  QAction* ohneDateidatum1;               // View > File date > off
  QAction* Dateidatumanzeigen1;           // View > File date > date
  QAction* DateidatummitUhrzeitanzeigen1; // View > File date > date and time
  QAction* ImagePreview1;                 // View > Image preview
  QMenu* Steuerung1;                      // Control menu
  QAction* minPrior1;                     // Control > low priority while searching
  QAction* Sperre1;                       // Control > deletion lock
  QAction* UseCache1;                     // Control > use the cache
  QAction* ClearCache1;                   // Control > clear the cache
  QMenu* Language1;                       // Language menu (one item per language)
  QMenu* Info1;                           // Info menu
  QAction* Info2;                         // Info > About (F1)

  QMenu* ResultPopup;       // popup of the result rows
  QAction* OpenFile1;       // open the row's file
  QAction* ExploreFolder1;  // show the row's folder
  QAction* CopyFilename1;   // copy the row's path
  QAction* DelSelFromHere1; // uncheck from this row on
  QAction* CopyResult1;     // copy the list as text
  QAction* SaveAs2;         // save the list as a spreadsheet (as SaveAs1)
  QMenu* maxFilesPopup;     // popup of the result limit
  QAction* noLimit1;        // no limit
  QMenu* PercentPopup;      // popup of the percentage
  QAction* Percent100;
  QAction* Percent80;

  TFileDialogSpec TableSaveDialog;       // the spreadsheet's save dialog
  TFileDialogSpec CertainFileOpenDialog; // the certain file's open dialog
  QTimer* BoxSyncTimer;                  // keeps the result list's two columns in step

  // --- Window state.
  QString ProgramPath;           // the program file
  QString RememberedFolder2;     // FolderEd2 while the second folder is switched off
  QString RememberedCertainFile; // CertainFileEd while the certain-file mode is off
  QString VirtualDateWord;       // the result list's placeholder date, in the current language

  // --- Creation, language, history.
  void ApplyLanguage(const std::string& code);
  void LanguageItemClick(QAction* item);
  void AddFolderHistory();
  void LoadFolderHistory();
  void SaveSettings();
  QStringList FolderHistory() const;

  // --- Menus and small handlers.
  void Close1Click();
  void Info2Click();
  void Setup1Click();
  void InstallTo1Click();
  void wwwHomepageLabelClick();
  // Places the certain-file row by hand: the edit starts a fixed gap after the radio's caption
  // and ends 8 px before the browse-button column of the folder rows.
  void PlaceCertainFileRow();
  void DirPanel1Resize() { PlaceCertainFileRow(); }
  // The button Enter presses now (the focus area's), or null.
  QPushButton* DefaultButton() const { return defaultButton_; }

  // --- Option controls.
  int ReadPercent() const;
  void UpdateFindCaption(int percent = 0);
  // incl100Check (shown below 100 % only), the find caption and the percentage's colour
  // (darker red further below 100) follow the percentage.
  void UpdatePercentControls();
  // The percentage one step of 5 up or down, within 60 .. 100.
  void StepPercent(bool up);
  // An unusable result limit greys the edit and its labels.
  void ShowLimitValidity();
  // The limit emptied (no limit) and the focus on the find button.
  void RemoveResultLimit();
  // The content options: off greys the panel; images or bytes set the filter's image switch and
  // its image extensions; the find caption follows.
  void ApplyContentOptions();
  // The name options: off greys the panel; the find caption follows.
  void ApplyNameOptions();
  // The second folder on: its edit white, its remembered text back, the mode "only from
  // different base folders". Off: the text remembered and cleared, that mode disabled.
  void SwitchSecondFolder(bool on);
  // The certain-file mode on or off, as SwitchSecondFolder for the certain file's edit; on
  // switches the second folder off.
  void ApplyFolderMode();
  // The folder and file pickers; a choice fills its edit (and switches its option on).
  void BrowseBaseFolder();
  void BrowseSecondFolder();
  void BrowseCertainFile();
  // The filter dialog; the filter label and the comparison kind follow what it left.
  void EditFilter();

  // The option controls' event handlers.
  void PercentEdChange() { UpdatePercentControls(); }
  void SimiUpDownClick(bool up) { StepPercent(up); }
  void Percent100Click();
  void Percent80Click();
  void maxFilesEdChange() { ShowLimitValidity(); }
  void noLimit1Click() { RemoveResultLimit(); }
  void WhatContentClick() { ApplyContentOptions(); }
  void CompareNamesCheckClick() { ApplyNameOptions(); }
  void SimilarNamesCheckClick();
  void DifferentExtsCheckClick();
  void WhichFoldersClick() { ApplyFolderMode(); }
  void FolderTwoCheckBoxClick();
  void BrowseBtnClick() { BrowseBaseFolder(); }
  void BrowseBtn2Click() { BrowseSecondFolder(); }
  void BrowseCertainFileBtnClick() { BrowseCertainFile(); }
  void FilterBtnClick() { EditFilter(); }
  void minPrior1Click();
  // The cache across runs: switched on or off (the next search follows), emptied (an error
  // says when it could not be), and its settings read and written.
  void UseCache1Click();
  void ClearCache1Click();
  void LoadCacheSettings();
  void SaveCacheSettings();

  // --- The search.
  // The find button: one search from the option controls to the result list.
  SearchOutcome FindBtnClick();
  // The cancel button (also Esc while searching).
  void ESCBtnClick();
  // What the option controls say now, and the controls set from what the search rewrote.
  SearchControls ReadControls() const;
  void ApplyControls(const SearchControls& controls);
  // Busy state on (every control off but the logs, the home page and the cancel button) / off.
  void BeginBusy();
  void EndBusy();
  // After a search: progress back to 0, delete and selection buttons as the outcome allows.
  void SearchEnded(const SearchOutcome& outcome);
  SearchOutcome LastOutcome; // of the last press of the find button

  // --- Selection, deletion and export (selection_actions.cpp).
  // The automatic selection; false when it did not run (list hidden, folder dialog cancelled).
  bool AutoSelect();
  // The guard, the delete dialog and the run over the checked rows.
  DeletionOutcome DeleteChecked();
  // The deletion lock as its menu item says (lifting it shows the warning).
  void ApplyDeletionLock();
  // The result list as text on the clipboard (untouched for an empty list).
  void CopyResultToClipboard();
  // Saves the result list as a spreadsheet file; true when a file was written.
  bool SaveResultSheet();

  // Their event handlers.
  bool AutoSelBtnClick() { return AutoSelect(); }
  DeletionOutcome DelTwinsBtnClick() { return DeleteChecked(); }
  void Sperre1Click() { ApplyDeletionLock(); }
  void CopyResult1Click() { CopyResultToClipboard(); }
  bool SaveAs1Click() { return SaveResultSheet(); }

  // --- Result list menus.
  void DateViewClick();
  void ImagePreview1Click();
  // The wheel over the window; true when the result list or the preview took it.
  bool FormMouseWheel(const QPoint& globalPos, int delta);

  // --- Result area.
  // Adds one status line to the busy log (the search's status hook).
  void AppendBusyLine(const QString& line);
  // The status log: a line added (answering its index) or replaced.
  int AppendStatusLine(const QString& line);
  void ReplaceStatusLine(int index, const QString& line);
  void ShowBusyPanel();
  void ShowResultPanel();

  // Keys seen before the focused control: Enter presses the focused or the default button, Esc
  // the cancel button (or closes the preview from the result list); true when handled.
  bool PressButtonForKey(int key, Qt::KeyboardModifiers modifiers);
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    return PressButtonForKey(key, modifiers);
  }

  // --- Desktop habits (windowhabits.cpp).
  // Whether files dropped on target (a folder or certain-file box, or its row) are taken: one
  // or two folders on the base folder (two fill both folder boxes), one folder on the second
  // folder, one file on the certain file. With apply the boxes are filled.
  bool DropOnBox(QWidget* target, const QMimeData* mime, bool apply);
  // The smallest window that shows every caption whole, in the current language and over every
  // loaded language (the window's minimum size).
  QSize MinimumSizeNow() const;
  QSize MinimumSizeOverLanguages();
  // The base folder of a first start: the program's folder, or the home folder when the
  // package manager installed the program.
  QString FirstStartFolder() const;
  // The window's place, size and column split: restored at the first showing (false when none
  // is saved) and saved with the settings once the window was shown.
  bool RestorePlacement();
  void SavePlacement();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // Builders of the components, called in this order (it is the tab order): each panel's
  // builder makes the panel with its controls and answers it.
  void CreateComponents();
  TPanel* CreateBaseFolderPanel(QWidget* parent);
  TPanel* CreateSecondFolderPanel(QWidget* parent);
  TPanel* CreateSubfolderFilterPanel(QWidget* parent);
  TPanel* CreateFolderModePanel(QWidget* parent);
  TPanel* CreateNamePanel(QWidget* parent);
  TPanel* CreateContentPanel(QWidget* parent);
  TPanel* CreateActionPanel(QWidget* parent);
  TPanel* CreateStatusPanel(QWidget* parent);
  void CreateResultPanel(QWidget* parent, QVBoxLayout* column);
  void CreateStatusBar();
  void CreatePopupMenus();
  void CreateDialogsAndTimer();
  void CreateMenus();
  void FormCreate();
  void FormDestroy();
  void ConnectHandlers();
  void ConnectSelectionActions();
  void AlignColumns();
  void PlaceCertainFileEd();
  void SetDefaultButton(QPushButton* button);
  void FocusChanged(QWidget* now);
  void InstallWindowHabits();
  void SetEditColour(QLineEdit* edit, bool white);

  QWidget* certainRow_ = nullptr; // the row of the certain-file radio, edit and button
  QButtonGroup* folderModes_ = nullptr;
  QActionGroup* dateModes_ = nullptr;
  QPushButton* defaultButton_ = nullptr;
  int certainEdLeft_ = 0;
  int browseWidth_ = 0;
  bool centred_ = false;
  bool destroyed_ = false;
  bool closing_ = false;                       // the window was closed (a running search ends)
  std::unique_ptr<TControlList> busyControls_; // switched off by the busy state
};

} // namespace vellamor
