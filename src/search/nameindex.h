// Partners by name for the pair passes: every later file whose name can pass NamesMatch with a
// given file, found through name keys and a segment index instead of trying every pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellamor {

// A file name as NamesMatch compares it: an extension class and a stem. Two names pass
// NamesMatch exactly when their classes are equal and, for similar names, the edit distance
// of the stems is below 15 percent of the longer stem, else the stems are equal.
//  - equal names: class "", stem = the whole upper-case name;
//  - different extensions: class "", stem = the upper-case name without its extension;
//  - similar names: stem without extension and copy marks; class "" with different
//    extensions, else the file-type group of the extension ("G1".."G5") or the extension
//    itself ("E" + extension) when it is in no group.
struct NormalizedName {
  std::u32string cls;
  std::u32string stem;
};
NormalizedName NormalizeName(std::string_view path, bool similarNames, bool differentExts);

// True when two stems are similar: the distance rule of NamesMatch.
bool StemsSimilar(std::u32string_view a, std::u32string_view b);

// The largest edit distance two stems may have when the longer has length longer.
inline int MaxStemDistance(int longer) {
  return (15 * longer + 99) / 100 - 1;
}

// Name partners of the entries of one list. Identical keys share one member list; with similar
// names, a key's similar keys are looked up when one of its entries first becomes a base, in a
// table of stem segments: when two stems are within distance k, cut one of them into 2k+1
// segments; the edits touch at most k, so the others appear unchanged in the other stem,
// shifted by no more places than the edits allow. Looking up the rarest segments finds every
// similar key, and only keys found in enough segments pay for an edit distance.
class TNameIndex {
public:
  // names[i] is the name (or path) of entry i; a null entry (false in present) takes no part.
  void Build(const std::vector<std::string_view>& names, const std::vector<bool>& present,
             bool similarNames, bool differentExts);

  // Appends the entries j > i whose names may match entry i and for which alive(j) holds, in
  // ascending order. Entries that are not alive are dropped from the index for good, so alive
  // must stay false once it is false (grouped files, or files at or before the current base).
  template <class Alive> void Partners(int i, std::vector<int>& out, Alive&& alive) {
    out.clear();
    if (i < 0 || static_cast<std::size_t>(i) >= keyOf_.size() || keyOf_[i] < 0) return;
    const int key = keyOf_[i];
    Collect(key, i, out, alive);
    if (!similar_) return;
    for (int other : Neighbours(key))
      Collect(other, i, out, alive);
    SortUnique(out);
  }

  // The keys whose stems are similar to key's (computed once, on first use).
  const std::vector<int>& Neighbours(int key);

  std::size_t KeyCount() const { return members_.size(); }

private:
  template <class Alive> void Collect(int key, int i, std::vector<int>& out, Alive& alive) {
    auto& list = members_[key];
    std::size_t keep = 0;
    for (std::size_t r = 0; r < list.size(); ++r) {
      const int j = list[r];
      if (j <= i || !alive(j)) continue; // dropped
      list[keep++] = j;
      out.push_back(j);
    }
    list.resize(keep);
  }
  static void SortUnique(std::vector<int>& v);
  void BuildSegments();
  std::u32string_view Stem(std::size_t key) const {
    return std::u32string_view(stemData_).substr(stemStart_[key],
                                                 stemStart_[key + 1] - stemStart_[key]);
  }
  std::size_t StemCount() const { return stemStart_.empty() ? 0 : stemStart_.size() - 1; }

  struct SegmentEntry {
    std::uint64_t hash;
    int key;
  };

  bool similar_ = false;
  std::vector<int> keyOf_;                // entry -> key (-1 none)
  std::vector<std::vector<int>> members_; // key -> entries, ascending
  // key -> stem, all stems back to back in one buffer (candidates are read in random order)
  std::u32string stemData_;
  std::vector<std::uint32_t> stemStart_; // key -> start in stemData_; one more at the end
  std::vector<int> classOf_;             // key -> extension class id
  std::vector<std::vector<int>> neighbours_;
  std::vector<bool> neighboursKnown_;
  std::vector<SegmentEntry> segments_; // sorted by hash
  // Work space of Neighbours.
  std::vector<int> hits_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t pass_ = 0;
};

} // namespace vellamor
