/*
 * Builds and keeps the process-wide result list. TransferResults moves group heads and their
 * members out of the candidate list into TResultList rows, rewrites each record's Group to its
 * head's row and colours the groups in turn. NoteResultOrigin then records the base folders, with
 * their identity, for later removal. TResultList owns its records and frees them on Clear, on
 * destruction and when another list is move-assigned over it. ResultDateText and ResultSizeText
 * format a record's time and size for display.
 */
#include "search/results.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lang/texttable.h"
#include "util/basics.h"

namespace vellamor {

namespace {

// Name returns this by reference for an index outside the list, so a caller gets an empty name
// rather than a dangling reference.
const std::string kNoName;

// The number format of FormatSizeKB's locale, looked up again only when the locale changes.
const NumberFormat& SizeNumberFormat() {
  static std::string cachedName;
  static NumberFormat cached;
  static bool valid = false;
  // When no locale is chosen, the first non-empty of LC_ALL, LC_NUMERIC and LANG stands in the
  // cache key, so a change to those variables makes the format be looked up again.
  const std::string& chosen = FileSearch().NumberLocale;
  std::string name = chosen;
  if (name.empty()) {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        name = value;
        break;
      }
    }
  }
  if (!valid || name != cachedName) {
    cached = NumberFormatOf(chosen);
    cachedName = name;
    valid = true;
  }
  return cached;
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Years are counted in 400-year eras of 146097 days. Subtracting 146096 first makes the division
  // round down for negative day counts too, so such days fall into the previous era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March as 0, so January and February belong to the following year,
  // which the next line adds.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

} // namespace

TResultList::TResultList(TResultList&& other) noexcept
    : rows_(std::move(other.rows_)), root_(std::move(other.root_)) {
  // A moved-from vector is left in an unspecified state; emptying it keeps other's destructor from
  // disposing the records now owned here.
  other.rows_.clear();
}

TResultList& TResultList::operator=(TResultList&& other) noexcept {
  if (this == &other) return *this;
  // Frees this list's own records before they are overwritten; the self-move check above keeps
  // this from freeing the very rows it would keep.
  Clear();
  rows_ = std::move(other.rows_);
  root_ = std::move(other.root_);
  other.rows_.clear();
  return *this;
}

const std::string& TResultList::Name(int index) const {
  if (index < 0 || index >= Count()) return kNoName;
  return rows_[static_cast<std::size_t>(index)].name;
}

TCandidateRec* TResultList::Record(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return rows_[static_cast<std::size_t>(index)].record;
}

std::string TResultList::Path(int index) const {
  // For an index out of range this gives just the root.
  return root_ + Name(index);
}

void TResultList::Reserve(int count) {
  if (count > 0) rows_.reserve(static_cast<std::size_t>(count));
}

void TResultList::Append(std::string_view name, TCandidateRec* record) {
  rows_.push_back({std::string(name), record});
}

void TResultList::Clear() {
  for (auto& row : rows_)
    DisposeCandidateRec(row.record);
  rows_.clear();
}

void FreeRecords(TResultList* list) {
  if (list != nullptr) list->Clear();
}

ResultsState& Results() {
  static ResultsState state;
  return state;
}

void ResetResults() {
  Results().list.Clear();
  Results() = ResultsState{};
}

void ClearResults() {
  FreeRecords(&Results().list);
  Results().bases.clear();
  Results().exactContents = false;
}

void NoteResultOrigin(bool exactContents, const std::string& certainFile) {
  ResultsState& results = Results();
  results.exactContents = exactContents;
  results.bases.clear();
  auto add = [&results](const std::string& folder) {
    // Empty folders and folders below a base noted earlier are skipped. Only earlier bases are
    // checked, so a later folder that contains an earlier one is still added.
    if (folder.empty()) return;
    for (const ResultBase& base : results.bases)
      if (PathHasPrefix(folder, base.folder)) return;
    ResultBase base{folder, {}};
    struct stat st {};
    // The identity stays default when the folder cannot be stated or is not a directory.
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      base.identity = {static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
    results.bases.push_back(std::move(base));
  };
  add(FileSearch().BaseFolder1);
  add(FileSearch().BaseFolder2);
  // The certain file's folder is added only when the name holds a folder part.
  if (certainFile.find(kPathDelim) != std::string::npos) add(std::string(FolderPart(certainFile)));
}

int TransferResults() {
  ClearResults();
  TResultList& rows = Results().list;
  rows.SetRoot(FileSearch().CommonRoot);
  TCandidateList* list = FileSearch().CandidateList.get();
  if (list == nullptr) return 0;
  rows.Reserve(CountGroupedCandidates());

  // The members of each head in list order, as linked lists, so the transfer stays linear.
  const int n = list->Count();
  // Per head index, first and last hold the first and last member pointing at it, and next chains
  // the members in list order. Members 3 and 7 of head 1 give first[1]=3, next[3]=7, last[1]=7.
  std::vector<int> first(static_cast<std::size_t>(n), -1);
  std::vector<int> last(static_cast<std::size_t>(n), -1);
  std::vector<int> next(static_cast<std::size_t>(n), -1);
  for (int j = 0; j < n; ++j) {
    const TCandidateRec* r = list->Record(j);
    // Skips missing records, Group values outside the list, and the heads themselves.
    if (r == nullptr || r->Group < 0 || r->Group >= n || r->Group == j) continue;
    const auto g = static_cast<std::size_t>(r->Group);
    if (first[g] < 0) {
      first[g] = j;
    } else {
      next[static_cast<std::size_t>(last[g])] = j;
    }
    last[g] = j;
  }

  int colour = 0;
  // Takes the record out of the candidate list and replaces its Group, a candidate index until
  // now, with its head's row in the result list.
  const auto move = [&](int index, std::uint8_t groupFirst, int headRow) {
    TCandidateRec* r = list->TakeRecord(index);
    r->GroupFirst = groupFirst;
    r->Colour = kGroupColours[colour];
    r->Group = headRow;
    rows.Append(list->Name(index), r);
  };
  for (int i = 0; i < n; ++i) {
    const TCandidateRec* head = list->Record(i);
    if (head == nullptr || head->Group != i) continue;
    // The head's row is the count before it is appended. A first group of one head and two members
    // fills rows 0 to 2, so the next head gets row 3 and its members get Group 3.
    const int headRow = rows.Count();
    move(i, 1, headRow);
    for (int j = first[static_cast<std::size_t>(i)]; j >= 0; j = next[static_cast<std::size_t>(j)])
      move(j, 0, headRow);
    // One step per group, wrapping through the six entries of kGroupColours.
    colour = (colour + 1) % 6;
  }
  // Whatever records the candidate list still holds go to FreeRecords with it.
  FreeRecords(list);
  return rows.Count();
}

std::string ResultDateText(const TCandidateRec& record, int dateView) {
  if (record.Placeholder != 0) return MLTranslateDefault("virtuell");
  const double value = FileTimeToLocalDateTime(record.LastWriteTime);
  // The value's fraction is the time of day. Rounding to milliseconds can reach a whole day: a
  // fraction of 0.9999999999 gives 86400000 ms, which rolls over to the next day at 0 ms.
  auto days = static_cast<std::int64_t>(std::floor(value));
  auto ms =
      static_cast<std::int64_t>(std::llround((value - static_cast<double>(days)) * 86400000.0));
  if (ms >= 86400000) {
    ++days;
    ms -= 86400000;
  }
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days - 25569, y, m, d);
  char text[96];
  // Any dateView other than 2, including 0, shows the date alone.
  if (dateView == 2) {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u  %02lld:%02lld", static_cast<long long>(y),
                  m, d, static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60));
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  }
  return text;
}

std::string ResultSizeText(const TCandidateRec& record) {
  if (record.Placeholder != 0) return "- ";
  // Rounds to whole KB with at least 1. A size of 1535 gives 1 (remainder 511), 1536 gives 2, and
  // 0 gives 1.
  std::int64_t k = record.Size / 1024;
  if (record.Size % 1024 >= 512) ++k;
  if (k < 1) k = 1;
  std::string text(1, ' ');
  text += FormatNumber(static_cast<double>(k), 0, SizeNumberFormat());
  text += " KB ";
  return text;
}

} // namespace vellamor
