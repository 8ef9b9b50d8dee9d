// The candidate files of one search: the per-file record, the candidate list, the folder walk
// that fills it, the certain-file entry, the list totals and the size text of status lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "lang/texttable.h"
#include "platform/paths.h"
#include "util/basics.h"
#include "util/qstringlist.h"

namespace vellamor {

// One listed file. Zero-filled when made; owned by the list that holds it (see FreeRecords).
struct TCandidateRec {
  std::int64_t Size;          // file size in bytes (1 or more), 0 for a Placeholder
  std::uint32_t Attributes;   // kAttr* bits
  FileTime LastWriteTime;     // UTC, 100 ns ticks since 1601
  std::int32_t Checksum;      // head checksum: 0 not yet computed, -1 unreadable
  std::int32_t FingerprintId; // fingerprint store id: 0 not yet made, -1 failed
  std::int32_t Group;         // -1 in no group, else index of the group's first file
  std::uint8_t MatchPercent;  // match with the group's first file (1 = by name only)
  std::uint8_t Handled;       // 1 once deleted or moved
  std::uint8_t Placeholder;   // 1 = names no existing file
  std::uint8_t GroupFirst;    // 1 for the first row of a group in the result list
  std::uint8_t Selected;      // automatic selection mark
  std::uint8_t LastWriteNs;   // the nanoseconds of st_mtim below LastWriteTime's 100 ns (0..99)
  std::uint16_t SelectionRank;
  std::uint32_t Colour; // group background, 0x00BBGGRR
  std::uint64_t Device; // st_dev and st_ino: two entries that are the same file are never
  std::uint64_t Inode;  // a match for each other (0 for a Placeholder)
  // st_ctim in nanoseconds since 1970: every change of the file's contents or state moves it,
  // and no user can set it back, so a file rewritten with its old size and mtime is told apart.
  std::int64_t ChangeTime;
};

// The facts of a file from its stat: Size, Attributes (the name gives the hidden bit),
// LastWriteTime with LastWriteNs, ChangeTime, Device and Inode.
void RecordFileState(TCandidateRec& record, std::string_view name, const struct stat& st);

// A zero-filled record, and its release (nullptr is ignored).
TCandidateRec* NewCandidateRec();
void DisposeCandidateRec(TCandidateRec* record);

// The candidate list: (name, record) pairs in walk order. A read outside the list gives an
// empty name and no record; a change outside it does nothing. The list never frees records.
// Names live in large blocks owned by the list, so an entry is three words and a name costs no
// allocation of its own; a name stays valid until the list is cleared or destroyed.
class TCandidateList {
public:
  struct Entry {
    const char* text;
    std::uint32_t length;
    TCandidateRec* record;
    std::string_view name() const { return {text, length}; }
  };

  TCandidateList() = default;
  ~TCandidateList();
  TCandidateList(const TCandidateList&) = delete;
  TCandidateList& operator=(const TCandidateList&) = delete;

  int Count() const { return static_cast<int>(count_); }
  int Capacity() const { return static_cast<int>(capacity_); }
  // Reserves room for capacity entries (never below Count()).
  void SetCapacity(int capacity);
  // Capacity down to Count().
  void Trim();

  std::string_view Name(int index) const;
  TCandidateRec* Record(int index) const;
  void SetRecord(int index, TCandidateRec* record);
  // The record of index, which the list forgets (the caller now owns it).
  TCandidateRec* TakeRecord(int index);

  void Add(std::string_view name, TCandidateRec* record);
  // Appends the entry folder + name.
  void Add(std::string_view folder, std::string_view name, TCandidateRec* record);
  // index 0 .. Count(); false (nothing inserted) outside.
  bool Insert(int index, std::string_view name, TCandidateRec* record);
  void Delete(int index);
  // Moves the entry at from to position to; the others keep their order.
  void Move(int from, int to);
  void Exchange(int a, int b);
  // Forgets every entry and name (records are not freed).
  void Clear();

  // The entry whose name is name under the platform's path rule; -1 when absent.
  int IndexOfPath(std::string_view name) const;
  // Sorts by name, case-insensitive in the user's collation (see CollateNames). A long sort
  // lets the message queue run now and then; cancel or program end stops it early, leaving
  // every entry in the list in a partly sorted order.
  void Sort();

  const Entry* begin() const { return entries_; }
  const Entry* end() const { return entries_ + count_; }

private:
  bool Valid(int index) const { return index >= 0 && static_cast<std::size_t>(index) < count_; }
  void Reallocate(std::size_t capacity);
  // Copies head + tail into the name blocks; returns where.
  const char* StoreName(std::string_view head, std::string_view tail = {});
  void Append(const char* text, std::size_t length, TCandidateRec* record);

  // Entries are plain words, so the array grows with realloc (a remap for large arrays).
  Entry* entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* blockFree_ = nullptr;
  std::size_t blockRoom_ = 0;
};

// The full path of a candidate list entry: CommonRoot + its name.
std::string CandidatePath(int index);

// The initial capacity of a fresh candidate list.
inline constexpr int kCandidateListCapacity = 40000;
// A folder path (with its trailing "/") longer than this is not walked; folder + name of
// kMaxFilePath bytes or more is not listed: a folder leaves room for a name of three bytes.
inline constexpr std::size_t kMaxFolderPath = kMaxPath - 4;
inline constexpr std::size_t kMaxFilePath = kMaxPath;

// The search state, set by the search driver before a walk or a comparison. The cancel flag is
// the one of util/runcontrol.h.
struct FileSearchState {
  std::unique_ptr<TCandidateList> CandidateList;
  std::string CommonRoot;  // removed from every stored name; "" stores full paths
  std::string BaseFolder1; // the base folders, ending in "/" ("" when unused)
  std::string BaseFolder2;
  bool IncludeSubfolders = true;
  std::string SearchingPrefix; // before the folder in the "searching" status line
  std::string ComparingPrefix; // before the name in the "comparing" status line
  std::function<void(const std::string&)> StatusHook; // every status line
  std::string ErrorLogPath;
  bool ErrorLogWritten = false; // a line reached the error log in this program run
  // What LogError saw, for the driver's and the tests' eyes.
  int LoggedErrors = 0;
  std::string LastLoggedError;
  // Folders and files of the current search that could not be read (LogError calls since the
  // driver cleared it).
  int UnreadablePlaces = 0;
  // The locale whose name order sorts lists; "" = the user's (LC_ALL, LC_COLLATE, LANG).
  std::string CollationLocale;
  // The locale whose number format FormatSizeKB uses; "" = the user's (LC_ALL, LC_NUMERIC,
  // LANG).
  std::string NumberLocale;
};

FileSearchState& FileSearch();
// Frees the candidate list's records and restores the initial state.
void ResetFileSearch();
// Program start: ErrorLogPath from the program's path, any old error log deleted, an empty
// candidate list made.
void StartFileSearch(const std::string& programPath);
// "<program path without extension> ErrorLog.txt".
std::string ErrorLogPathOf(std::string_view programPath);
// Where the error log of a program run goes: the file name of ErrorLogPathOf in the user's
// state folder ($XDG_STATE_HOME, else ~/.local/state) under "vellamor/"; beside the program
// when there is no home folder.
std::string ErrorLogLocation(std::string_view programPath);

// Hands one status line to StatusHook (nothing without a hook).
void ReportStatus(const std::string& line);

// Frees the current list's records and makes a fresh empty list with the initial capacity.
void ResetCandidateList();
// Appends the admitted files of folder (ending in "/") and, with IncludeSubfolders, of its
// subfolders to the candidate list: a folder's files in the order the file system lists them,
// then its subfolders depth-first in name order. Stops early on cancel or program end. A folder
// or file that cannot be read (other than one that vanished) goes to LogError.
void WalkFolder(const std::string& folder);
// Appends the admitted files of one folder (no subfolders) to list.
void CollectFolderFiles(const std::string& folder, TCandidateList& list);
// Appends the names of folder's subfolders, except symbolic links and pseudo file systems.
void ListSubfolders(const std::string& folder, std::vector<std::string>& list);
// Inserts an entry for path at index. A path with a "/" is looked up, a link being followed: a
// regular file fills the record; anything else gives a Placeholder entry, or, when mustExist is
// set, nothing and false. A bare name always gives a Placeholder entry.
bool AddReferenceFile(TCandidateList& list, int index, const std::string& path, bool mustExist);
// The candidate list's capacity trimmed to its count, and its sort by name.
void TrimCandidateList();
void SortCandidateList();

// Sum of the candidate list's sizes (0 without a list).
std::int64_t TotalCandidateSize();
// Entries of the candidate list in a group (Group >= 0); 0 without a list.
int CountGroupedCandidates();
// Frees the records of a list and empties it; lists of either kind (the result list keeps
// TCandidateRec pointers as its objects). Nothing happens for nullptr.
void FreeRecords(TCandidateList* list);
void FreeRecords(TQStringList* list);

// The name order of lists: the user's collation (CollationLocale, else LC_COLLATE) of the
// case-folded names, as strcoll compares them (punctuation and accents weigh as the locale
// says), ties by the bytes, so only equal names compare equal. A byte that is not UTF-8 counts
// as U+FFFD in the collation. A locale whose texts are not UTF-8 collates by code points.
int CollateNames(std::string_view a, std::string_view b);
void SortNames(std::vector<std::string>& names);

// The user's locale for a category: LC_ALL, the category's own variable or LANG, else "C".
const char* EnvLocale(const char* category);

// A size in KiB as status lines show it: "1 KB" .. "1,023 KB", then "1.0 MB", "1.0 GB", with
// the user's thousands and decimal separators.
std::string FormatSizeKB(std::int64_t kb);

// The separators of a locale's numbers.
struct NumberFormat {
  std::string thousandsSep;
  std::string decimalPoint = ".";
  std::string grouping; // as localeconv's grouping ("\3\3": threes)
};
// The number format of a locale ("" = the user's); the C format when it is not installed.
NumberFormat NumberFormatOf(const std::string& localeName);
std::string FormatSizeKB(std::int64_t kb, const NumberFormat& format);
// value with decimals places (half away from zero) and grouped thousands.
std::string FormatNumber(double value, int decimals, const NumberFormat& format);

// Records a place the search could not read or had to skip (a folder or file that cannot be
// read, a path too long): counted, and appended to the error log as "message: path" (its folder
// made first; a log that cannot be written is left out silently).
void LogError(std::string_view message, std::string_view path);
// Appends "message: path" to the error log as LogError does, without counting a place that
// could not be read (a problem of the program's own files, such as its cache).
void LogNote(std::string_view message, std::string_view path);
// Logs every candidate that the comparison could not read (head checksum -1) as "Cannot read
// file"; answers how many.
int LogUnreadableCandidates();

// The unit's texts: the running count lines of the passes (%1 = a count) and the match word.
enum class FileSearchText {
  Label = 0,              // "FileSearchUnit", never shown
  SameNamesFound = 1,     // "%1 same names found"
  SimilarNamesFound = 2,  // "%1 similar names found"
  DuplicatesFound = 17,   // "%1 duplicates found"
  SimilarFilesFound = 30, // "%1 similar files found"
  Match = 31,             // "Match"
  FilesRead = 32,         // "%1 files read"
};
const TQStringList* FileSearchTexts();
inline const TQStringList* TextTable(FileSearchText) {
  return FileSearchTexts();
}

} // namespace vellamor
