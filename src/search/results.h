// The result list: the grouped files of the last search as rows, each group its head followed
// by the files that match it, coloured in turn. It owns their records until the next search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folderhandle.h"
#include "search/filesearch.h"

namespace vellamor {

// Group colours (0x00BBGGRR), one per group in turn; neighbouring groups never share the
// white / not-white state.
inline constexpr std::uint32_t kGroupColours[6] = {0xFFFFFF, 0xD0FFD0, 0xFFFFFF,
                                                   0xD0D0FF, 0xFFFFFF, 0xE0E0E0};

struct TResultRow {
  std::string name;                // as in the candidate list: relative to the list's root
  TCandidateRec* record = nullptr; // owned by the result list
};

// Rows in display order. A read outside the list gives an empty name and no record.
class TResultList {
public:
  TResultList() = default;
  ~TResultList() { Clear(); }
  TResultList(const TResultList&) = delete;
  TResultList& operator=(const TResultList&) = delete;
  TResultList(TResultList&& other) noexcept;
  TResultList& operator=(TResultList&& other) noexcept;

  int Count() const { return static_cast<int>(rows_.size()); }
  bool Empty() const { return rows_.empty(); }
  const std::string& Name(int index) const;
  TCandidateRec* Record(int index) const;
  // The row's full path: the list's root + its name.
  std::string Path(int index) const;

  // The folder every name is relative to ("" when names are full paths). Kept with the rows,
  // so a later search that changes CommonRoot does not change what the rows name.
  const std::string& Root() const { return root_; }
  void SetRoot(std::string root) { root_ = std::move(root); }

  void Reserve(int count);
  // Appends a row; the list takes the record over.
  void Append(std::string_view name, TCandidateRec* record);
  // Frees every record and empties the list (the root is kept).
  void Clear();

  std::vector<TResultRow>::const_iterator begin() const { return rows_.begin(); }
  std::vector<TResultRow>::const_iterator end() const { return rows_.end(); }

private:
  std::vector<TResultRow> rows_;
  std::string root_;
};

// Frees the records of a result list and empties it; nothing for nullptr.
void FreeRecords(TResultList* list);

// A folder the rows' files are reached from when they are removed: a base folder of the
// search (ending in "/") and what it was when the search ended.
struct ResultBase {
  std::string folder;
  FolderIdentity identity;
};

// Process-wide state of the result list.
struct ResultsState {
  TResultList list;
  int dateView = 1; // 0 no date, 1 date, 2 date and time
  // Where the rows came from: the folders their files lie below, and whether the groups hold
  // identical files (an exact contents search), which the removal then checks byte by byte.
  std::vector<ResultBase> bases;
  bool exactContents = false;
};

ResultsState& Results();
// An empty list and the start-up date view.
void ResetResults();

// Frees the result list's records and empties it; forgets where the rows came from.
void ClearResults();
// Notes where the rows came from, after the transfer: the base folders of the search (and the
// certain file's folder when it lies outside them) with their identity now, and whether the
// groups hold identical files.
void NoteResultOrigin(bool exactContents, const std::string& certainFile);

// The transfer after a pass: the result list is cleared, then every group head of the
// candidate list (a record whose Group is its own index), in list order, moves to the result
// list with GroupFirst 1, followed by the files of its group in list order with GroupFirst 0.
// Each moved record gets its group's colour from kGroupColours in turn and Group := the row of
// its head. The records left in the candidate list are freed and the list is emptied. The
// result list's root becomes CommonRoot. Answers the number of rows.
int TransferResults();

// The date text of a row as the list shows it: "yyyy-mm-dd" (dateView 0 or 1) or
// "yyyy-mm-dd  hh:nn" (dateView 2) of the local last-write time; a Placeholder shows the
// translated word "virtuell".
std::string ResultDateText(const TCandidateRec& record, int dateView);

// The size text of a row: " n KB " with n = Size div 1024, plus 1 from a remainder of 512
// on, at least 1, thousands grouped by the number format; "- " for a Placeholder.
std::string ResultSizeText(const TCandidateRec& record);

} // namespace vellamor
