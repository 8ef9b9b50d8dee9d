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
#include "search/filedigest.h"
#include "search/nameindex.h"
#include "search/passtools.h"
#include "search/runcache.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vellamor {

namespace {

// Pacing of the exact pass. The front end (progress, title, message queue, cancel) is refreshed
// when the work since the last refresh exceeds kRefreshWork: each base counts 1, each pair of
// equal size kReadPairWork more, and a pair above kLargeFileSize whose head checksums agree (so
// it is compared whole) kLargePairWork on top. A search through large files thus refreshes after
// every such comparison, and one through many small files or names does not spend its time on
// the front end.
constexpr int kRefreshWork = 10;
constexpr int kReadPairWork = 2;
constexpr int kLargePairWork = 11;
constexpr std::int64_t kLargeFileSize = 1024000;
// Within the candidates of one base, the cancel and closing flags are looked at every this many
// candidates: a base with thousands of partners (names) must not hold up a cancel.
constexpr int kCheckEveryCandidates = 32;

// A batch of size classes prepared ahead holds about as many files as all batches before it
// (so their number grows geometrically), within these bounds: a search that its limit stops
// early reads little more than it needs, and later batches keep the reader threads busy.
constexpr std::size_t kMinBatchFiles = 256;
constexpr std::size_t kMaxBatchFiles = 8192;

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
    const std::size_t target =
        std::clamp<std::size_t>(preparedFiles_, kMinBatchFiles, kMaxBatchFiles);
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

  // Content hashes by list index, sorted.
  using KnownHashes = std::vector<std::pair<int, std::uint64_t>>;
  // The shares of a batch: runs of files of one size class with one head checksum, one after
  // another in files, each ending at its entry of end.
  struct Shares {
    std::vector<int> files;
    std::vector<std::size_t> end;
  };

  static const std::uint64_t* KnownHash(const KnownHashes& known, int j) {
    const auto it =
        std::lower_bound(known.begin(), known.end(), std::pair<int, std::uint64_t>(j, 0));
    return it != known.end() && it->first == j ? &it->second : nullptr;
  }

  bool Prepare(const std::vector<int>& batch) {
    KnownHashes known;
    if (!SumHeads(batch, known)) return false;
    Shares shares = SplitByHead(batch);
    if (!HashLargeShares(shares, known)) return false;
    BucketShares(shares, known);
    return true;
  }

  // Head checksums of every ungrouped member of the batch's classes not summed yet. A file no
  // longer than the head is read whole by it: its content hash goes into known.
  bool SumHeads(const std::vector<int>& batch, KnownHashes& known) {
    auto& counters = Passes().counters;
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
      bool cached;
    };
    std::vector<Head> heads(todo.size());
    std::atomic<bool> stop{false};
    pool_.Run(
        todo.size(),
        [&](std::size_t k, DigestBuffer& buffer) {
          list_.PathInto(todo[k], buffer.path);
          const TCandidateRec& r = *list_.Record(todo[k]);
          Head& head = heads[k];
          head = {};
          std::string stored;
          if (CachedValue(r, buffer.path, CacheItem::HeadChecksum, stored)) {
            head.sum = HeadChecksumFromBytes(stored);
            head.cached = head.sum != 0;
            if (head.cached) return;
          }
          ContentDigest whole;
          head.sum = HeadChecksumWith(buffer.path, buffer, &whole);
          head.whole = whole.ok;
          head.hash = whole.hash;
          if (head.sum != -1)
            CacheValue(r, buffer.path, CacheItem::HeadChecksum, HeadChecksumToBytes(head.sum));
        },
        [&] { return run_.Poll(); }, stop);
    if (run_.Stopped()) return false;
    std::int64_t cached = 0;
    for (std::size_t k = 0; k < todo.size(); ++k) {
      list_.Record(todo[k])->Checksum = heads[k].sum;
      if (heads[k].whole) known.emplace_back(todo[k], heads[k].hash);
      cached += heads[k].cached ? 1 : 0;
    }
    counters.headChecksums += static_cast<std::int64_t>(todo.size()) - cached;
    counters.cachedHeadChecksums += cached;
    std::sort(known.begin(), known.end());
    return true;
  }

  // Splits each class of the batch by head checksum into shares of two or more files.
  Shares SplitByHead(const std::vector<int>& batch) const {
    Shares shares;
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
            shares.files.push_back(byHead[k].second);
          shares.end.push_back(shares.files.size());
        }
        a = e;
      }
    }
    return shares;
  }

  // The whole-file hashes of the files of shares of three or more that known lacks, into known.
  bool HashLargeShares(const Shares& shares, KnownHashes& known) {
    std::vector<int> todo;
    for (std::size_t s = 0, a = 0; s < shares.end.size(); a = shares.end[s++]) {
      if (shares.end[s] - a < 3) continue;
      for (std::size_t k = a; k < shares.end[s]; ++k) {
        if (KnownHash(known, shares.files[k]) == nullptr) todo.push_back(shares.files[k]);
      }
    }
    std::vector<ContentDigest> digests(todo.size());
    std::atomic<bool> stop{false};
    pool_.Run(
        todo.size(),
        [&](std::size_t k, DigestBuffer& buffer) {
          list_.PathInto(todo[k], buffer.path);
          digests[k] = ContentHash(buffer.path, buffer, stop);
        },
        [&] { return run_.Poll(); }, stop);
    if (run_.Stopped()) return false;
    Passes().counters.fullHashes += static_cast<std::int64_t>(todo.size());
    // A file whose hash failed cannot be read: it can match nothing, so it gets no bucket, and
    // it is marked unreadable as a failed head checksum would mark it.
    for (std::size_t k = 0; k < todo.size(); ++k) {
      if (digests[k].ok)
        known.emplace_back(todo[k], digests[k].hash);
      else
        list_.Record(todo[k])->Checksum = -1;
    }
    std::sort(known.begin(), known.end());
    return true;
  }

  // A share of two files is a bucket; a larger one is split by content hash into buckets of two
  // or more files.
  void BucketShares(Shares& shares, const KnownHashes& known) {
    std::vector<std::pair<std::uint64_t, int>> byHash;
    for (std::size_t s = 0, a = 0; s < shares.end.size(); a = shares.end[s++]) {
      int* const share = shares.files.data() + a;
      if (shares.end[s] - a < 3) {
        AddBucket(share, shares.files.data() + shares.end[s]);
        continue;
      }
      byHash.clear();
      for (std::size_t k = a; k < shares.end[s]; ++k) {
        if (const std::uint64_t* h = KnownHash(known, shares.files[k]))
          byHash.emplace_back(*h, shares.files[k]);
      }
      std::sort(byHash.begin(), byHash.end());
      for (std::size_t x = 0; x < byHash.size();) {
        std::size_t e = x;
        while (e < byHash.size() && byHash[e].first == byHash[x].first)
          ++e;
        if (e - x >= 2) {
          for (std::size_t k = x; k < e; ++k)
            share[k - x] = byHash[k].second; // reuse the share's room for the bucket
          AddBucket(share, share + (e - x));
        }
        x = e;
      }
    }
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

bool FolderRelationOk(std::string_view path1, std::string_view path2, FolderRelation mode) {
  if (mode == FolderRelation::Any) return true;
  const std::string_view folder1 = FolderPart(path1);
  const std::string_view folder2 = FolderPart(path2);
  if (mode == FolderRelation::DifferentFolders) return !PathsEqual(folder1, folder2);
  return BaseFolderSide(folder1) != BaseFolderSide(folder2);
}

PassResult ExactPass(const TSeekOptionsRec& options) {
  TCandidateList* candidates = FileSearch().CandidateList.get();
  const FileSearchText countText = options.CompareContents ? FileSearchText::DuplicatesFound
                                   : options.SimilarNames || options.DifferentExts
                                       ? FileSearchText::SimilarNamesFound
                                       : FileSearchText::SameNamesFound;
  PassRun run(options, countText);
  if (candidates == nullptr || (!options.CompareContents && !options.CompareNames)) return {};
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
    if (++work > kRefreshWork) {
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
      if (++visited % kCheckEveryCandidates == 0 && !run.Check()) break;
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
        work += kReadPairWork;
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
        if (base->Size > kLargeFileSize) work += kLargePairWork;
        ++counters.identityCompares;
        if (!FilesIdentical(basePath, candidatePath)) continue;
        value = 100;
      }
      if (run.Accept(i, base, candidate, value)) break;
    }
  }
  return run.Result();
}

} // namespace vellamor
