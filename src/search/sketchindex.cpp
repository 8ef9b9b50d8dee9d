/*
 * An index over the parsed content sketches that, for a base file, lists the files whose sketches
 * could still reach the similarity threshold. Build ranks the valid sketches by size and fills,
 * per gram class, two posting lists of 64-bit entries (hash in the upper half, size rank in the
 * lower): the kept hashes of each file, and the hashes of its probe blocks, the rarest first. Each
 * list is sorted by hash and carries a bit filter. Partners then looks the base up by rank range,
 * so only files inside the size window are returned. Build must run before Partners, and the views
 * vector must outlive the index, since only its address is kept.
 */
#include "search/sketchindex.h"

#include <algorithm>
#include <numeric>

namespace vellamor {

namespace {

// The frequency table has 2^20 saturating counters, shared by all gram classes.
constexpr unsigned kFrequencyBits = 20;

std::uint32_t Scramble(std::uint32_t hash) {
  // Callers keep only the top bits of the product, by shifting right.
  return hash * 0x9E3779B1u;
}

// Stable sort of the entries by their upper 32 bits (the hash), three passes of 11 bits; entries
// made in rank order stay in rank order within one hash.
void SortByHash(std::vector<std::uint64_t>& entries) {
  std::vector<std::uint64_t> other(entries.size());
  for (unsigned shift = 32; shift < 64; shift += 11) {
    // One extra count slot, so that partial_sum turns the counts into each digit's start offset.
    std::vector<std::size_t> start(2049, 0);
    for (std::uint64_t e : entries)
      ++start[((e >> shift) & 2047) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (std::uint64_t e : entries)
      other[start[(e >> shift) & 2047]++] = e;
    // After each pass the sorted data is back in entries. The third pass reaches bit 64, so it
    // sorts 10 bits.
    entries.swap(other);
  }
}

} // namespace

void SketchIndex::Postings::Finish() {
  SortByHash(entries);
  unsigned bits = 16;
  // At least 8 filter bits per entry, between 2^16 and 2^30. Example: 10000 entries need 80000
  // bits, so bits becomes 17 and the filter holds 2048 words. An empty list keeps 2^16 zero bits.
  while (bits < 30 && (std::uint64_t{1} << bits) < 8 * entries.size())
    ++bits;
  shift = 32 - bits;
  filter.assign(std::size_t{1} << (bits - 6), 0);
  for (std::uint64_t e : entries) {
    const std::uint32_t slot = Scramble(static_cast<std::uint32_t>(e >> 32)) >> shift;
    filter[slot >> 6] |= std::uint64_t{1} << (slot & 63);
  }
}

bool SketchIndex::Postings::MayHold(std::uint32_t hash) const {
  const std::uint32_t slot = Scramble(hash) >> shift;
  return (filter[slot >> 6] >> (slot & 63) & 1) != 0;
}

template <class Out>
void SketchIndex::Postings::Find(std::uint32_t hash, std::uint32_t rankLow, std::uint32_t rankHigh,
                                 Out out) const {
  // An empty rank range, or a hash the filter rules out, finds nothing without a search.
  if (rankLow >= rankHigh || !MayHold(hash)) return;
  const std::uint64_t key = static_cast<std::uint64_t>(hash) << 32;
  // Entries are ordered by hash, then rank, so the matches of one hash within the ranks form one
  // run.
  auto it = std::lower_bound(entries.begin(), entries.end(), key | rankLow);
  for (; it != entries.end() && *it < (key | rankHigh); ++it)
    out(static_cast<std::uint32_t>(*it));
}

std::uint16_t SketchIndex::Frequency(int gramClass, std::uint32_t hash) const {
  // This slot formula must stay the same as the one Build uses to count.
  const std::uint32_t slot =
      Scramble(hash + static_cast<std::uint32_t>(gramClass) * 0x68E31DA4u) >> (32 - kFrequencyBits);
  return frequency_[slot];
}

void SketchIndex::ProbeBlocks(const SketchView& view, int gramClass,
                              std::vector<std::uint32_t>& hashes) const {
  // Rarest hashes first; enough blocks that 100 * their length > (100 - p) * size.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order; // (frequency, block)
  order.reserve(view.BlockCount());
  for (std::uint32_t b = 0; b < view.BlockCount(); ++b)
    order.emplace_back(Frequency(gramClass, view.BlockHash(gramClass, b)), b);
  std::sort(order.begin(), order.end());
  // Example: p = 80 and size 1000 give need 20000. With 64-byte blocks (6400 each), four blocks
  // are taken.
  const auto need = static_cast<__int128>(100 - percent_) * view.Size();
  __int128 length = 0;
  const std::size_t first = hashes.size();
  for (const auto& [frequency, b] : order) {
    hashes.push_back(view.BlockHash(gramClass, b));
    length += static_cast<__int128>(100) * view.BlockLength(b);
    if (length > need) break;
  }
  // Sorted and without repeats, so each hash is looked up once per base.
  std::sort(hashes.begin() + static_cast<std::ptrdiff_t>(first), hashes.end());
  hashes.erase(std::unique(hashes.begin() + static_cast<std::ptrdiff_t>(first), hashes.end()),
               hashes.end());
}

void SketchIndex::Build(const std::vector<SketchView>& views, int percent) {
  views_ = &views;
  percent_ = percent;
  byRank_.clear();
  for (int i = 0; i < static_cast<int>(views.size()); ++i) {
    if (views[i].Valid()) byRank_.push_back(i);
  }
  // Ties in size go by index, so ranks are unique and sizeOfRank_ ascends for RankOfSize.
  std::sort(byRank_.begin(), byRank_.end(), [&](int a, int b) {
    return views[a].Size() != views[b].Size() ? views[a].Size() < views[b].Size() : a < b;
  });
  sizeOfRank_.resize(byRank_.size());
  rankOf_.assign(views.size(), 0);
  for (std::size_t r = 0; r < byRank_.size(); ++r) {
    sizeOfRank_[r] = views[byRank_[r]].Size();
    rankOf_[byRank_[r]] = static_cast<std::uint32_t>(r);
  }

  frequency_.assign(std::size_t{1} << kFrequencyBits, 0);
  for (auto& p : kept_)
    p = Postings{};
  for (auto& p : probes_)
    p = Postings{};
  for (std::size_t r = 0; r < byRank_.size(); ++r) {
    const SketchView& v = views[byRank_[r]];
    auto& entries = kept_[v.KeptClass()].entries;
    for (std::uint32_t k = 0; k < v.KeptCount(); ++k) {
      const std::uint32_t hash = v.Kept(k);
      entries.push_back(static_cast<std::uint64_t>(hash) << 32 | r);
      const std::uint32_t slot =
          Scramble(hash + static_cast<std::uint32_t>(v.KeptClass()) * 0x68E31DA4u) >>
          (32 - kFrequencyBits);
      // The counter stops at 0xFFFF instead of wrapping. Hashes that share a slot share a count.
      if (frequency_[slot] < 0xFFFF) ++frequency_[slot];
    }
  }
  // Every file's probe blocks, kept for its turn as a base: per entry and block class, a run
  // of probeHashes_.
  probeHashes_.clear();
  // Two runs per entry plus an end mark: run 2i+slot ends where 2i+slot+1 starts. Invalid views
  // get empty runs.
  probeStart_.assign(2 * views.size() + 1, 0);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const SketchView& v = views[i];
    for (int slot = 0; slot < 2; ++slot) {
      probeStart_[2 * i + static_cast<std::size_t>(slot)] =
          static_cast<std::uint32_t>(probeHashes_.size());
      if (v.Valid() && slot < v.BlockClasses())
        ProbeBlocks(v, v.FirstBlockClass() + slot, probeHashes_);
    }
  }
  probeStart_.back() = static_cast<std::uint32_t>(probeHashes_.size());
  // Pushed in rank order, so the stable sort keeps the ranks ascending within one hash.
  for (std::size_t r = 0; r < byRank_.size(); ++r) {
    const auto i = static_cast<std::size_t>(byRank_[r]);
    const SketchView& v = views[i];
    for (int slot = 0; slot < v.BlockClasses(); ++slot) {
      const std::size_t at = 2 * i + static_cast<std::size_t>(slot);
      for (std::uint32_t k = probeStart_[at]; k < probeStart_[at + 1]; ++k) {
        probes_[v.FirstBlockClass() + slot].entries.push_back(
            static_cast<std::uint64_t>(probeHashes_[k]) << 32 | r);
      }
    }
  }
  for (int c = 0; c < 4; ++c) {
    kept_[c].Finish();
    probes_[c].Finish();
  }
}

std::uint32_t SketchIndex::RankOfSize(std::int64_t size) const {
  return static_cast<std::uint32_t>(std::lower_bound(sizeOfRank_.begin(), sizeOfRank_.end(), size) -
                                    sizeOfRank_.begin());
}

void SketchIndex::Partners(int i, std::vector<int>& out) const {
  const SketchView& v = (*views_)[i];
  if (!v.Valid()) return;
  const std::int64_t n = v.Size();
  const auto p = static_cast<__int128>(percent_);
  // SizeRatio(n, t) >= p: t in [ceil(p n / 100), floor(100 n / p)].
  const auto lowest = static_cast<std::int64_t>((p * n + 99) / 100);
  const auto highest = static_cast<std::int64_t>(static_cast<__int128>(100) * n / p);
  const std::uint32_t rankLow = RankOfSize(lowest);
  // [rankLow, rankAbove) holds sizes 800..1000; [rankAbove, rankHigh) holds 1001..1250.
  const std::uint32_t rankAbove = RankOfSize(n + 1); // files larger than the base start here
  const std::uint32_t rankHigh = RankOfSize(highest + 1);
  const auto add = [&](std::uint32_t entry) { out.push_back(byRank_[entry]); };

  // The base as the larger file (equal sizes included: the base is the first argument).
  const Postings& probes = probes_[v.KeptClass()];
  // Out may get the base itself and the same file more than once; nothing here removes them.
  for (std::uint32_t k = 0; k < v.KeptCount(); ++k)
    probes.Find(v.Kept(k), rankLow, rankAbove, add);
  // The base as the smaller file, against each gram class its larger partners keep.
  for (int slot = 0; slot < v.BlockClasses(); ++slot) {
    const std::size_t at = 2 * static_cast<std::size_t>(i) + static_cast<std::size_t>(slot);
    for (std::uint32_t k = probeStart_[at]; k < probeStart_[at + 1]; ++k)
      kept_[v.FirstBlockClass() + slot].Find(probeHashes_[k], rankAbove, rankHigh, add);
  }
}

} // namespace vellamor
