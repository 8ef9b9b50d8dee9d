// The partners of each base in the similar contents pass, found from the files' content sketches
// through inverted indexes instead of by testing every pair of a size window.
#pragma once

#include <cstdint>
#include <vector>

#include "compare/contentsketch.h"

namespace vellamor {

// Which files can form a pair with a sketch bound of at least the threshold p.
//
// For the pair (S, L), S the smaller file in ContentSimilarity's sense, the bound is at least p
// only when the blocks of S whose hash misses L's kept hashes are shorter in all than
// (100 - p) % of |S|: a bound of p means 100 C >= p |L| >= p |S|, C the length of the blocks
// that hit. So for any set of probe blocks of S longer in all than (100 - p) % of |S|, at least
// one of them hits. Each file picks such probe blocks (the ones whose hashes are rarest among the
// kept hashes of all files) for every gram class it hashes blocks with. Two indexes map a
// (gram class, hash) to the files that have it: one over the kept hashes, one over the probe
// blocks. A base looks up its kept hashes among the probe blocks of the files not larger than
// itself, and its probe blocks among the kept hashes of the larger files; the posting lists are
// in size order, so only the base's size window is read. Every pair with a bound of at least p
// is found; hash collisions only add pairs. The caller still tests the bound of each pair.
class SketchIndex {
public:
  // views[i]: the sketch of list entry i (not Valid() = none); p >= kSketchMinPercent.
  void Build(const std::vector<SketchView>& views, int percent);
  // Appends the entries j (unordered, possibly repeated, j < i included) inside i's size window
  // whose pair with i may reach the threshold. Nothing when i has no sketch.
  void Partners(int i, std::vector<int>& out) const;

private:
  // Sorted (hash << 32 | rank) entries of one gram class, with a bit filter of their hashes.
  struct Postings {
    std::vector<std::uint64_t> entries;
    std::vector<std::uint64_t> filter;
    unsigned shift = 64;
    void Finish();
    bool MayHold(std::uint32_t hash) const;
    // Appends the ranks in [rankLow, rankHigh) that hold hash.
    template <class Out>
    void Find(std::uint32_t hash, std::uint32_t rankLow, std::uint32_t rankHigh, Out out) const;
  };
  // The probe blocks of file i for gram class c: appended to hashes.
  void ProbeBlocks(const SketchView& view, int gramClass, std::vector<std::uint32_t>& hashes) const;
  std::uint32_t RankOfSize(std::int64_t size) const; // first rank whose size is >= size
  std::uint16_t Frequency(int gramClass, std::uint32_t hash) const;

  const std::vector<SketchView>* views_ = nullptr;
  int percent_ = 100;
  std::vector<int> byRank_;              // entries in order of (size, index)
  std::vector<std::int64_t> sizeOfRank_; // their sizes
  std::vector<std::uint32_t> rankOf_;
  Postings kept_[4];
  Postings probes_[4];
  std::vector<std::uint16_t> frequency_; // kept hashes per (class, hash) bucket, saturated
  std::vector<std::uint32_t> probeHashes_;
  std::vector<std::uint32_t> probeStart_; // per entry and block class (two slots), then the end
};

} // namespace vellamor
