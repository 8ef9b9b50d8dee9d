// The similar pass (see passes.cpp for the rule both passes keep). Every file the pair loop may
// compare is read once ahead of it, on the reader threads: its content sketch, its bytes when it
// is small, and for images its fingerprint. A pair is compared by content only when the sketch
// bound (contentsketch.cpp) allows the threshold; the pairs it rules out are exactly pairs whose
// comparison would have given less than the threshold, so the plain loop skips them too. The
// size-window enumeration becomes a look-up in the sketch index; a file without a sketch
// (unreadable, changed, below 200 bytes) is enumerated and compared as before.

#include "search/passes.h"

#include "compare/filecompare.h"
#include "image/imagecompare.h"
#include "search/aheadcompare.h"
#include "search/filedigest.h"
#include "search/nameindex.h"
#include "search/passtools.h"
#include "search/similarprep.h"
#include "search/sketchindex.h"
#include "util/rounding.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vellamor {

namespace {

class SimilarLoop {
public:
  SimilarLoop(const TSeekOptionsRec& options, bool includeIdentical, PassRun& run,
              const PassList& list)
      : o_(options), includeIdentical_(includeIdentical), run_(run), list_(list),
        certain_(!options.CertainFile.empty()), byNames_(!certain_ && options.CompareNames),
        byWindows_(!certain_ && !byNames_), images_(options.CompareImages),
        percent_(options.Percent), bounded_(options.Percent >= kSketchMinPercent),
        lastBase_(LastBase(options, list.Count())),
        workers_(Passes().workerThreads > 0 ? Passes().workerThreads : DefaultReaderThreads()) {}

  PassResult Run();

private:
  bool Alive(int j) const {
    const TCandidateRec* r = list_.Record(j);
    return r != nullptr && r->Group < 0 && !list_.Repeat(j);
  }
  std::vector<char> WantedFiles();
  void BuildWindows();
  void Candidates(int i, std::vector<int>& out);
  // The pair's value, or -1 when it is skipped.
  int PairValue(int i, int j, const std::string& basePath, const std::string& candidatePath);
  int ContentValue(int i, int j, const std::string& basePath, const std::string& candidatePath);
  // The sketch bound of the pair (base i), or 100 when there is none.
  int Bound(int i, int j) const;
  // Queues the comparisons of the bases ahead of base i that the loop will likely make.
  void LookAhead(int i);
  // The status line of a pair about to be compared (a pair a bound rules out is not compared).
  void ReportComparing(int j) const {
    std::string line = FileSearch().ComparingPrefix;
    line.append(list_.Name(j));
    ReportStatus(line);
  }

  const TSeekOptionsRec& o_;
  bool includeIdentical_;
  PassRun& run_;
  const PassList& list_;
  bool certain_;
  bool byNames_;
  bool byWindows_;
  bool images_;
  int percent_;
  bool bounded_; // sketches bound the pairs of this threshold
  int lastBase_;
  int workers_;
  TNameIndex names_;
  SortedKeys sizes_;      // every file
  SortedKeys unsketched_; // the files of 200 bytes or more without a sketch
  SortedKeys heights_;
  std::vector<std::int64_t> heightOf_;
  SimilarFacts facts_;
  SketchIndex index_;
  CompareBuffersState scratch_; // for comparisons of files kept in memory
  // Comparisons ahead: the queue, the next base to look at, the partner lists looked up
  // meanwhile, and the files an earlier base not yet reached may take into its group (their
  // pairs are left to the loop: it would likely not need them).
  std::unique_ptr<ComparisonsAhead> ahead_;
  int lookBase_ = 0;
  std::unordered_map<int, std::vector<int>> partnersOf_;
  std::vector<char> claimed_;
};

// Queued comparisons per worker, and how far ahead of the loop the bases may be.
constexpr std::size_t kAheadPerWorker = 8;
constexpr int kAheadBases = 4096;
// Within the candidates of one base, the cancel and closing flags are looked at every this many
// candidates (more often than in the exact pass: a similarity comparison reads whole files).
// The front end is refreshed once per base.
constexpr int kCheckEveryCandidates = 16;

// The files the pair loop may compare.
std::vector<char> SimilarLoop::WantedFiles() {
  const int n = list_.Count();
  std::vector<char> wanted(static_cast<std::size_t>(n), 0);
  const auto worth = [&](int i, int j) {
    return list_.FoldersOk(i, j) &&
           (images_ || SizeRatio(list_.Record(i)->Size, list_.Record(j)->Size) >= percent_);
  };
  if (byWindows_) {
    for (int i = 0; i < n; ++i) {
      const TCandidateRec* r = list_.Record(i);
      wanted[i] = Alive(i) && (images_ || (bounded_ && r->Size >= kSketchMinSize));
    }
    return wanted;
  }
  // The name partners as the loop will see them, from an index of their own (an index drops
  // what it has handed out).
  TNameIndex names;
  if (byNames_) {
    std::vector<bool> present;
    names.Build(NamesOf(list_, present), present, o_.SimilarNames, o_.DifferentExts);
  }
  std::vector<int> partners;
  auto alive = [&](int j) { return Alive(j); };
  for (int i = 0; i <= lastBase_; ++i) {
    if (!Alive(i) || list_.Record(i)->Checksum == -1) continue;
    partners.clear();
    if (certain_) {
      AllLater(list_, i, partners, alive);
    } else {
      names.Partners(i, partners, alive);
    }
    for (int j : partners) {
      if (j <= i || !worth(i, j)) continue;
      wanted[i] = 1;
      wanted[j] = 1;
    }
  }
  if (!images_ && !bounded_) wanted.assign(wanted.size(), 0);
  return wanted;
}

void SimilarLoop::BuildWindows() {
  const int n = list_.Count();
  for (int i = 0; i < n; ++i) {
    const TCandidateRec* r = list_.Record(i);
    if (r == nullptr) continue;
    sizes_.Add(r->Size, i);
    if (r->Size >= kSketchMinSize && !facts_.Sketched(i)) unsketched_.Add(r->Size, i);
  }
  sizes_.Sort();
  unsketched_.Sort();
  if (bounded_) index_.Build(facts_.views, percent_);
  if (!images_) return;
  heightOf_.assign(static_cast<std::size_t>(n), 0);
  TBinDatabase* store = ImageCompare().fingerprintStore.get();
  for (int i = 0; i < n; ++i) {
    const TCandidateRec* r = list_.Record(i);
    EntryView view;
    FingerprintHeader header;
    if (r == nullptr || r->FingerprintId <= 0 || store == nullptr ||
        !store->ViewEntry(r->FingerprintId, view) ||
        !ReadFingerprintHeader(view.data, static_cast<std::size_t>(view.size), header) ||
        header.scaledHeight <= 0) {
      continue;
    }
    heightOf_[i] = header.scaledHeight;
    heights_.Add(header.scaledHeight, i);
  }
  heights_.Sort();
}

void SimilarLoop::Candidates(int i, std::vector<int>& out) {
  out.clear();
  auto alive = [&](int j) { return Alive(j); };
  if (certain_) {
    AllLater(list_, i, out, alive);
    return;
  }
  if (byNames_) {
    names_.Partners(i, out, alive);
    return;
  }
  const std::int64_t size = list_.Record(i)->Size;
  if (bounded_ && facts_.Sketched(i)) {
    // The partners the sketches allow, and every file the sketches cannot judge.
    if (const auto known = partnersOf_.find(i); known != partnersOf_.end()) {
      out.swap(known->second);
      partnersOf_.erase(known);
    } else {
      index_.Partners(i, out);
    }
    unsketched_.Sweep(i, alive);
    SizeWindow(unsketched_, i, size, percent_, out, alive);
  } else {
    sizes_.Sweep(i, alive);
    SizeWindow(sizes_, i, size, percent_, out, alive);
  }
  if (images_ && heightOf_[i] > 0) {
    // Aspect gate of CompareFingerprints: base height over candidate height, rounded half
    // to even, within 95..105; it falls as the candidate's height grows.
    const std::int64_t ha = heightOf_[i];
    const auto gate = [&](std::int64_t hb) { return DivRoundHalfEven(100 * ha, hb); };
    heights_.Sweep(i, alive);
    heights_.Window(
        i, [&](std::int64_t hb) { return gate(hb) > 105; },
        [&](std::int64_t hb) { return gate(hb) >= 95; }, out, alive);
  }
  std::erase_if(out, [&](int j) { return j <= i || !Alive(j); });
  SortUnique(out);
}

int SimilarLoop::Bound(int i, int j) const {
  if (!bounded_ || !facts_.Sketched(i) || !facts_.Sketched(j)) return 100;
  // ContentSimilarity searches the larger file for blocks of the smaller; with equal sizes the
  // base (its first argument) is the larger.
  const SketchView& vi = facts_.views[static_cast<std::size_t>(i)];
  const SketchView& vj = facts_.views[static_cast<std::size_t>(j)];
  return vi.Size() >= vj.Size() ? ContentSimilarityBound(vj, vi) : ContentSimilarityBound(vi, vj);
}

void SimilarLoop::LookAhead(int i) {
  const std::size_t limit = kAheadPerWorker * static_cast<std::size_t>(workers_);
  std::vector<int> partners;
  lookBase_ = std::max(lookBase_, i);
  while (lookBase_ <= lastBase_ && lookBase_ < i + kAheadBases && ahead_->Waiting() < limit) {
    const int b = lookBase_++;
    const TCandidateRec* base = list_.Record(b);
    if (!Alive(b) || base->Checksum == -1 || !facts_.Sketched(b)) continue;
    partners.clear();
    index_.Partners(b, partners);
    std::vector<int>& known = partnersOf_[b];
    known = partners;
    std::erase_if(partners, [&](int j) { return j <= b || !Alive(j); });
    SortUnique(partners);
    for (int j : partners) {
      const TCandidateRec* candidate = list_.Record(j);
      if (!list_.FoldersOk(b, j) || candidate->Checksum == -1 ||
          SizeRatio(base->Size, candidate->Size) < percent_ || Bound(b, j) < percent_) {
        continue;
      }
      const bool likelyNeeded =
          !claimed_[static_cast<std::size_t>(b)] && !claimed_[static_cast<std::size_t>(j)];
      claimed_[static_cast<std::size_t>(j)] = 1;
      if (!likelyNeeded) continue;
      ComparisonsAhead::Pair pair{b, j, list_.Path(b), list_.Path(j), nullptr, nullptr};
      if (facts_.Kept(b) && facts_.Kept(j)) {
        pair.baseBytes = &facts_.bytes[static_cast<std::size_t>(b)];
        pair.candidateBytes = &facts_.bytes[static_cast<std::size_t>(j)];
      }
      ahead_->Submit(std::move(pair));
    }
  }
}

int SimilarLoop::ContentValue(int i, int j, const std::string& basePath,
                              const std::string& candidatePath) {
  auto& counters = Passes().counters;
  TCandidateRec* base = list_.Record(i);
  TCandidateRec* candidate = list_.Record(j);
  if (Bound(i, j) < percent_) {
    ++counters.boundSkips;
    return -1;
  }
  if (!images_) ReportComparing(j); // an image pair was reported before its pictures
  ++counters.similarityCompares;
  int n = -1;
  std::uint8_t which = kNoFileFailed;
  ComparisonsAhead::Result early;
  const auto answer = ahead_ ? ahead_->Take(i, j, early, [&] { return run_.Poll(); })
                             : ComparisonsAhead::Answer::NotQueued;
  if (answer == ComparisonsAhead::Answer::Stopped) return -1;
  if (answer == ComparisonsAhead::Answer::Done) {
    n = early.percent;
    which = early.which;
  } else if (facts_.Kept(i) && facts_.Kept(j)) {
    const std::string& a = facts_.bytes[static_cast<std::size_t>(i)];
    const std::string& b = facts_.bytes[static_cast<std::size_t>(j)];
    n = ContentSimilarityOfBytes(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                                 reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                                 scratch_);
  } else {
    n = ContentSimilarity(basePath, candidatePath, which);
  }
  if (n >= percent_) return n;
  if (which == kFirstFileFailed) base->Checksum = -1;
  if (which == kSecondFileFailed) candidate->Checksum = -1;
  return -1;
}

int SimilarLoop::PairValue(int i, int j, const std::string& basePath,
                           const std::string& candidatePath) {
  TCandidateRec* base = list_.Record(i);
  TCandidateRec* candidate = list_.Record(j);
  const int ratio = SizeRatio(base->Size, candidate->Size);
  if (images_) {
    // Made ahead for every file the loop may meet; this is the rule, should one be missing.
    if (base->FingerprintId == kFingerprintNotMade) base->FingerprintId = FingerprintFile(basePath);
    if (candidate->FingerprintId == kFingerprintNotMade) {
      candidate->FingerprintId = FingerprintFile(candidatePath);
    }
    const bool strict = percent_ >= 95;
    if (!facts_.pictures.empty() && base->FingerprintId > 0 && candidate->FingerprintId > 0) {
      // The block ranges of the two fingerprints bound their similarity: a bound below the
      // threshold (but not 0, which leads to the content comparison) rules the pair out.
      const int bound =
          FingerprintBound(facts_.pictures[static_cast<std::size_t>(i)],
                           facts_.pictures[static_cast<std::size_t>(j)], strict, percent_);
      if (bound > 0 && bound < percent_) {
        ++Passes().counters.imageBoundSkips;
        return -1;
      }
    }
    ReportComparing(j);
    ++Passes().counters.imageCompares;
    const int r = CompareFingerprints(base->FingerprintId, candidate->FingerprintId, strict);
    if (r > 0) return r < percent_ ? -1 : r;
    if (ratio < percent_) return -1; // the block similarity never exceeds the size ratio
  }
  return ContentValue(i, j, basePath, candidatePath);
}

PassResult SimilarLoop::Run() {
  if (byNames_) {
    std::vector<bool> present;
    names_.Build(NamesOf(list_, present), present, o_.SimilarNames, o_.DifferentExts);
  }
  const std::vector<char> wanted = WantedFiles();
  const int prepared = static_cast<int>(std::count(wanted.begin(), wanted.end(), 1));
  // The bar first counts the files read, then the bases.
  if (prepared > 0) SetProgressMax(Passes().progressMax + prepared);
  if (!PrepareSimilar(list_, wanted, images_, run_, facts_)) return run_.Result();
  if (byWindows_) BuildWindows();
  if (byWindows_ && bounded_ && !images_ && workers_ > 1) {
    ahead_ = std::make_unique<ComparisonsAhead>(workers_);
    claimed_.assign(static_cast<std::size_t>(list_.Count()), 0);
  }

  auto& counters = Passes().counters;
  const std::string matchText = MLText(FileSearchText::Match);
  std::vector<int> later;
  int visited = 0;
  for (int i = 0; i <= lastBase_ && !run_.Stopped(); ++i) {
    TCandidateRec* base = list_.Record(i);
    if (base == nullptr || base->Group >= 0 || base->Checksum == -1 || list_.Repeat(i)) {
      if (ahead_) partnersOf_.erase(i);
      continue;
    }
    if (!run_.Refresh(prepared + i)) break;
    if (ahead_) LookAhead(i);
    Candidates(i, later);
    if (later.empty()) continue;
    const std::string basePath = list_.Path(i);
    for (int j : later) {
      if (++visited % kCheckEveryCandidates == 0 && !run_.Check()) break;
      TCandidateRec* candidate = list_.Record(j);
      if (candidate == nullptr || candidate->Group >= 0 || list_.Repeat(j)) continue;
      if (!list_.FoldersOk(i, j)) continue;
      if (o_.CompareNames) {
        ++counters.nameCompares;
        if (!NamesMatch(list_.Name(i), list_.Name(j), o_.SimilarNames, o_.DifferentExts)) continue;
      }
      if (!images_ && SizeRatio(base->Size, candidate->Size) < percent_) continue;
      if (base->Checksum == -1) break;
      if (candidate->Checksum == -1) continue;
      const std::string candidatePath = list_.Path(j);
      const int value = PairValue(i, j, basePath, candidatePath);
      if (run_.Stopped()) break;
      if (value < 0) continue;
      if (value == 100 && base->Size == candidate->Size && !includeIdentical_) {
        ++counters.identityCompares;
        if (FilesIdentical(basePath, candidatePath)) continue; // exact copies are left out
      }
      const std::string line1 = std::to_string(value) + "% " + matchText + ": " + basePath;
      const std::string line2 = std::string(12, ' ') + candidatePath;
      if (run_.Accept(i, base, candidate, static_cast<std::uint8_t>(value), &line1, &line2)) break;
    }
  }
  return run_.Result();
}

} // namespace

PassResult SimilarPass(const TSeekOptionsRec& options, bool includeIdentical) {
  TCandidateList* candidates = FileSearch().CandidateList.get();
  PassRun run(options, FileSearchText::SimilarFilesFound);
  if (candidates == nullptr) return {};
  const PassList list(*candidates, options.FolderMode);
  SimilarLoop loop(options, includeIdentical, run, list);
  return loop.Run();
}

} // namespace vellamor
