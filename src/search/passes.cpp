// The pair passes. Both walk the bases in list order and give each base its later, still
// ungrouped candidates in list order, so every file joins the group of the first base that
// matches it. The rule itself is the full pairwise loop; what is new here is which candidates a
// base is shown: only those that can pass the pass's cheapest exact test (equal size and head
// checksum and whole-file hash in the exact contents pass, the size-ratio window in the similar
// pass, the name keys and similarity edges of TNameIndex when names decide, the aspect and size
// windows for images). Every other pair would have been skipped by the full loop anyway, so the
// groups, their order, the match values, the count and where the limit stops are the same (for
// files that do not change while the pass runs).
// A certain file is the only base, so its pass stays a plain loop over the list.

#include "search/passes.h"

#include "compare/filecompare.h"
#include "image/imagecompare.h"
#include "lang/texttable.h"
#include "platform/paths.h"
#include "search/filedigest.h"
#include "search/filesearch.h"
#include "search/nameindex.h"
#include "util/runcontrol.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellamor {

namespace {

// Texts of the file search unit's table used by the passes.
constexpr int kTextSameNames = 1;
constexpr int kTextSimilarNames = 2;
constexpr int kTextDuplicates = 17;
constexpr int kTextSimilarFiles = 30;
constexpr int kTextMatch = 31;

// Files above this size make the exact pass refresh sooner.
constexpr std::int64_t kLargeFileSize = 1024000;

// The side of a file in folder mode 2: 1 inside the longer base folder, 2 inside the shorter,
// 0 outside both. An empty base folder holds nothing.
int BaseFolderSide(std::string_view folder) {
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
  PassList(const TCandidateList& list, int folderMode) : root_(FileSearch().CommonRoot) {
    const int n = list.Count();
    entries_ = list.begin();
    count_ = n;
    MarkRepeats();
    if (folderMode != 1 && folderMode != 2) return;
    mode_ = folderMode;
    folderId_.resize(static_cast<std::size_t>(n));
    std::unordered_map<std::string, int> folders;
    std::string path;
    for (int i = 0; i < n; ++i) {
      path = root_;
      path.append(entries_[i].name());
      const std::string_view folder = FolderPart(path);
      folderId_[i] = mode_ == 2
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
  bool FoldersOk(int i, int j) const { return mode_ == 0 || folderId_[i] != folderId_[j]; }
  // True when an earlier entry is the same file (device and inode): a hard link, or one file
  // reached twice through a bind mount, a linked base folder or overlapping base folders. Such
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
  int mode_ = 0;
  std::vector<int> folderId_;
};

// One run of a pass: the status byte, the count, the running count line, the pacing.
class PassRun {
public:
  PassRun(const TSeekOptionsRec& options, std::uint8_t& status, int countText)
      : status_(status), maxFiles_(options.MaxFiles), countText_(countText) {
    Passes().counters = PassCounters{};
  }

  bool Stopped() const { return status_ != kPassCompleted; }
  int Count() const { return count_; }

  // Status 3 when the program is closing, else 2 when the user cancelled.
  bool Check() {
    if (ApplicationTerminating()) {
      status_ = kPassClosing;
    } else if (CancelRequested()) {
      status_ = kPassCancelled;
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
      status_ = kPassLimitReached;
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

  void WriteCountLine() {
    auto& hooks = Passes().hooks;
    const std::string text = MLTextArg(FileSearchTexts(), countText_, std::to_string(count_)) +
                             " (" + FormatSizeKB(std::max<std::int64_t>(1, total_ / 1024)) + ")";
    if (countLine_ < 0) {
      countLine_ = hooks.appendStatusLine ? hooks.appendStatusLine(text) : 0;
    } else if (hooks.replaceStatusLine) {
      hooks.replaceStatusLine(countLine_, text);
    }
    ProcessMessages();
  }

  std::uint8_t& status_;
  std::int32_t maxFiles_;
  int countText_;
  int count_ = 0;
  std::int64_t total_ = 0;
  int countLine_ = -1;
};

// Drops from list the entries at or before base i and those alive() rejects; appends the rest
// to out. Dropped entries never come back (they are grouped or already past).
template <class Alive>
void CollectAlive(int* list, std::uint32_t& length, int i, std::vector<int>& out, Alive& alive) {
  std::uint32_t keep = 0;
  for (std::uint32_t k = 0; k < length; ++k) {
    const int j = list[k];
    if (j <= i || !alive(j)) continue;
    list[keep++] = j;
    out.push_back(j);
  }
  length = keep;
}

// Exact contents: the files of equal size, split by head checksum and, where three or more
// share one, by a whole-file hash. The digests are computed batch by batch ahead of the bases
// that need them, on one pool of reader threads kept for the whole pass, so a search stopped
// early by its limit reads little more than the full loop would. Classes, shares and buckets
// are runs of flat arrays: no allocation per file or per group.
class ContentBuckets {
public:
  ContentBuckets(const PassList& list, int lastBase, PassRun& run)
      : list_(list), lastBase_(lastBase), run_(run),
        pool_(Passes().workerThreads > 0 ? Passes().workerThreads : DefaultReaderThreads()) {
    const int n = list.Count();
    place_.assign(static_cast<std::size_t>(n), kNowhere);
    // The size classes of two or more files as runs of one array: the files sorted by size,
    // list order within one size.
    std::vector<std::pair<std::int64_t, int>> bySize;
    bySize.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (const TCandidateRec* r = list.Record(i)) bySize.emplace_back(r->Size, i);
    }
    std::sort(bySize.begin(), bySize.end());
    members_.reserve(bySize.size());
    for (std::size_t a = 0; a < bySize.size();) {
      std::size_t e = a;
      while (e < bySize.size() && bySize[e].first == bySize[a].first)
        ++e;
      if (e - a >= 2) {
        const int c = static_cast<int>(classStart_.size());
        classStart_.push_back(static_cast<std::uint32_t>(members_.size()));
        for (std::size_t k = a; k < e; ++k) {
          members_.push_back(bySize[k].second);
          place_[bySize[k].second] = c;
        }
      }
      a = e;
    }
    classStart_.push_back(static_cast<std::uint32_t>(members_.size()));
  }

  // The candidates of base i into out; false when preparing them was stopped (status set).
  template <class Alive> bool Candidates(int i, std::vector<int>& out, Alive& alive) {
    out.clear();
    if (place_[i] >= 0 && !PrepareFrom(i)) return false;
    const int b = kFirstBucket - place_[i];
    if (b >= 0)
      CollectAlive(bucketMembers_.data() + buckets_[b].start, buckets_[b].length, i, out, alive);
    return true;
  }

private:
  // A bucket: a run of bucketMembers_, shrinking as its files are grouped or passed.
  struct Bucket {
    std::uint32_t start;
    std::uint32_t length;
  };

  // place_[i]: the size class of file i while that class is not prepared, else its bucket
  // kFirstBucket - b, or kNowhere.
  static constexpr int kNowhere = -1;
  static constexpr int kFirstBucket = -2;

  std::size_t ClassSize(int c) const { return classStart_[c + 1] - classStart_[c]; }
  const int* ClassBegin(int c) const { return members_.data() + classStart_[c]; }
  const int* ClassEnd(int c) const { return members_.data() + classStart_[c + 1]; }

  // Prepares the unprepared classes of the bases from i on, until a batch is full.
  bool PrepareFrom(int i) {
    std::vector<int> batch;
    std::size_t files = 0;
    const std::size_t target = std::clamp<std::size_t>(preparedFiles_, 256, 8192);
    for (int b = std::max(i, scanned_); b <= lastBase_ && files < target; ++b) {
      scanned_ = b + 1;
      const TCandidateRec* r = list_.Record(b);
      if (r == nullptr || r->Group >= 0 || r->Checksum == -1) continue;
      const int c = place_[b];
      if (c < 0) continue;
      Claim(c);
      batch.push_back(c);
      files += ClassSize(c);
    }
    const int own = place_[i];
    if (own >= 0) { // base i was passed over by an earlier scan; prepare it alone
      Claim(own);
      batch.push_back(own);
    }
    preparedFiles_ += files;
    return Prepare(batch);
  }

  // Class c is being prepared: its files leave it (for a bucket or none).
  void Claim(int c) {
    for (std::uint32_t k = classStart_[c]; k < classStart_[c + 1]; ++k)
      place_[members_[k]] = kNowhere;
  }

  bool Prepare(const std::vector<int>& batch) {
    auto& counters = Passes().counters;
    // Head checksums of every ungrouped member not summed yet. A file no longer than the head
    // is read whole by it: its content hash comes with it.
    std::vector<int> todo;
    for (int c : batch) {
      for (const int* j = ClassBegin(c); j != ClassEnd(c); ++j) {
        const TCandidateRec* r = list_.Record(*j);
        if (r->Group < 0 && r->Checksum == 0) todo.push_back(*j);
      }
    }
    struct Head {
      std::uint64_t hash;
      std::int32_t sum;
      bool whole;
    };
    std::vector<Head> heads(todo.size());
    std::atomic<bool> stop{false};
    const auto poll = [&] { return run_.Poll(); };
    pool_.Run(
        todo.size(),
        [&](std::size_t k, DigestBuffer& buffer) {
          list_.PathInto(todo[k], buffer.path);
          ContentDigest whole;
          heads[k].sum = HeadChecksumWith(buffer.path, buffer, &whole);
          heads[k].whole = whole.ok;
          heads[k].hash = whole.hash;
        },
        poll, stop);
    if (run_.Stopped()) return false;
    // The content hashes known so far, by list index.
    std::vector<std::pair<int, std::uint64_t>> known;
    for (std::size_t k = 0; k < todo.size(); ++k) {
      list_.Record(todo[k])->Checksum = heads[k].sum;
      if (heads[k].whole) known.emplace_back(todo[k], heads[k].hash);
    }
    counters.headChecksums += static_cast<std::int64_t>(todo.size());
    heads = {};
    std::sort(known.begin(), known.end());
    const auto knownHash = [&](int j) -> const std::uint64_t* {
      const auto it =
          std::lower_bound(known.begin(), known.end(), std::pair<int, std::uint64_t>(j, 0));
      return it != known.end() && it->first == j ? &it->second : nullptr;
    };

    // Split each class by checksum into shares (runs of one array); a share of three or more
    // is split again by content hash.
    std::vector<int> shares;
    std::vector<std::size_t> shareEnd;
    std::vector<std::pair<std::int32_t, int>> byHead;
    for (int c : batch) {
      byHead.clear();
      for (const int* j = ClassBegin(c); j != ClassEnd(c); ++j) {
        const TCandidateRec* r = list_.Record(*j);
        if (r->Group < 0 && r->Checksum != -1 && r->Checksum != 0)
          byHead.emplace_back(r->Checksum, *j);
      }
      std::sort(byHead.begin(), byHead.end());
      for (std::size_t a = 0; a < byHead.size();) {
        std::size_t e = a;
        while (e < byHead.size() && byHead[e].first == byHead[a].first)
          ++e;
        if (e - a >= 2) {
          for (std::size_t k = a; k < e; ++k)
            shares.push_back(byHead[k].second);
          shareEnd.push_back(shares.size());
        }
        a = e;
      }
    }
    todo.clear();
    for (std::size_t s = 0, a = 0; s < shareEnd.size(); a = shareEnd[s++]) {
      if (shareEnd[s] - a < 3) continue;
      for (std::size_t k = a; k < shareEnd[s]; ++k) {
        if (knownHash(shares[k]) == nullptr) todo.push_back(shares[k]);
      }
    }
    std::vector<ContentDigest> digests(todo.size());
    pool_.Run(
        todo.size(),
        [&](std::size_t k, DigestBuffer& buffer) {
          list_.PathInto(todo[k], buffer.path);
          digests[k] = ContentHash(buffer.path, buffer, stop);
        },
        poll, stop);
    if (run_.Stopped()) return false;
    counters.fullHashes += static_cast<std::int64_t>(todo.size());
    // A file whose hash failed cannot be read: it can match nothing, so it gets no bucket, and
    // it is marked unreadable as a failed head checksum would mark it.
    for (std::size_t k = 0; k < todo.size(); ++k) {
      if (digests[k].ok)
        known.emplace_back(todo[k], digests[k].hash);
      else
        list_.Record(todo[k])->Checksum = -1;
    }
    std::sort(known.begin(), known.end());

    std::vector<std::pair<std::uint64_t, int>> byHash;
    for (std::size_t s = 0, a = 0; s < shareEnd.size(); a = shareEnd[s++]) {
      if (shareEnd[s] - a < 3) {
        AddBucket(shares.data() + a, shares.data() + shareEnd[s]);
        continue;
      }
      byHash.clear();
      for (std::size_t k = a; k < shareEnd[s]; ++k) {
        if (const std::uint64_t* h = knownHash(shares[k])) byHash.emplace_back(*h, shares[k]);
      }
      std::sort(byHash.begin(), byHash.end());
      for (std::size_t x = 0; x < byHash.size();) {
        std::size_t e = x;
        while (e < byHash.size() && byHash[e].first == byHash[x].first)
          ++e;
        if (e - x >= 2) {
          for (std::size_t k = x; k < e; ++k)
            shares[a + k - x] = byHash[k].second; // reuse the share's room for the bucket
          AddBucket(shares.data() + a, shares.data() + a + (e - x));
        }
        x = e;
      }
    }
    return true;
  }

  void AddBucket(int* begin, int* end) {
    std::sort(begin, end);
    const auto b = static_cast<int>(buckets_.size());
    buckets_.push_back({static_cast<std::uint32_t>(bucketMembers_.size()),
                        static_cast<std::uint32_t>(end - begin)});
    for (const int* j = begin; j != end; ++j) {
      place_[*j] = kFirstBucket - b;
      bucketMembers_.push_back(*j);
    }
  }

  const PassList& list_;
  int lastBase_;
  PassRun& run_;
  ReaderPool pool_;
  std::vector<int> members_;              // the size classes, one after another
  std::vector<std::uint32_t> classStart_; // where each class starts in members_, then the end
  std::vector<int> bucketMembers_;
  std::vector<Bucket> buckets_;
  std::vector<int> place_;
  int scanned_ = 0;
  std::size_t preparedFiles_ = 0;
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

  // Drops entries at or before base i and those alive() rejects, when enough have died.
  template <class Alive> void Sweep(int i, Alive& alive) {
    if (i - sweptAt_ < static_cast<int>(entries_.size() / 4) + 64) return;
    sweptAt_ = i;
    std::erase_if(entries_, [&](const Entry& e) { return e.index <= i || !alive(e.index); });
  }

private:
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

void SortUnique(std::vector<int>& v) {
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

std::vector<std::string_view> NamesOf(const PassList& list, std::vector<bool>& present) {
  std::vector<std::string_view> names(static_cast<std::size_t>(list.Count()));
  present.assign(names.size(), false);
  for (int i = 0; i < list.Count(); ++i) {
    names[i] = list.Name(i);
    present[i] = list.Record(i) != nullptr;
  }
  return names;
}

int LastBase(const TSeekOptionsRec& options, int count) {
  return options.CertainFile.empty() ? count - 2 : std::min(0, count - 2);
}

} // namespace

PassesState& Passes() {
  static PassesState state;
  return state;
}

void ResetPasses() {
  Passes() = PassesState{};
}

void SetProgressMax(int maximum) {
  auto& st = Passes();
  st.progressMax = maximum;
  if (st.hooks.setProgressMax) st.hooks.setProgressMax(maximum);
}

void SetProgressPosition(int position) {
  auto& st = Passes();
  st.progressPosition = position;
  if (st.hooks.setProgressPosition) st.hooks.setProgressPosition(position);
}

bool FolderRelationOk(std::string_view path1, std::string_view path2, int mode) {
  if (mode != 1 && mode != 2) return true;
  const std::string_view folder1 = FolderPart(path1);
  const std::string_view folder2 = FolderPart(path2);
  if (mode == 1) return !PathsEqual(folder1, folder2);
  return BaseFolderSide(folder1) != BaseFolderSide(folder2);
}

int ExactPass(const TSeekOptionsRec& options, std::uint8_t& status) {
  TCandidateList* candidates = FileSearch().CandidateList.get();
  const int countText = options.CompareContents                         ? kTextDuplicates
                        : options.SimilarNames || options.DifferentExts ? kTextSimilarNames
                                                                        : kTextSameNames;
  PassRun run(options, status, countText);
  if (candidates == nullptr || (!options.CompareContents && !options.CompareNames)) return 0;
  const PassList list(*candidates, options.FolderMode);
  auto& counters = Passes().counters;
  const int lastBase = LastBase(options, list.Count());
  const bool certain = !options.CertainFile.empty();
  const std::string& comparing = FileSearch().ComparingPrefix;

  const auto alive = [&](int j) {
    const TCandidateRec* r = list.Record(j);
    return r != nullptr && r->Group < 0 && !list.Repeat(j);
  };
  std::unique_ptr<ContentBuckets> buckets;
  TNameIndex names;
  if (!certain && options.CompareContents) {
    buckets = std::make_unique<ContentBuckets>(list, lastBase, run);
  } else if (!certain) {
    std::vector<bool> present;
    names.Build(NamesOf(list, present), present, options.SimilarNames, options.DifferentExts);
  }

  std::vector<int> later;
  std::string basePath;
  std::string candidatePath;
  std::string statusLine;
  int work = 0;
  int visited = 0;
  for (int i = 0; i <= lastBase && !run.Stopped(); ++i) {
    TCandidateRec* base = list.Record(i);
    if (base == nullptr || base->Group >= 0 || base->Checksum == -1 || list.Repeat(i)) continue;
    if (++work > 10) {
      work = 0;
      if (!run.Refresh(i)) break;
    }
    if (certain) {
      AllLater(list, i, later, alive);
    } else if (buckets) {
      if (!buckets->Candidates(i, later, alive)) break;
    } else {
      names.Partners(i, later, alive);
    }
    if (later.empty()) continue;
    list.PathInto(i, basePath);
    for (int j : later) {
      if (++visited % 32 == 0 && !run.Check()) break;
      TCandidateRec* candidate = list.Record(j);
      if (candidate == nullptr || candidate->Group >= 0 || list.Repeat(j)) continue;
      if (!list.FoldersOk(i, j)) continue;
      std::uint8_t value = 0;
      if (options.CompareNames) {
        ++counters.nameCompares;
        if (!NamesMatch(list.Name(i), list.Name(j), options.SimilarNames, options.DifferentExts)) {
          continue;
        }
        value = 1;
      }
      if (options.CompareContents) {
        if (candidate->Size != base->Size) continue;
        statusLine.assign(comparing);
        statusLine.append(list.Name(j));
        ReportStatus(statusLine);
        work += 2;
        list.PathInto(j, candidatePath);
        if (base->Checksum == 0) {
          base->Checksum = HeadChecksum(basePath);
          ++counters.headChecksums;
        }
        if (base->Checksum == -1) break; // the base cannot be read: given up
        if (candidate->Checksum == 0) {
          candidate->Checksum = HeadChecksum(candidatePath);
          ++counters.headChecksums;
        }
        if (candidate->Checksum == -1 || candidate->Checksum != base->Checksum) continue;
        if (base->Size > kLargeFileSize) work += 11;
        ++counters.identityCompares;
        if (!FilesIdentical(basePath, candidatePath)) continue;
        value = 100;
      }
      if (run.Accept(i, base, candidate, value)) break;
    }
  }
  return run.Count();
}

int SimilarPass(const TSeekOptionsRec& options, bool includeIdentical, std::uint8_t& status) {
  TCandidateList* candidates = FileSearch().CandidateList.get();
  PassRun run(options, status, kTextSimilarFiles);
  if (candidates == nullptr) return 0;
  const PassList list(*candidates, options.FolderMode);
  auto& counters = Passes().counters;
  const int lastBase = LastBase(options, list.Count());
  const bool certain = !options.CertainFile.empty();
  const int percent = options.Percent;
  const bool images = options.CompareImages;
  const std::string& comparing = FileSearch().ComparingPrefix;
  const std::string matchText = MLText(FileSearchTexts(), kTextMatch);

  const auto alive = [&](int j) {
    const TCandidateRec* r = list.Record(j);
    return r != nullptr && r->Group < 0 && !list.Repeat(j);
  };
  const auto fingerprint = [&](int i, TCandidateRec* r) {
    if (r->FingerprintId == kFingerprintNotMade) r->FingerprintId = FingerprintFile(list.Path(i));
  };

  // Enumerators: the name partners when names must match too (far fewer than a size window
  // holds), else the size window and, for images, the window of fingerprint heights that pass
  // the aspect gate.
  const bool byNames = !certain && options.CompareNames;
  const bool byWindows = !certain && !byNames;
  TNameIndex names;
  SortedKeys sizes;
  SortedKeys heights;
  std::vector<std::int64_t> heightOf;
  if (byNames) {
    std::vector<bool> present;
    names.Build(NamesOf(list, present), present, options.SimilarNames, options.DifferentExts);
  }
  if (byWindows) {
    for (int i = 0; i < list.Count(); ++i) {
      if (const TCandidateRec* r = list.Record(i)) sizes.Add(r->Size, i);
    }
    sizes.Sort();
  }
  if (byWindows && images) {
    // Every file is fingerprinted once here, as the full loop does when it first meets it.
    heightOf.assign(static_cast<std::size_t>(list.Count()), 0);
    for (int i = 0; i < list.Count(); ++i) {
      TCandidateRec* r = list.Record(i);
      if (r == nullptr || r->Group >= 0) continue;
      fingerprint(i, r);
      if (!run.Poll()) return run.Count();
      TBinDatabase* store = ImageCompare().fingerprintStore.get();
      EntryView view;
      FingerprintHeader header;
      if (r->FingerprintId <= 0 || store == nullptr || !store->ViewEntry(r->FingerprintId, view) ||
          !ReadFingerprintHeader(view.data, static_cast<std::size_t>(view.size), header) ||
          header.scaledHeight <= 0) {
        continue;
      }
      heightOf[i] = header.scaledHeight;
      heights.Add(header.scaledHeight, i);
    }
    heights.Sort();
  }

  std::vector<int> later;
  int visited = 0;
  for (int i = 0; i <= lastBase && !run.Stopped(); ++i) {
    TCandidateRec* base = list.Record(i);
    if (base == nullptr || base->Group >= 0 || base->Checksum == -1 || list.Repeat(i)) continue;
    if (!run.Refresh(i)) break;
    later.clear();
    if (certain) {
      AllLater(list, i, later, alive);
    } else if (byNames) {
      names.Partners(i, later, alive);
    } else {
      sizes.Sweep(i, alive);
      SizeWindow(sizes, i, base->Size, percent, later, alive);
      if (images && heightOf[i] > 0) {
        // Aspect gate of CompareFingerprints: base height over candidate height, rounded half
        // to even, within 95..105; it falls as the candidate's height grows.
        const std::int64_t ha = heightOf[i];
        const auto gate = [&](std::int64_t hb) { return DivRoundHalfEven(100 * ha, hb); };
        heights.Sweep(i, alive);
        heights.Window(
            i, [&](std::int64_t hb) { return gate(hb) > 105; },
            [&](std::int64_t hb) { return gate(hb) >= 95; }, later, alive);
      }
      SortUnique(later);
    }
    if (later.empty()) continue;
    const std::string basePath = list.Path(i);
    for (int j : later) {
      if (++visited % 16 == 0 && !run.Check()) break;
      TCandidateRec* candidate = list.Record(j);
      if (candidate == nullptr || candidate->Group >= 0 || list.Repeat(j)) continue;
      if (!list.FoldersOk(i, j)) continue;
      if (options.CompareNames) {
        ++counters.nameCompares;
        if (!NamesMatch(list.Name(i), list.Name(j), options.SimilarNames, options.DifferentExts)) {
          continue;
        }
      }
      const int ratio = SizeRatio(base->Size, candidate->Size);
      if (!images && ratio < percent) continue;
      ReportStatus(comparing + std::string(list.Name(j)));
      if (base->Checksum == -1) break;
      if (candidate->Checksum == -1) continue;
      const std::string candidatePath = list.Path(j);
      int value = 0;
      bool byContent = true;
      if (images) {
        fingerprint(i, base);
        fingerprint(j, candidate);
        ++counters.imageCompares;
        const int r =
            CompareFingerprints(base->FingerprintId, candidate->FingerprintId, percent >= 95);
        if (r > 0 && r < percent) continue;
        if (r > 0) {
          value = r;
          byContent = false;
        } else if (ratio < percent) {
          continue; // the block similarity never exceeds the size ratio
        }
      }
      if (byContent) {
        std::uint8_t which = kNoFileFailed;
        ++counters.similarityCompares;
        const int n = ContentSimilarity(basePath, candidatePath, which);
        if (n < percent) {
          if (which == kFirstFileFailed) base->Checksum = -1;
          if (which == kSecondFileFailed) candidate->Checksum = -1;
          continue;
        }
        value = n;
      }
      if (value == 100 && base->Size == candidate->Size && !includeIdentical) {
        ++counters.identityCompares;
        if (FilesIdentical(basePath, candidatePath)) continue; // exact copies are left out
      }
      const std::string line1 = std::to_string(value) + "% " + matchText + ": " + basePath;
      const std::string line2 = std::string(12, ' ') + candidatePath;
      if (run.Accept(i, base, candidate, static_cast<std::uint8_t>(value), &line1, &line2)) break;
    }
  }
  return run.Count();
}

} // namespace vellamor
