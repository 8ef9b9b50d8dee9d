// Name keys follow NamesMatch step by step (decoding, locale upper-casing, extension split,
// file-type groups, copy marks, distance rule), so that equal keys and similarity edges say
// exactly what NamesMatch says; the passes still call NamesMatch on every pair they accept.

#include "search/nameindex.h"

#include "compare/namecompare.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <unordered_map>
#include <wctype.h>

namespace vellamor {

namespace {

constexpr char32_t kRawByteBase = 0xDC00;

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// UTF-8 to code points; a byte that starts no valid sequence becomes U+DC00 + byte.
void DecodeUtf8(std::string_view text, std::u32string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    bool valid = len > 0 && i + len <= n && s[i + 1] >= lo && s[i + 1] <= hi;
    for (std::size_t k = 2; valid && k < len; ++k)
      valid = IsContinuation(s[i + k]);
    if (!valid) {
      out.push_back(kRawByteBase + b);
      ++i;
      continue;
    }
    for (std::size_t k = 1; k < len; ++k)
      c = (c << 6) | (s[i + k] & 0x3F);
    out.push_back(c);
    i += len;
  }
}

locale_t CaseLocale() {
  static const locale_t locale = [] {
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user != nullptr && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) return user;
    if (user != nullptr) freelocale(user);
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

char32_t AsciiUpper(char32_t c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

char32_t LocaleUpper(char32_t c, locale_t locale) {
  if (c < 0x80 || locale == nullptr) return AsciiUpper(c);
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

void LoadUpperName(std::string_view name, std::u32string& out) {
  out.clear();
  DecodeUtf8(name, out);
  const std::size_t dot = out.rfind(U'.');
  const locale_t locale = CaseLocale();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool inExtension = dot != std::u32string::npos && i > dot;
    out[i] = inExtension && out[i] < 0x80 ? AsciiUpper(out[i]) : LocaleUpper(out[i], locale);
  }
}

int GroupOf(std::u32string_view ext) {
  char key[16];
  if (ext.size() >= sizeof key) return 0;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (ext[i] >= 0x80) return 0;
    key[i] = static_cast<char>(ext[i]);
  }
  return FileTypeGroup(std::string_view(key, ext.size()));
}

bool IsTrimmed(char32_t c) {
  return c <= U' ';
}

void Trim(std::u32string& s) {
  std::size_t end = s.size();
  while (end > 0 && IsTrimmed(s[end - 1]))
    --end;
  s.erase(end);
  std::size_t begin = 0;
  while (begin < s.size() && IsTrimmed(s[begin]))
    ++begin;
  s.erase(0, begin);
}

bool TextAt(std::u32string_view s, std::size_t pos, std::u32string_view text) {
  return pos <= s.size() && s.size() - pos >= text.size() && s.substr(pos, text.size()) == text;
}

bool IsDigitIn(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

void StripMarks(std::u32string& name) {
  for (;;) {
    Trim(name);
    if (name.size() < 9) break;
    std::size_t p = 0;
    std::u32string_view separator;
    if (TextAt(name, 0, U"COPY ")) {
      p = 5;
      separator = U" OF ";
    } else if (TextAt(name, 0, U"KOPIE ")) {
      p = 6;
      separator = U" VON ";
    } else {
      break;
    }
    if (name.size() >= p + 3 && name[p] == U'(' && IsDigitIn(name[p + 1], U'1', U'9') &&
        name[p + 2] == U')') {
      p += 4;
    }
    if (!TextAt(name, p - 1, separator)) break;
    name.erase(0, p + separator.size() - 1);
  }
  while (name.size() >= 4 && name[name.size() - 3] == U'(' &&
         IsDigitIn(name[name.size() - 2], U'1', U'3') && name.back() == U')') {
    name.erase(name.size() - 3);
    Trim(name);
  }
}

// Levenshtein distance, or any value above limit once the distance surely exceeds it.
int BoundedDistance(std::u32string_view a, std::u32string_view b, int limit,
                    std::vector<int>& row) {
  if (a.size() > b.size()) std::swap(a, b);
  const int la = static_cast<int>(a.size());
  const int lb = static_cast<int>(b.size());
  if (lb - la > limit) return limit + 1;
  row.resize(static_cast<std::size_t>(lb) + 1);
  for (int j = 0; j <= lb; ++j)
    row[j] = j;
  for (int i = 1; i <= la; ++i) {
    int diagonal = row[0];
    row[0] = i;
    int best = row[0];
    for (int j = 1; j <= lb; ++j) {
      const int above = row[j];
      const int substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1; // every path already costs more
  }
  return row[lb];
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 31);
}

// The key of one segment in the index: class, stem length, segment number and its letters.
std::uint64_t SegmentHash(int cls, int length, int segment, std::u32string_view letters) {
  std::uint64_t h = Mix(Mix(Mix(0x51ED270B27A1F3ULL, static_cast<std::uint64_t>(cls)),
                            static_cast<std::uint64_t>(length)),
                        static_cast<std::uint64_t>(segment));
  for (char32_t c : letters)
    h = Mix(h, c);
  return h;
}

struct SegmentEntry {
  std::uint64_t hash;
  int key;
};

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
    const int group = GroupOf(ext);
    if (group != 0) {
      result.cls = U"G";
      result.cls.push_back(static_cast<char32_t>(U'0' + group));
    } else {
      result.cls = U"E" + ext;
    }
  }
  if (similarNames) StripMarks(result.stem);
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

std::size_t TNameIndex::EdgeCount() const {
  std::size_t n = 0;
  for (const auto& list : neighbours_)
    n += list.size();
  return n / 2;
}

void TNameIndex::Build(const std::vector<std::string_view>& names, const std::vector<bool>& present,
                       bool similarNames, bool differentExts) {
  keyOf_.assign(names.size(), -1);
  members_.clear();
  stems_.clear();
  classOf_.clear();
  neighbours_.clear();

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
      stems_.push_back(it->first.second);
      classOf_.push_back(cls);
    }
    members_[it->second].push_back(static_cast<int>(i));
    keyOf_[i] = it->second;
  }
  neighbours_.assign(members_.size(), {});
  if (similarNames) BuildEdges();
}

// Similarity edges between keys of one class. Every key's stem is cut by the layout of its own
// length (2k+1 segments for the distance k allowed at that length) and its segments go into a
// sorted table. A key x then looks for partners y at least as long as itself: for each length L
// it may pair with, each segment of the L-layout is looked up with the letters of x at the
// shifts it can have moved by; the k+1 segments with the fewest hits are enough (pigeonhole),
// and their hits are verified with the edit distance.
void TNameIndex::BuildEdges() {
  std::vector<SegmentEntry> table;
  for (std::size_t key = 0; key < stems_.size(); ++key) {
    const auto& stem = stems_[key];
    const int length = static_cast<int>(stem.size());
    if (length == 0) continue;
    const int k = MaxStemDistance(length);
    const int m = 2 * k + 1;
    for (int s = 0; s < m; ++s) {
      const int p = s * length / m;
      const int e = (s + 1) * length / m;
      table.push_back(
          {SegmentHash(classOf_[key], length, s,
                       std::u32string_view(stem).substr(p, static_cast<std::size_t>(e - p))),
           static_cast<int>(key)});
    }
  }
  std::sort(table.begin(), table.end(), [](const SegmentEntry& a, const SegmentEntry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.key < b.key;
  });
  const auto lookup = [&](std::uint64_t hash) {
    return std::equal_range(
        table.begin(), table.end(), SegmentEntry{hash, 0},
        [](const SegmentEntry& a, const SegmentEntry& b) { return a.hash < b.hash; });
  };

  struct Range {
    std::vector<SegmentEntry>::const_iterator begin, end;
  };
  std::vector<std::vector<Range>> segmentHits;
  std::vector<std::pair<std::size_t, int>> order;
  std::vector<int> found;
  std::vector<int> row;
  for (std::size_t x = 0; x < stems_.size(); ++x) {
    const std::u32string_view stem = stems_[x];
    const int la = static_cast<int>(stem.size());
    if (la == 0) continue;
    for (int length = la; length <= la + 9; ++length) {
      const int k = MaxStemDistance(length);
      if (length - la > k) continue;
      const int m = 2 * k + 1;
      segmentHits.assign(static_cast<std::size_t>(m), {});
      order.clear();
      for (int s = 0; s < m; ++s) {
        const int p = s * length / m;
        const int len = (s + 1) * length / m - p;
        std::size_t hits = 0;
        for (int q = std::max(0, p - k); q <= std::min(la - len, p + k); ++q) {
          auto [b, e] = lookup(
              SegmentHash(classOf_[x], length, s,
                          stem.substr(static_cast<std::size_t>(q), static_cast<std::size_t>(len))));
          if (b == e) continue;
          segmentHits[s].push_back({b, e});
          hits += static_cast<std::size_t>(e - b);
        }
        order.emplace_back(hits, s);
      }
      std::sort(order.begin(), order.end());
      found.clear();
      for (int c = 0; c <= k; ++c) {
        for (const Range& r : segmentHits[order[c].second]) {
          for (auto it = r.begin; it != r.end; ++it)
            found.push_back(it->key);
        }
      }
      SortUnique(found);
      for (int y : found) {
        if (static_cast<std::size_t>(y) == x || classOf_[y] != classOf_[x]) continue;
        const std::u32string_view other = stems_[y];
        if (static_cast<int>(other.size()) != length) continue;        // a hash collision
        if (length == la && static_cast<std::size_t>(y) < x) continue; // found from y's side
        if (BoundedDistance(stem, other, k, row) > k) continue;
        neighbours_[x].push_back(y);
        neighbours_[y].push_back(static_cast<int>(x));
      }
    }
  }
}

} // namespace vellamor
