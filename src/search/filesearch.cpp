// The search state of the unit: program start, status lines, the candidate list of the search
// with its totals and the freeing of its records, and the unit's texts.
#include "search/filesearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "lang/texttable.h"
#include "util/runcontrol.h"

namespace vellamor {

// ---------------------------------------------------------------------------------------------
// Search state

FileSearchState& FileSearch() {
  // A function-local static, made on first call: every function of the unit reads and changes this
  // one state, so any setting or list change is seen program-wide.
  static FileSearchState state;
  return state;
}

void ResetFileSearch() {
  FileSearchState& s = FileSearch();
  // The records go first because a list never frees its records; assigning a fresh state would
  // destroy the list and lose the only pointers to them.
  FreeRecords(s.CandidateList.get());
  s = FileSearchState{};
}

void StartFileSearch(const std::string& programPath) {
  FileSearchState& s = FileSearch();
  s.ErrorLogPath = ErrorLogLocation(programPath);
  s.ErrorLogWritten = false;
  struct stat st;
  // lstat does not follow a link, so a link at the log path is removed itself; a folder at that
  // path is never deleted.
  if (lstat(s.ErrorLogPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    unlink(s.ErrorLogPath.c_str());
  FreeRecords(s.CandidateList.get());
  // Any records of an earlier list are freed just above before it is replaced, and this list gets
  // no reserved capacity.
  s.CandidateList = std::make_unique<TCandidateList>();
}

void ReportStatus(const std::string& line) {
  auto& hook = FileSearch().StatusHook;
  if (hook) hook(line);
}

// ---------------------------------------------------------------------------------------------
// The candidate list of the search

std::string CandidatePath(int index) {
  const FileSearchState& s = FileSearch();
  std::string path = s.CommonRoot;
  // Stored names have CommonRoot removed, so prefixing it restores the path: root "/home/a/" and
  // name "pics/x.jpg" give "/home/a/pics/x.jpg"; an index outside the list adds an empty name.
  if (s.CandidateList) path.append(s.CandidateList->Name(index));
  return path;
}

void ResetCandidateList() {
  auto& list = FileSearch().CandidateList;
  FreeRecords(list.get());
  list = std::make_unique<TCandidateList>();
  // Reserving 40000 entries lets a walk add that many files before the entry array must grow.
  list->SetCapacity(kCandidateListCapacity);
}

void TrimCandidateList() {
  if (auto* list = FileSearch().CandidateList.get()) list->Trim();
}

void SortCandidateList() {
  if (auto* list = FileSearch().CandidateList.get()) list->Sort();
}

std::int64_t TotalCandidateSize() {
  const auto* list = FileSearch().CandidateList.get();
  if (list == nullptr) return 0;
  std::int64_t total = 0;
  for (const auto& entry : *list)
    if (entry.record != nullptr) total += entry.record->Size;
  return total;
}

int CountGroupedCandidates() {
  const auto* list = FileSearch().CandidateList.get();
  if (list == nullptr) return 0;
  int count = 0;
  for (const auto& entry : *list)
    if (entry.record != nullptr && entry.record->Group >= 0) ++count;
  return count;
}

namespace {

// Empties the list first and lets the queue run, so nothing drawn from the list meets a freed
// record; then frees the records.
void FreeGathered(std::vector<TCandidateRec*>& records) {
  ProcessMessages();
  for (TCandidateRec* rec : records)
    DisposeCandidateRec(rec);
}

} // namespace

void FreeRecords(TCandidateList* list) {
  if (list == nullptr) return;
  std::vector<TCandidateRec*> records;
  // Only an upper bound: entries without a record are skipped below.
  records.reserve(static_cast<std::size_t>(list->Count()));
  for (const auto& entry : *list)
    if (entry.record != nullptr) records.push_back(entry.record);
  // The list is emptied before any record is freed, so it never holds a freed pointer.
  list->Clear();
  FreeGathered(records);
}

void FreeRecords(TQStringList* list) {
  if (list == nullptr) return;
  std::vector<TCandidateRec*> records;
  records.reserve(static_cast<std::size_t>(list->Count()));
  for (int i = 0; i < list->Count(); ++i)
    if (auto object = list->ObjectAt(i); object != 0)
      records.push_back(reinterpret_cast<TCandidateRec*>(object));
  list->Clear();
  FreeGathered(records);
}

// ---------------------------------------------------------------------------------------------
// Texts

const TQStringList* FileSearchTexts() {
  using enum FileSearchText;
  // Built on the first call and kept until program exit, so the returned pointer stays valid for
  // every caller.
  static const std::unique_ptr<TQStringList> table = MakeTextTable({
      {Label, "FileSearchUnit"},
      {SameNamesFound, "%1 gleiche Namen gefunden"},
      {SimilarNamesFound, "%1 ähnliche Namen gefunden"},
      {DuplicatesFound, "%1 Duplikate gefunden"},
      {SimilarFilesFound, "%1 ähnliche Dateien gefunden"},
      {Match, "Übereinstimmung"},
      {FilesRead, "%1 Dateien gelesen"},
  });
  return table.get();
}

} // namespace vellamor
