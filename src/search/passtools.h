// Pieces the pair passes share: the list under comparison with its per-file facts, one run's
// status, count line and pacing, and the look-ups of candidates by size or name.
#pragma once

#include "compare/filecompare.h"
#include "lang/texttable.h"
#include "platform/paths.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/samefile.h"
#include "util/runcontrol.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellamor {

// The side of a file for DifferentBaseFolders: 1 inside the longer base folder, 2 inside the
// shorter, 0 outside both. An empty base folder holds nothing.
inline int BaseFolderSide(std::string_view folder) {
  const auto& s = FileSearch();
  const bool firstLonger = s.BaseFolder1.size() >= s.BaseFolder2.size();
  const std::string& longer = firstLonger ? s.BaseFolder1 : s.BaseFolder2;
  const std::string& shorter = firstLonger ? s.BaseFolder2 : s.BaseFolder1;
  if (!longer.empty() && PathHasPrefix(folder, longer)) return 1;
  if (!shorter.empty() && PathHasPrefix(folder, shorter)) return 2;
  return 0;
}

// The list under comparison, with the per-file facts the passes look up again and again.
class PassList {
public:
  PassList(const TCandidateList& list, FolderRelation folderMode) : root_(FileSearch().CommonRoot) {
    const int n = list.Count();
    entries_ = list.begin();
    count_ = n;
    MarkRepeats();
    MarkOverlayRepeats(entries_, count_, root_, repeat_);
    if (folderMode == FolderRelation::Any) return;
    mode_ = folderMode;
    folderId_.resize(static_cast<std::size_t>(n));
    std::unordered_map<std::string, int> folders;
    std::string path;
    for (int i = 0; i < n; ++i) {
      path = root_;
      path.append(entries_[i].name());
      const std::string_view folder = FolderPart(path);
      folderId_[i] = mode_ == FolderRelation::DifferentBaseFolders
                         ? BaseFolderSide(folder)
                         : folders.try_emplace(PathKey(folder), static_cast<int>(folders.size()))
                               .first->second;
    }
  }

  int Count() const { return count_; }
  TCandidateRec* Record(int i) const { return entries_[i].record; }
  std::string_view Name(int i) const { return entries_[i].name(); }
  std::string Path(int i) const {
    std::string path;
    PathInto(i, path);
    return path;
  }
  // Path(i) into out, reusing its memory.
  void PathInto(int i, std::string& out) const {
    out.assign(root_);
    out.append(Name(i));
  }
  // FolderRelationOk for two entries, from the precomputed folders or sides.
  bool FoldersOk(int i, int j) const {
    return mode_ == FolderRelation::Any || folderId_[i] != folderId_[j];
  }
  // True when an earlier entry is the same file (device and inode): a hard link, or one file
  // reached twice through a bind mount, a linked base folder, overlapping base folders or an
  // overlay mount and its layer folders (MarkOverlayRepeats). Such
  // an entry takes no part, so a file is at most one row of the result: otherwise the user
  // could keep one row and delete the other, losing the file that both rows name.
  bool Repeat(int i) const { return !repeat_.empty() && repeat_[static_cast<std::size_t>(i)]; }

private:
  // An open-addressing table of the first entry of each (device, inode): one int per slot, at
  // most half full, so no allocation per file.
  void MarkRepeats() {
    std::size_t slots = 16;
    while (slots < 2 * static_cast<std::size_t>(count_))
      slots <<= 1;
    const std::size_t mask = slots - 1;
    std::vector<int> first(slots, -1);
    for (int i = 0; i < count_; ++i) {
      const TCandidateRec* r = entries_[i].record;
      if (r == nullptr || (r->Device == 0 && r->Inode == 0)) continue;
      std::uint64_t h = (r->Inode ^ (r->Device * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
      std::size_t slot = static_cast<std::size_t>(h ^ (h >> 31)) & mask;
      for (;; slot = (slot + 1) & mask) {
        const int f = first[slot];
        if (f < 0) {
          first[slot] = i;
          break;
        }
        const TCandidateRec* q = entries_[f].record;
        if (q->Inode != r->Inode || q->Device != r->Device) continue;
        if (repeat_.empty()) repeat_.assign(static_cast<std::size_t>(count_), false);
        repeat_[static_cast<std::size_t>(i)] = true;
        break;
      }
    }
  }

  std::vector<bool> repeat_;
  std::string root_;
  const TCandidateList::Entry* entries_ = nullptr;
  int count_ = 0;
  FolderRelation mode_ = FolderRelation::Any;
  std::vector<int> folderId_;
};

// One run of a pass: the status, the count, the running count line, the pacing.
class PassRun {
public:
  PassRun(const TSeekOptionsRec& options, FileSearchText countText)
      : maxFiles_(options.MaxFiles), countText_(countText) {
    Passes().counters = PassCounters{};
  }

  bool Stopped() const { return status_ != PassStatus::Completed; }
  int Count() const { return count_; }
  PassResult Result() const { return {count_, status_}; }

  // Closing when the program is closing, else Cancelled when the user cancelled.
  bool Check() {
    if (ApplicationTerminating()) {
      status_ = PassStatus::Closing;
    } else if (CancelRequested()) {
      status_ = PassStatus::Cancelled;
    }
    return !Stopped();
  }
  // Progress, title, the message queue, then the flags.
  bool Refresh(int position) {
    SetProgressPosition(position);
    UpdateTitle();
    ProcessMessages();
    return Check();
  }
  // For long preparations: the message queue and the flags.
  bool Poll() {
    ProcessMessages();
    return Check();
  }
  // Progress and title without the message queue.
  void Progress(int position) {
    SetProgressPosition(position);
    UpdateTitle();
  }
  // The status log's line about the files read ahead of the comparisons: appended at the first
  // call, replaced afterwards.
  void WriteReadingLine(std::int64_t files, std::int64_t bytes) {
    WriteRunningLine(readingLine_, FileSearchText::FilesRead, files, bytes);
  }

  // Puts candidate j into the group of base i. statusLines (the similar pass's report of the
  // match) go out before the running count line. True when the result limit ends the pass.
  bool Accept(int i, TCandidateRec* base, TCandidateRec* candidate, std::uint8_t value,
              const std::string* line1 = nullptr, const std::string* line2 = nullptr) {
    ++count_;
    candidate->Group = i;
    candidate->MatchPercent = value;
    if (base->Group < 0) {
      base->Group = i;
      base->MatchPercent = 100;
    }
    total_ += candidate->Size;
    if (line1 != nullptr) ReportStatus(*line1);
    if (line2 != nullptr) ReportStatus(*line2);
    WriteCountLine();
    if (maxFiles_ > 0 && count_ >= maxFiles_) {
      status_ = PassStatus::LimitReached;
      return true;
    }
    return false;
  }

private:
  void UpdateTitle() {
    auto& st = Passes();
    const std::int64_t maximum = std::max(1, st.progressMax);
    const int n = static_cast<int>(std::min<std::int64_t>(
        100, std::max<std::int64_t>(0, st.progressPosition) * 100 / maximum));
    if (n == st.lastTitlePercent) return;
    st.lastTitlePercent = n;
    if (st.hooks.setTitle) st.hooks.setTitle(std::to_string(n) + "%");
  }

  // A line of the status log that goes on changing: text (a count) and a size in brackets;
  // the first write appends it and remembers its index, later writes replace it.
  static void WriteRunningLine(int& index, FileSearchText text, std::int64_t count,
                               std::int64_t bytes) {
    auto& hooks = Passes().hooks;
    const std::string line = MLTextArg(text, std::to_string(count)) + " (" +
                             FormatSizeKB(std::max<std::int64_t>(1, bytes / 1024)) + ")";
    if (index < 0) {
      index = hooks.appendStatusLine ? hooks.appendStatusLine(line) : 0;
    } else if (hooks.replaceStatusLine) {
      hooks.replaceStatusLine(index, line);
    }
  }

  void WriteCountLine() {
    WriteRunningLine(countLine_, countText_, count_, total_);
    ProcessMessages();
  }

  PassStatus status_ = PassStatus::Completed;
  std::int32_t maxFiles_;
  FileSearchText countText_;
  int count_ = 0;
  std::int64_t total_ = 0;
  int countLine_ = -1;
  int readingLine_ = -1;
};

// The files sorted by a 64-bit key (size, or fingerprint height), for window look-ups. Entries
// of files that can no longer be candidates are swept out now and then.
class SortedKeys {
public:
  void Add(std::int64_t key, int index) { entries_.push_back({key, index}); }
  void Sort() { std::sort(entries_.begin(), entries_.end()); }

  // Appends the alive indices j > i whose key k satisfies below(k) == false and inside(k),
  // where below is true for a prefix of the sorted keys and inside for a prefix of the rest.
  template <class Below, class Inside, class Alive>
  void Window(int i, Below below, Inside inside, std::vector<int>& out, Alive& alive) {
    auto left = std::partition_point(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return below(e.key); });
    auto right =
        std::partition_point(left, entries_.end(), [&](const Entry& e) { return inside(e.key); });
    for (auto it = left; it != right; ++it) {
      if (it->index > i && alive(it->index)) out.push_back(it->index);
    }
  }

  // Drops entries at or before base i and those alive() rejects, when enough have died: once
  // the bases passed since the last sweep number a quarter of the entries plus a few, so the
  // sweeps cost about as much as the look-ups they speed up.
  template <class Alive> void Sweep(int i, Alive& alive) {
    if (i - sweptAt_ < static_cast<int>(entries_.size() / kSweepShare) + kSweepMinBases) return;
    sweptAt_ = i;
    std::erase_if(entries_, [&](const Entry& e) { return e.index <= i || !alive(e.index); });
  }

private:
  static constexpr std::size_t kSweepShare = 4;
  static constexpr int kSweepMinBases = 64;
  struct Entry {
    std::int64_t key;
    int index;
    bool operator<(const Entry& o) const { return key != o.key ? key < o.key : index < o.index; }
  };
  std::vector<Entry> entries_;
  int sweptAt_ = 0;
};

// The size-ratio window of a base of size s: sizes t with SizeRatio(s, t) >= percent. The ratio
// rises with t up to s and falls beyond, so the window is one run of the sorted sizes.
template <class Alive>
void SizeWindow(SortedKeys& sizes, int i, std::int64_t s, int percent, std::vector<int>& out,
                Alive& alive) {
  if (percent > 0 && s < 200) return;
  const auto ok = [&](std::int64_t t) { return SizeRatio(s, t) >= percent; };
  sizes.Window(
      i, [&](std::int64_t t) { return t < s && !ok(t); },
      [&](std::int64_t t) { return t <= s || ok(t); }, out, alive);
}

inline void SortUnique(std::vector<int>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Plain enumeration for the certain-file pass: every later file.
template <class Alive>
void AllLater(const PassList& list, int i, std::vector<int>& out, Alive& alive) {
  out.clear();
  for (int j = i + 1; j < list.Count(); ++j) {
    if (alive(j)) out.push_back(j);
  }
}

inline std::vector<std::string_view> NamesOf(const PassList& list, std::vector<bool>& present) {
  std::vector<std::string_view> names(static_cast<std::size_t>(list.Count()));
  present.assign(names.size(), false);
  for (int i = 0; i < list.Count(); ++i) {
    names[i] = list.Name(i);
    present[i] = list.Record(i) != nullptr;
  }
  return names;
}

inline int LastBase(const TSeekOptionsRec& options, int count) {
  return options.CertainFile.empty() ? count - 2 : std::min(0, count - 2);
}

} // namespace vellamor
