// Selection and deletion of result files without a window: the automatic selection, the guard
// that keeps a file in every group, the deletion run with its three ways to remove a file, and
// the shortcuts left in place of removed files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/texttable.h"
#include "search/removal.h"
#include "search/results.h"
#include "util/qstringlist.h"

namespace vellamor {

// Extensions of program files, never marked by the automatic selection.
inline constexpr std::string_view kProgramTypeExtensions =
    " EXE DLL COM DRV VXD 386 OCX SYS INF INI LNK ";

// The unit's texts: why the deletion run left a file, each with the path as %1.
enum class SelectionText {
  Label = 0,          // "SelectionUnit", never shown
  Vanished = 1,       // gone since the search
  Changed = 2,        // changed since the search
  FolderReplaced = 3, // a folder on the way was replaced
  NoKeeper = 4,       // the group's remaining file is missing or changed
  ContentsDiffer = 5, // the contents differ from the remaining file
  Failed = 6,         // the removal failed (%1 = the path and the reason)
};
const TQStringList* SelectionTexts();
inline const TQStringList* TextTable(SelectionText) {
  return SelectionTexts();
}

// Process-wide state of the selection unit.
struct SelectionState {
  // Folders whose files the automatic selection keeps: path keys (PathKey) of folders ending
  // in "/". A file's folder is looked up exactly, so a subfolder needs its own entry.
  std::set<std::string> KeepFolders;
};
SelectionState& Selection();
void ResetSelection();
// Adds a folder (ending in "/") to KeepFolders; the folder list dialog fills it this way.
void AddKeepFolder(std::string_view folder);
bool IsKeepFolder(std::string_view folder);

// What the selection and the deletion run ask of the window: the check boxes of the result
// rows, the dialogs and the busy state. Texts use "\r" as line break.
class SelectionFrontEnd {
public:
  virtual ~SelectionFrontEnd() = default;
  // The check box of a result row.
  virtual bool RowChecked(int row) const = 0;
  virtual void SetRowChecked(int row, bool checked) = 0;
  // The row's file was removed: the row is disabled, its check stays.
  virtual void RowHandled(int row) { (void)row; }
  // The image preview closes; keepPictures keeps its loaded pictures for later.
  virtual void CloseImagePreview(bool keepPictures) { (void)keepPictures; }
  // Whether the result list is shown (the automatic selection works only then).
  virtual bool ResultListVisible() const { return true; }
  // The folder preselection dialog: false when cancelled, else KeepFolders has been refilled.
  virtual bool ChooseDeletionFolders() { return true; }
  // The group beginning at row has no remaining file: the row is selected and scrolled to the
  // top, and the warning text shows with only a Cancel button.
  virtual void ShowAllSelectedWarning(int row, const std::string& text) = 0;
  // The delete dialog: its way and shortcut choice, nothing when it was cancelled.
  virtual std::optional<DeletionMode> AskDeleteMode() = 0;
  // The warning shown when the deletion lock is switched off.
  virtual void ShowUnlockWarning() {}
  // A deletion run begins (delete and selection buttons and the result list disabled) and ends
  // (they are enabled again).
  virtual void BeginDeletion() {}
  virtual void EndDeletion() {}
  // A new status line, and the replacement of the last one (both to StatusHook by default).
  virtual void StatusLine(const std::string& line);
  virtual void ReplaceLastStatusLine(const std::string& line);
  virtual void Progress(int position, int maximum) {
    (void)position;
    (void)maximum;
  }
};

// The copy number of a path: at its first "(", when the character two places on is ")", the
// one character between as a digit (0 when it is none); 0 without that pattern.
int CopyNumberOf(std::string_view path);
// The automatic selection's score of a file: "/" count + copy number + 1, plus 1 for an
// extension beginning with "~" and 1 for BAK or TMP; 0 (never mark) for a file in a kept
// folder, a program-type extension, or read-only or system attributes (or all bits set).
std::uint16_t SelectionScore(std::string_view path, std::uint32_t attributes);
// Ranks the count rows of one group from first: sets SelectionRank and Selected. Every file
// with a score above 0 is marked; when no file scored 0, the first one with the smallest score
// stays unmarked. Placeholder rows and removed (Handled) rows take no part: they can never be
// the file that stays, so a group is never left with only a file that does not exist.
void RankGroup(const TResultList& list, int first, int count);
// The automatic selection over the result list; false when it did not run (list hidden, folder
// dialog cancelled). Every row's check follows Selected, except removed rows.
bool AutoSelBtnClick(SelectionFrontEnd& frontEnd);

// The first row of the first group without a remaining file (unchecked, neither Placeholder
// nor Handled); -1 when every group keeps one.
int GroupWithoutRemainingFile(const TResultList& list, const std::function<bool(int)>& checked);
// True (after the warning) when some group would lose all of its files.
bool CheckAllSelected(SelectionFrontEnd& frontEnd);

// The three ways to remove one file named by its path; each answers success, a file that no
// longer exists being removed already (RecycleFile tests the drive first). The deletion run does
// not use them: it reaches every file through folder handles and checks it first (see
// RunDeletion and the removal unit).
// To the trash; only on fixed drives.
bool RecycleFile(const std::string& path);
bool DeleteFileDirect(const std::string& path);
// Into the holding folder "vellamored" at the root of the file's drive; never overwrites.
bool MoveToHoldingFolder(const std::string& path);

// Leaves a shortcut for every place (but those ending in ".lnk"): a symbolic link place +
// ".lnk" pointing at target, made only when target exists and nothing stands at that name
// yet. Answers the shortcuts made.
int CreateLinks(const std::string& target, const std::vector<std::string>& places);

struct DeletionOutcome {
  bool ran = false; // false: refused by the guard or cancelled in the dialog
  int removed = 0;
  int failed = 0;
  std::int64_t freedBytes = 0;
  int shortcuts = 0;
  // Every checked row the run tried, in order, with what became of its file (Removed: removed,
  // or in a dry run would go).
  std::vector<std::pair<int, RemovalResult>> tried;
};

// The delete button: guard, delete dialog, then the run.
DeletionOutcome DelTwinsBtnClick(SelectionFrontEnd& frontEnd);
// The run over the checked rows with the way of mode. Each file is reached from its base
// folder without following links and removed relative to its folder's handle, and only when it
// is still the file the search found (size, last-write and change time, device, inode) and its
// group keeps a file that is still as it was found; after an exact contents search the two are
// also compared byte by byte. Anything else, a file that vanished included, counts as failed
// and is left alone, and a status line says why. A failure never stops the run.
// With dryRun every check is made and the reasons for leaving files are reported, but nothing
// is removed, no row changes and no count line is written.
DeletionOutcome RunDeletion(DeletionMode mode, SelectionFrontEnd& frontEnd, bool dryRun = false);

// The deletion lock's menu item was clicked; checkedNow is its new state. Lifting the lock
// shows the warning; setting it shows nothing.
void Sperre1Click(bool checkedNow, SelectionFrontEnd& frontEnd);

} // namespace vellamor
