// One search without a window: the checks, questions and warnings behind the find button, the
// walk of the base folders and the comparison run, talking to its front end through SearchFrontEnd.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/passes.h"

namespace vellamor {

// The controls a message may send the focus to.
enum class SearchControl { None, FolderEd, FolderEd2, CertainFileEd };

// The four folder-mode radio buttons.
enum class FolderModeRadio { InsideAllFolders, DiffSubfolders, DiffBaseFolders, CertainFile };

// What the option controls say when the search starts. The search rewrites some of them (the
// limit, the percentage, the folders, the second folder switched off, "different types"
// checked for a certain file without extension) and hands them back through ControlsChanged.
// Whether contents are compared as images is Filter().ImagesOnly.
struct SearchControls {
  std::string PercentText = "100%";  // PercentEd
  bool IncludeIdentical = true;      // incl100Check
  std::string MaxFilesText = "1000"; // maxFilesEd
  bool CompareContents = true;       // CompareContentsCheck
  bool CompareNames = false;         // CompareNamesCheck
  bool SimilarNames = true;          // SimilarNamesCheck
  bool DifferentExts = false;        // DifferentExtsCheck
  FolderModeRadio FolderMode = FolderModeRadio::InsideAllFolders;
  std::string Folder1;           // FolderEd
  bool FolderTwo = false;        // FolderTwoCheckBox
  std::string Folder2;           // FolderEd2
  std::string CertainFile;       // CertainFileEd
  bool IncludeSubfolders = true; // SubfoldersCheck
  bool LowPriority = true;       // minPrior1: idle priority while searching
  bool DeletionLock = true;      // Sperre1
  std::string RememberedFolder2; // FolderEd2 while the second folder is switched off
};

// The end of one press of the find button.
struct SearchOutcome {
  bool started = false; // false: a check or a question stopped it before the walk
  PassStatus status = PassStatus::Completed;
  int count = 0; // matched files (group members, not heads)
  bool deletionAllowed = false;
  bool twoFolders = false; // two base folders were searched
  std::string warnings;    // the system-folder warnings ("" when none)
  // Failures that made the comparison incomplete (a fingerprint store that could not be
  // written, ...), each a translated line that the status log and the error log got too.
  std::vector<std::string> errors;
  int unreadable = 0; // folders and files that could not be read (see the error log)
};

// What a front end does for the search: dialogs, the controls, the busy state and the result
// list. Every call but the dialogs does nothing unless the front end needs it. Texts use "\r"
// as line break (as the text tables make it).
class SearchFrontEnd {
public:
  virtual ~SearchFrontEnd() = default;
  // An error; focus names the control that takes the focus afterwards.
  virtual void ShowError(const std::string& text, SearchControl focus) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  virtual void ShowWarning(const std::string& text) = 0;
  // A plain message box (out of memory).
  virtual void ShowMessage(const std::string& text) { ShowError(text, SearchControl::None); }
  // A confirmation; true only for Yes.
  virtual bool AskYesCancel(const std::string& text) = 0;

  // The folder picker of the first (which = 1) or second folder, after a folder error.
  virtual void BrowseFolder(int which) { (void)which; }
  // The controls as the search has rewritten them.
  virtual void ControlsChanged(const SearchControls& controls) { (void)controls; }
  // Before the checks: close the image preview, drop text selections.
  virtual void BeforeSearch() {}
  // Busy state on (controls disabled, busy log shown, status log cleared, folder history) and
  // off again.
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
  // The busy log (the status hook's lines) is cleared.
  virtual void ClearBusyLog() {}
  // The result list: emptied, then filled from the grouped candidate list (answering its rows);
  // the busy log shown in its place and the list shown again.
  virtual void ClearResults() {}
  virtual int ShowResults() = 0;
  virtual void ShowBusyPanel() {}
  virtual void ShowResultPanel() {}
  // Whether this front end deletes files (the deletion lock and its warnings concern it).
  virtual bool OffersDeletion() const { return true; }
  // The search has ended (delete and selection buttons follow deletionAllowed).
  virtual void SearchEnded(const SearchOutcome& outcome) { (void)outcome; }
};

// Process-wide state of the search session.
struct SearchSessionState {
  TSeekOptionsRec SeekOptions;     // read from the controls at every search
  TSeekOptionsRec LastSeekOptions; // copied when a search actually starts
  // The system folders (the Windows folder of the deletion lock) and the programs folder,
  // each ending in "/".
  std::vector<std::string> SystemFolders;
  std::string ProgramsDir;
  bool Busy = false; // a search runs
  // The failures of the last comparison run (see SearchOutcome::errors).
  std::vector<std::string> ComparisonErrors;
};

SearchSessionState& SearchSession();
// Default options, the Linux system folders and "/opt/" as programs folder.
void ResetSearchSession();

// The threshold typed into the percentage edit: the digits between the first and the last
// digit; not a number reads 100, below 60 reads 60, above 100 reads 100.
int ReadPercent(std::string_view text);
// The result limit typed into the limit edit: its digits (ignoring every other character) as a
// number, 0 (no limit) when there are none or too many. shown gets what the edit shows
// afterwards: the number, or "" for no limit.
std::int32_t ReadResultLimit(std::string_view text, std::string& shown);

// path made absolute (relative to the working folder, "~" for the home folder) with "." and
// ".." parts and doubled delimiters removed; "" stays "". No link is resolved.
std::string ExpandPath(std::string_view path);

// Whether a base folder (ending in "/") touches a system folder: it is a beginning of one of
// them (as "/" is) or inside one of them. "" never does.
bool TouchesSystemFolder(std::string_view base);
// Whether a base folder is a beginning of the programs folder (a folder inside it is not).
bool TouchesProgramsFolder(std::string_view base);
// The warning lines of the two base folders, each ended by "\r": system folders of path 1 and
// path 2, then the programs folder of path 1 and path 2; "" when there is nothing to warn about.
std::string SystemFolderWarnings(std::string_view base1, std::string_view base2);
// The question about folder number inner lying inside folder number outer.
std::string NestedFolderQuestion(int inner, int outer);

// The status line about count places that could not be read, with the error log's path when
// the log could be written.
std::string UnreadablePlacesText(int count);

// The second folder switched off: its text remembered and cleared, and "different base
// folders" replaced by "different subfolders".
void SwitchOffFolderTwo(SearchControls& controls);

// One press of the find button: checks, questions, walk, comparison, end of the busy state.
SearchOutcome RunSearch(SearchControls& controls, SearchFrontEnd& frontEnd);
// The comparison phase over the filled candidate list: answers the matched files and how the
// pass ended; the results are handed to the front end.
PassResult RunComparison(bool includeIdentical, SearchFrontEnd& frontEnd);
// The cancel button: normal priority again and the cancel flag set.
void CancelSearch();

// The calling thread's priority: idle CPU and I/O classes (idle = true), or what it had
// before the last lowering (where the system allows it; otherwise it stays low). False when
// the system refused.
bool SetIdlePriority(bool idle);

} // namespace vellamor
