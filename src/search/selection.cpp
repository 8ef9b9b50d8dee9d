/*
 * Marks and removes files of the result groups in Results().list. AutoSelBtnClick finds each
 * group's head row and passes the group to RankGroup. RankGroup scores every file with
 * SelectionScore, which reads Selection().KeepFolders, writes Selected and SelectionRank into the
 * records, and then copies Selected to the front end's check boxes. DelTwinsBtnClick first lets
 * CheckAllSelected refuse when a group would lose every file, then asks for a mode and calls
 * RunDeletion. RunDeletion takes a snapshot of the checks, lets a RemovalRun choose each group's
 * remaining file before that group's checked files are removed, and writes counts and reasons
 * through the SelectionFrontEnd. RecycleFile, DeleteFileDirect, MoveToHoldingFolder and
 * CreateLinks work on one path each.
 */
#include "search/selection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "compare/contentcompare.h"
#include "lang/texttable.h"
#include "platform/holding.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "search/removal.h"
#include "search/searchtexts.h"
#include "util/basics.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

// Changes only ASCII letters, so bytes of non-ASCII names pass through unchanged; "bak" becomes
// "BAK" for the case-blind extension checks.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Rows that can stay in place of the others: real files not removed yet.
bool TakesPart(const TCandidateRec& record) {
  return record.Placeholder == 0 && record.Handled == 0;
}

// Whether a file can still be seen where the search found it (a link counts).
bool EntryStands(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link still counts as standing, where stat
  // would report it gone.
  return lstat(path.c_str(), &st) == 0;
}

// The status line saying why a file was left where it is.
std::string LeftFileLine(RemovalResult result, const std::string& path, int error) {
  // Results without a case of their own fall to Failed. An error of 0 is replaced by EIO, so the
  // parenthesised reason always names a real error.
  switch (result) {
  case RemovalResult::Vanished:
    return MLTextArg(SelectionText::Vanished, path);
  case RemovalResult::Changed:
    return MLTextArg(SelectionText::Changed, path);
  case RemovalResult::FolderReplaced:
    return MLTextArg(SelectionText::FolderReplaced, path);
  case RemovalResult::NoKeeper:
    return MLTextArg(SelectionText::NoKeeper, path);
  case RemovalResult::ContentsDiffer:
    return MLTextArg(SelectionText::ContentsDiffer, path);
  default:
    return MLTextArg(SelectionText::Failed,
                     path + " (" + std::strerror(error != 0 ? error : EIO) + ")");
  }
}

// The group beginning at first gets its remaining file: the first unchecked, existing file
// still as it was found. False when the group has none.
bool ChooseKeeper(RemovalRun& run, const TResultList& list, int first,
                  const std::vector<std::uint8_t>& checked, bool exactContents) {
  // Clearing first keeps the previous group's file from staying chosen when this group has no
  // candidate.
  run.ClearKeeper();
  const int group = list.Record(first)->Group;
  for (int row = first; row < list.Count(); ++row) {
    const TCandidateRec* record = list.Record(row);
    if (record == nullptr) continue;
    // A group's rows lie together, so the scan ends at the first row of another group; rows with a
    // null record are skipped and do not end the group.
    if (record->Group != group) break;
    if (!TakesPart(*record) || checked[static_cast<std::size_t>(row)] != 0) continue;
    // Byte comparison is asked for only after an exact contents search and only for 100 % matches.
    const bool contents = exactContents && record->MatchPercent == 100;
    // When SetKeeper refuses a file, the next unchecked file of the group is tried.
    if (run.SetKeeper(list.Path(row), *record, contents)) return true;
  }
  return false;
}

} // namespace

void SelectionFrontEnd::StatusLine(const std::string& line) {
  // The base class sends both kinds of line to ReportStatus alike. A front end that can overwrite
  // its last line overrides ReplaceLastStatusLine.
  ReportStatus(line);
}

void SelectionFrontEnd::ReplaceLastStatusLine(const std::string& line) {
  ReportStatus(line);
}

const TQStringList* SelectionTexts() {
  using enum SelectionText;
  static const auto table = MakeTextTable({
      {Label, "SelectionUnit"},
      {Vanished, "Nicht entfernt, seit der Suche verschwunden: %1"},
      {Changed, "Nicht entfernt, seit der Suche verändert: %1"},
      {FolderReplaced, "Nicht entfernt, ein Ordner auf dem Weg wurde ersetzt: %1"},
      {NoKeeper,
       "Nicht entfernt, die verbleibende Datei der Gruppe fehlt oder wurde verändert: %1"},
      {ContentsDiffer, "Nicht entfernt, der Inhalt weicht von der verbleibenden Datei ab: %1"},
      {Failed, "Konnte nicht entfernt werden: %1"},
  });
  return table.get();
}

SelectionState& Selection() {
  // Lives for the whole program; ResetSelection assigns a fresh state, which empties KeepFolders.
  static SelectionState state;
  return state;
}

void ResetSelection() {
  Selection() = SelectionState{};
}

void AddKeepFolder(std::string_view folder) {
  // Inserting and looking up both go through PathKey, so a folder matches only in the form PathKey
  // gives it.
  Selection().KeepFolders.insert(PathKey(folder));
}

bool IsKeepFolder(std::string_view folder) {
  return Selection().KeepFolders.count(PathKey(folder)) != 0;
}

int CopyNumberOf(std::string_view path) {
  std::size_t open = path.find('(');
  // Only the first "(" is looked at. "x (2).txt" gives 2; "x (12).txt" gives 0 because the
  // character two places on is '2'. The size test keeps path[open + 2] in range.
  if (open == std::string_view::npos || open + 2 >= path.size() || path[open + 2] != ')') return 0;
  char c = path[open + 1];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::uint16_t SelectionScore(std::string_view path, std::uint32_t attributes) {
  // A kept folder wins before anything else is counted.
  if (IsKeepFolder(FolderPart(path))) return 0;
  // Example "/a/b/c (2).bak" with three delimiters: 3 + 2 + 1 = 6, and BAK adds 1, giving 7.
  // Deeper paths and higher copy numbers score higher, so they are marked ahead of shallow
  // originals.
  long score =
      static_cast<long>(std::count(path.begin(), path.end(), kPathDelim)) + CopyNumberOf(path) + 1;
  std::string ext = AsciiUpper(ExtensionPart(path).substr(0, 15));
  // Drops the extension's first character, so ".bak" is compared as "BAK".
  if (!ext.empty()) ext.erase(0, 1);
  if (!ext.empty()) {
    // The spaces around ext match whole entries only, so "EX" is not taken for "EXE".
    if (kProgramTypeExtensions.find(" " + ext + " ") != std::string_view::npos) return 0;
    if (ext.front() == '~') ++score;
    if (ext == "BAK" || ext == "TMP") ++score;
  }
  if (attributes == 0xFFFFFFFFu || (attributes & (kAttrReadOnly | kAttrSystem)) != 0) return 0;
  // Clamped so that a very deep path cannot wrap round to a small score or to 0.
  return static_cast<std::uint16_t>(std::min(score, 65535L));
}

void RankGroup(const TResultList& list, int first, int count) {
  int taking = 0;
  for (int row = first; row < first + count; ++row) {
    TCandidateRec* record = list.Record(row);
    if (record == nullptr) continue;
    // Removed rows stay selected, and every other row starts unmarked and unranked before scoring.
    record->Selected = record->Handled;
    record->SelectionRank = 0;
    if (!TakesPart(*record)) continue;
    ++taking;
    record->SelectionRank = SelectionScore(list.Path(row), record->Attributes);
  }
  // With fewer than two real files nothing is marked, so the only existing file is never chosen.
  if (taking < 2) return;
  TCandidateRec* keeper = nullptr;
  bool someKept = false;
  for (int row = first; row < first + count; ++row) {
    TCandidateRec* record = list.Record(row);
    if (record == nullptr || !TakesPart(*record)) continue;
    if (record->SelectionRank == 0) {
      someKept = true;
      continue;
    }
    record->Selected = 1;
    if (keeper == nullptr || record->SelectionRank < keeper->SelectionRank) keeper = record;
  }
  // A file with score 0 already stays, so every scored file may go only when such a file exists.
  if (!someKept && keeper != nullptr) keeper->Selected = 0;
}

bool AutoSelBtnClick(SelectionFrontEnd& frontEnd) {
  frontEnd.CloseImagePreview(true);
  if (!frontEnd.ResultListVisible()) return false;
  if (!frontEnd.ChooseDeletionFolders()) return false;
  const TResultList& list = Results().list;
  const int rows = list.Count();
  for (int head = 0; head < rows;) {
    const TCandidateRec* record = list.Record(head);
    // A row starts a group only when its Group equals its own row number. Other rows reached here
    // are skipped one by one.
    if (record == nullptr || record->Group != head) {
      ++head;
      continue;
    }
    int end = head + 1;
    // A null record ends the group as well.
    while (end < rows && list.Record(end) != nullptr && list.Record(end)->Group == head)
      ++end;
    RankGroup(list, head, end - head);
    head = end;
  }
  for (int row = 0; row < rows; ++row) {
    const TCandidateRec* record = list.Record(row);
    // Removed rows keep the check they have.
    if (record == nullptr || record->Handled != 0) continue;
    frontEnd.SetRowChecked(row, record->Selected != 0);
  }
  return true;
}

int GroupWithoutRemainingFile(const TResultList& list, const std::function<bool(int)>& checked) {
  int groupFirst = -1;
  int group = 0;
  bool remaining = true;
  for (int row = 0; row < list.Count(); ++row) {
    const TCandidateRec* record = list.Record(row);
    if (record == nullptr) continue;
    // At each change of group, the previous group is reported when none of its rows was a
    // remaining file.
    if (groupFirst < 0 || record->Group != group) {
      if (!remaining) return groupFirst;
      groupFirst = row;
      group = record->Group;
      remaining = false;
    }
    if (TakesPart(*record) && !checked(row)) remaining = true;
  }
  // The last group is judged after the loop. An empty list gives -1, and a group made only of
  // placeholder or removed rows is reported.
  return remaining ? -1 : groupFirst;
}

bool CheckAllSelected(SelectionFrontEnd& frontEnd) {
  int row = GroupWithoutRemainingFile(Results().list,
                                      [&frontEnd](int r) { return frontEnd.RowChecked(r); });
  if (row < 0) return false;
  frontEnd.ShowAllSelectedWarning(row, MLText(MainText::WholeGroupSelected));
  return true;
}

bool RecycleFile(const std::string& path) {
  // The drive test comes first, so a missing file on a drive that is not fixed answers false, not
  // success.
  if (!IsDriveOfType(path, kDriveFixed)) return false;
  if (!EntryStands(path)) return true;
  return MoveToTrash(path);
}

bool DeleteFileDirect(const std::string& path) {
  return ForceDeleteFile(path);
}

bool MoveToHoldingFolder(const std::string& path) {
  if (HoldingPathOf(path).empty()) return false;
  if (!EntryStands(path)) return true;
  return MoveIntoHoldingFolder(path);
}

int CreateLinks(const std::string& target, const std::vector<std::string>& places) {
  struct stat st {};
  // The target must be absolute because a relative link target would resolve from the link's own
  // folder.
  if (target.empty() || target.front() != '/' || stat(target.c_str(), &st) != 0) return 0;
  int made = 0;
  for (const std::string& place : places) {
    if (AsciiUpper(ExtensionPart(place)) == ".LNK") continue;
    std::string link = place + ".lnk";
    // lstat also finds dangling links, so no existing name is ever reused.
    if (lstat(link.c_str(), &st) == 0) continue;
    // symlink never replaces an existing name, so a file made meanwhile is kept.
    if (symlink(target.c_str(), link.c_str()) == 0) ++made;
  }
  return made;
}

DeletionOutcome DelTwinsBtnClick(SelectionFrontEnd& frontEnd) {
  frontEnd.CloseImagePreview(false);
  // The guard runs before the dialog, so a refused run never asks for a mode and returns ran as
  // false.
  if (CheckAllSelected(frontEnd)) return {};
  const std::optional<DeletionMode> mode = frontEnd.AskDeleteMode();
  if (!mode) return {};
  return RunDeletion(*mode, frontEnd);
}

DeletionOutcome RunDeletion(DeletionMode mode, SelectionFrontEnd& frontEnd, bool dryRun) {
  DeletionOutcome outcome;
  outcome.ran = true;
  frontEnd.BeginDeletion();
  if (!dryRun) frontEnd.StatusLine(MLText(MainText::Deleting));
  // Drive types are looked up afresh for this run.
  ClearDriveTypeCache();
  ProcessMessages();

  const ResultsState& results = Results();
  const TResultList& list = results.list;
  const int rows = list.Count();
  // The checks as they stand when the run starts; the list is disabled meanwhile.
  std::vector<std::uint8_t> checked(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row)
    checked[static_cast<std::size_t>(row)] = frontEnd.RowChecked(row) ? 1 : 0;
  frontEnd.Progress(0, rows - 1);

  RemovalRun run(mode.way, results.bases, dryRun);
  std::vector<std::string> leftLines;
  int group = -1;
  for (int row = 0; row < rows; ++row) {
    TCandidateRec* record = list.Record(row);
    // Rows without a group (negative Group) take no part.
    if (record == nullptr || record->Group < 0) continue;
    if (record->Group != group) {
      // The group's remaining file is checked on disk before anything of the group goes: when
      // it vanished or changed since the search, the group's checked files are its only copies.
      group = record->Group;
      ChooseKeeper(run, list, row, checked, results.exactContents);
    }
    if (!TakesPart(*record) || checked[static_cast<std::size_t>(row)] == 0) continue;
    const std::string path = list.Path(row);
    const bool compareBytes = results.exactContents && record->MatchPercent == 100;
    const RemovalResult result = run.Remove(path, *record, compareBytes);
    outcome.tried.emplace_back(row, result);
    if (result == RemovalResult::Removed) {
      ++outcome.removed;
      // In a dry run, removed and freedBytes count the files that would go.
      outcome.freedBytes += record->Size;
      if (!dryRun) {
        // Only a real run marks the row as handled, so a dry run leaves the list as it was.
        record->Handled = 1;
        frontEnd.RowHandled(row);
        // A shortcut is left only after a real removal and only when the dialog asked for
        // shortcuts.
        if (mode.withShortcuts && run.LeaveLink(path)) ++outcome.shortcuts;
      }
    } else {
      ++outcome.failed;
      leftLines.push_back(LeftFileLine(result, path, run.Error()));
    }
    // The progress bar and message pump run on rows 0, 8, 16 and so on, so the window keeps
    // responding during a long run.
    if (row % 8 == 0) {
      frontEnd.Progress(row, rows - 1);
      ProcessMessages();
    }
  }
  // Releases the last group's remaining file before the compare buffers are freed.
  run.ClearKeeper();
  FreeCompareBuffers();

  frontEnd.Progress(0, rows - 1);
  frontEnd.EndDeletion();
  if (!dryRun)
    frontEnd.ReplaceLastStatusLine(
        MLTextArg(MainText::FilesDeleted, std::to_string(outcome.removed)) + " (" +
        FormatSizeKB(outcome.freedBytes / 1024) + ")");
  if (outcome.failed > 0 && !dryRun)
    frontEnd.StatusLine(MLTextArg(MainText::FilesNotDeleted, std::to_string(outcome.failed)));
  // The reasons come after the count lines and are written in a dry run too.
  for (const std::string& line : leftLines)
    frontEnd.StatusLine(line);
  return outcome;
}

void Sperre1Click(bool checkedNow, SelectionFrontEnd& frontEnd) {
  // Only lifting the lock warns; setting it again does nothing.
  if (!checkedNow) frontEnd.ShowUnlockWarning();
}

} // namespace vellamor
