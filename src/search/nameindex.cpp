// Name keys follow NamesMatch step by step (decoding, locale upper-casing, extension split,
// file-type groups, copy marks, distance rule), so that equal keys and similarity edges say
// exactly what NamesMatch says; the passes still call NamesMatch on every pair they accept.

#include "search/nameindex.h"

#include "compare/namecompare.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <unordered_map>
#include <wctype.h>

namespace vellamor {

namespace {

// Levenshtein distance, or limit + 1 once the distance surely exceeds limit. Only the band of
// cells within limit of the diagonal can lead to a distance of at most limit, so only it is
// computed (cells outside count as limit + 1).
int BoundedDistance(std::u32string_view a, std::u32string_view b, int limit,
                    std::vector<int>& row) {
  if (a.size() > b.size()) std::swap(a, b);
  const int over = limit + 1;
  if (b.size() - a.size() > static_cast<std::size_t>(limit)) return over;
  // A common beginning and end do not change the distance.
  while (!a.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  const int la = static_cast<int>(a.size());
  const int lb = static_cast<int>(b.size());
  if (la == 0) return lb;
  row.assign(static_cast<std::size_t>(lb) + 1, over);
  for (int j = 0; j <= std::min(lb, limit); ++j)
    row[j] = j;
  for (int i = 1; i <= la; ++i) {
    const int from = std::max(1, i - limit);
    const int to = std::min(lb, i + limit);
    int diagonal = row[from - 1]; // the cell (i-1, from-1)
    row[from - 1] = from - 1 == 0 && i <= limit ? i : over;
    int best = row[from - 1];
    for (int j = from; j <= to; ++j) {
      const int above = row[j];
      const int substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      const int value = std::min({above + 1, row[j - 1] + 1, substitute, over});
      row[j] = value;
      diagonal = above;
      best = std::min(best, value);
    }
    if (to < lb) row[to + 1] = over; // left of the next row's band
    if (best > limit) return over;
  }
  return std::min(row[lb], over);
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 31);
}

// The key of one segment in the index: class, stem length, segment number and its letters.
std::uint64_t SegmentHash(int cls, int length, int k, int segment, std::u32string_view letters) {
  std::uint64_t h = Mix(Mix(Mix(Mix(0x51ED270B27A1F3ULL, static_cast<std::uint64_t>(cls)),
                                static_cast<std::uint64_t>(length)),
                            static_cast<std::uint64_t>(k)),
                        static_cast<std::uint64_t>(segment));
  for (char32_t c : letters)
    h = Mix(h, c);
  return h;
}

} // namespace

NormalizedName NormalizeName(std::string_view path, bool similarNames, bool differentExts) {
  NormalizedName result;
  LoadUpperName(FileNamePart(path), result.stem);
  if (!similarNames && !differentExts) return result;
  const std::size_t dot = result.stem.rfind(U'.');
  std::u32string ext;
  if (dot != std::u32string::npos) {
    ext.assign(result.stem, dot + 1);
    result.stem.erase(dot);
  }
  if (!differentExts) {
    const int group = FileTypeGroupOf(ext);
    if (group != 0) {
      result.cls = U"G";
      result.cls.push_back(static_cast<char32_t>(U'0' + group));
    } else {
      result.cls = U"E" + ext;
    }
  }
  if (similarNames) StripCopyMarks(result.stem);
  return result;
}

bool StemsSimilar(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return true;
  if (a.empty() || b.empty()) return false;
  const int longer = static_cast<int>(std::max(a.size(), b.size()));
  const int shorter = static_cast<int>(std::min(a.size(), b.size()));
  if (longer - shorter >= 10) return false;
  std::vector<int> row;
  return BoundedDistance(a, b, MaxStemDistance(longer), row) <= MaxStemDistance(longer);
}

void TNameIndex::SortUnique(std::vector<int>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

void TNameIndex::Build(const std::vector<std::string_view>& names, const std::vector<bool>& present,
                       bool similarNames, bool differentExts) {
  keyOf_.assign(names.size(), -1);
  members_.clear();
  stemData_.clear();
  stemStart_.assign(1, 0);
  classOf_.clear();
  neighbours_.clear();
  neighboursKnown_.clear();
  segments_.clear();
  similar_ = similarNames;

  struct KeyHash {
    std::size_t operator()(const std::pair<int, std::u32string>& k) const {
      return std::hash<std::u32string>()(k.second) * 31 + static_cast<std::size_t>(k.first);
    }
  };
  std::unordered_map<std::u32string, int> classes;
  std::unordered_map<std::pair<int, std::u32string>, int, KeyHash> keys;
  keys.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i < present.size() && !present[i]) continue;
    NormalizedName nn = NormalizeName(names[i], similarNames, differentExts);
    const int cls =
        classes.try_emplace(std::move(nn.cls), static_cast<int>(classes.size())).first->second;
    auto [it, added] =
        keys.try_emplace({cls, std::move(nn.stem)}, static_cast<int>(members_.size()));
    if (added) {
      members_.emplace_back();
      stemData_ += it->first.second;
      stemStart_.push_back(static_cast<std::uint32_t>(stemData_.size()));
      classOf_.push_back(cls);
    }
    members_[it->second].push_back(static_cast<int>(i));
    keyOf_[i] = it->second;
  }
  if (!similarNames) return;
  neighbours_.assign(members_.size(), {});
  neighboursKnown_.assign(members_.size(), false);
  hits_.assign(members_.size(), 0);
  seen_.assign(members_.size(), 0);
  BuildSegments();
}

// Each stem is cut, for every distance k it can be asked about, into 2k+1 segments by its own
// length: k(L) for partners of length L at least its own, which is its own length and the
// longer lengths within reach. A segment's hash covers the class, the stem's length, k, the
// segment's number and its letters.
void TNameIndex::BuildSegments() {
  for (std::size_t key = 0; key < StemCount(); ++key) {
    const std::u32string_view stem = Stem(key);
    const int length = static_cast<int>(stem.size());
    if (length == 0) continue;
    int lastK = -1;
    for (int partner = length; partner <= length + 9; ++partner) {
      const int k = MaxStemDistance(partner);
      if (partner - length > k || k == lastK) continue;
      lastK = k;
      const int m = 2 * k + 1;
      for (int s = 0; s < m; ++s) {
        const int p = s * length / m;
        const int e = (s + 1) * length / m;
        segments_.push_back(
            {SegmentHash(classOf_[key], length, k, s,
                         stem.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(e - p))),
             static_cast<int>(key)});
      }
    }
  }
  std::sort(segments_.begin(), segments_.end(), [](const SegmentEntry& a, const SegmentEntry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.key < b.key;
  });
}

// The similar keys of x, for every partner length ly within 9 of its own: the partner's stem
// is cut into 2k+1 segments (k for the longer of the two lengths), and each segment is looked
// up with the letters of x at the shifts d it can have moved by (|d| edits before it and
// |len(x) - ly - d| after it). Of any k+j segments at least j are untouched, so the segments
// with the fewest hits are counted per candidate (more of them while their hits are few), and
// a candidate found in too few of them is dropped before its edit distance is computed.
const std::vector<int>& TNameIndex::Neighbours(int x) {
  static const std::vector<int> kNone;
  if (!similar_ || x < 0 || static_cast<std::size_t>(x) >= neighbours_.size()) return kNone;
  auto& result = neighbours_[x];
  if (neighboursKnown_[x]) return result;
  neighboursKnown_[x] = true;
  const std::u32string_view stem = Stem(static_cast<std::size_t>(x));
  const int lx = static_cast<int>(stem.size());
  if (lx == 0) return result;

  const auto lookup = [&](std::uint64_t hash) {
    return std::equal_range(
        segments_.begin(), segments_.end(), SegmentEntry{hash, 0},
        [](const SegmentEntry& a, const SegmentEntry& b) { return a.hash < b.hash; });
  };
  struct Range {
    std::vector<SegmentEntry>::const_iterator begin, end;
  };
  std::vector<std::vector<Range>> segmentHits;
  std::vector<std::pair<std::size_t, int>> order;
  std::vector<int> touched;
  std::vector<int> row;
  for (int ly = std::max(1, lx - 9); ly <= lx + 9; ++ly) {
    const int k = MaxStemDistance(std::max(lx, ly));
    const int delta = lx - ly;
    if (std::abs(delta) > k) continue;
    const int m = 2 * k + 1;
    segmentHits.assign(static_cast<std::size_t>(m), {});
    order.clear();
    for (int s = 0; s < m; ++s) {
      const int p = s * ly / m;
      const int len = (s + 1) * ly / m - p;
      std::size_t count = 0;
      for (int d = -k; d <= k; ++d) {
        const int q = p + d;
        if (std::abs(d) + std::abs(delta - d) > k || q < 0 || q > lx - len) continue;
        auto [b, e] = lookup(
            SegmentHash(classOf_[x], ly, k, s,
                        stem.substr(static_cast<std::size_t>(q), static_cast<std::size_t>(len))));
        if (b == e) continue;
        segmentHits[s].push_back({b, e});
        count += static_cast<std::size_t>(e - b);
      }
      order.emplace_back(count, s);
    }
    std::sort(order.begin(), order.end());
    int counted = std::min(m, k + 1);
    std::size_t sum = 0;
    for (int c = 0; c < counted; ++c)
      sum += order[c].first;
    while (counted < m && order[counted].first <= 2 * sum + 64)
      sum += order[counted++].first;
    const int needed = counted - k;
    touched.clear();
    for (int c = 0; c < counted; ++c) {
      ++pass_; // a candidate counts once per segment, whatever the shift
      for (const Range& r : segmentHits[order[c].second]) {
        for (auto it = r.begin; it != r.end; ++it) {
          const int y = it->key;
          if (seen_[y] == pass_) continue;
          seen_[y] = pass_;
          if (hits_[y]++ == 0) touched.push_back(y);
        }
      }
    }
    for (int y : touched) {
      const int found = hits_[y];
      hits_[y] = 0;
      if (found < needed || y == x || classOf_[y] != classOf_[x]) continue;
      const std::u32string_view other = Stem(static_cast<std::size_t>(y));
      if (static_cast<int>(other.size()) != ly) continue; // a hash collision
      if (BoundedDistance(stem, other, k, row) > k) continue;
      result.push_back(y);
    }
  }
  return result;
}

} // namespace vellamor
