// The name order of lists: the user's collation of the case-folded names, ties by the bytes.
//
// A name is case-folded (a byte that is not UTF-8 becomes U+FFFD) and compared by the locale's
// collation, as strcoll compares it: punctuation, accents and the like weigh as the locale says
// ("a'd" after "aa" in English, "ä" beside "a" in German). Names the collation holds equal are
// ordered by their bytes, so only equal names compare equal.
//
// For the large list the collation key (strxfrm) of each name is made once. Only its first level
// is kept, the part before the first separator byte 1, which decides nearly every pair and is
// much shorter than the whole key; names whose first levels are equal are compared in full. The
// list sorts by a three-way radix quicksort over eight key bytes at a time, which reads each
// shared prefix only once.
#include "search/filesearch.h"

#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "util/runcontrol.h"
#include "util/utf8.h"

namespace vellamor {

namespace {

constexpr char32_t kReplacementChar = 0xFFFD;
constexpr unsigned char kLevelSeparator = 1;

// The collation locale, kept while its name stays the same.
struct Collation {
  std::string name;
  locale_t locale = static_cast<locale_t>(0);
  bool built = false;
};

// A locale whose texts are UTF-8; one of another character set cannot collate UTF-8 names, so
// code-point order stands in for it.
locale_t NewUtf8Collation(const std::string& name) {
  locale_t loc = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0) && std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0)
    return loc;
  if (loc != static_cast<locale_t>(0)) freelocale(loc);
  loc = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0))
    loc = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

const Collation& CurrentCollation() {
  static Collation collation;
  const std::string& chosen = FileSearch().CollationLocale;
  std::string name = chosen.empty() ? std::string(EnvLocale("LC_COLLATE")) : chosen;
  if (!collation.built || collation.name != name) {
    if (collation.locale != static_cast<locale_t>(0)) freelocale(collation.locale);
    collation.locale = NewUtf8Collation(name);
    collation.name = std::move(name);
    collation.built = true;
  }
  return collation;
}

// name case-folded into out, as valid UTF-8.
void FoldName(std::string_view name, std::string& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = DecodeUtf8(name, pos);
    const bool raw = c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF;
    AppendUtf8(out, raw ? kReplacementChar : LowerChar(UpperChar(c)));
  }
}

int ByteOrder(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return (c > 0) - (c < 0);
}

// The full comparison: the collation of the folded names, then their bytes.
int CollateWith(const Collation& collation, std::string_view a, std::string_view b) {
  thread_local std::string fa;
  thread_local std::string fb;
  FoldName(a, fa);
  FoldName(b, fb);
  const int c = strcoll_l(fa.c_str(), fb.c_str(), collation.locale);
  if (c != 0) return (c > 0) - (c < 0);
  return ByteOrder(a, b);
}

// The first level of the folded name's collation key, appended to keys (never a byte 0 or 1).
void AppendFirstLevel(const Collation& collation, std::string_view name,
                      std::vector<unsigned char>& keys) {
  thread_local std::string folded;
  thread_local std::vector<char> key(256);
  FoldName(name, folded);
  std::size_t n = strxfrm_l(key.data(), folded.c_str(), key.size(), collation.locale);
  if (n >= key.size()) {
    key.resize(n + 1);
    n = strxfrm_l(key.data(), folded.c_str(), key.size(), collation.locale);
  }
  const auto* begin = reinterpret_cast<const unsigned char*>(key.data());
  const auto* end = std::find(begin, begin + n, kLevelSeparator);
  keys.insert(keys.end(), begin, end);
}

// One name in the radix sort: where it came from, the key byte after the eight its key holds,
// and the key: those eight bytes, the first one highest, zero past the end of the first level.
struct SortItem {
  std::uint64_t key;
  std::uint32_t index;
  std::uint32_t next;
};

bool Stopped() {
  return CancelRequested() || ApplicationTerminating();
}

// Sorts the names that nameOf(index) gives for the indexes of the items.
template <class NameOf> class RadixSorter {
public:
  RadixSorter(const Collation& collation, NameOf nameOf) : c_(collation), nameOf_(nameOf) {}

  // Makes the first-level keys of n names and the items for them (each item its own index, so
  // a stopped preparation leaves the order as it was). False when stopped.
  bool Prepare(std::vector<SortItem>& items, std::size_t n) {
    items.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      items[i] = SortItem{0, static_cast<std::uint32_t>(i), 0};
    start_.resize(n + 1);
    // A first level is about as long as its name (a little longer for letters beyond ASCII,
    // shorter where punctuation weighs nothing at that level): room for that and a half, so
    // the keys are rarely moved while they grow.
    std::size_t nameBytes = 0;
    for (std::size_t i = 0; i < n; ++i)
      nameBytes += nameOf_(static_cast<std::uint32_t>(i)).size();
    keys_.reserve(nameBytes + nameBytes / 2);
    for (std::size_t i = 0; i < n && !stopped_; ++i) {
      start_[i] = keys_.size();
      AppendFirstLevel(c_, nameOf_(static_cast<std::uint32_t>(i)), keys_);
      Pace(kKeyCost);
    }
    start_[n] = keys_.size();
    if (stopped_) return false;
    for (SortItem& item : items)
      Advance(item);
    return true;
  }

  void Sort(SortItem* a, std::size_t n) {
    // Three-way partition on the current key; the equal part moves on to the next eight bytes.
    // Recurse into the two smaller parts and loop on the largest, so the stack stays
    // logarithmic however long the shared prefixes are.
    while (n > kSmall && !stopped_) {
      Pace(n);
      std::uint64_t p = Median(a[0].key, a[n / 2].key, a[n - 1].key);
      std::size_t lt = 0;
      std::size_t i = 0;
      std::size_t gt = n;
      while (i < gt) {
        if (a[i].key < p)
          std::swap(a[lt++], a[i++]);
        else if (a[i].key > p)
          std::swap(a[i], a[--gt]);
        else
          ++i;
      }
      struct Part {
        SortItem* first;
        std::size_t size;
      };
      Part parts[3] = {{a, lt}, {a + lt, gt - lt}, {a + gt, n - gt}};
      if ((p & 0xFF) == 0) {
        // The first levels ended inside this key and are equal: the full comparison decides.
        std::sort(a + lt, a + gt, [this](const SortItem& x, const SortItem& y) {
          return CollateWith(c_, Name(x), Name(y)) < 0;
        });
        parts[1].size = 0;
      } else {
        for (std::size_t k = lt; k < gt; ++k)
          Advance(a[k]);
      }
      std::sort(std::begin(parts), std::end(parts),
                [](const Part& x, const Part& y) { return x.size < y.size; });
      Sort(parts[0].first, parts[0].size);
      Sort(parts[1].first, parts[1].size);
      a = parts[2].first;
      n = parts[2].size;
    }
    if (!stopped_) InsertionSort(a, n);
  }

private:
  static constexpr std::size_t kSmall = 12;
  // Items partitioned between two runs of the message queue (a few milliseconds of work); a
  // key costs about as much as partitioning this many items.
  static constexpr std::size_t kPaceItems = 1 << 18;
  static constexpr std::size_t kKeyCost = 32;

  // Lets the message queue run now and then; on cancel or program end the sort stops and the
  // items stay a complete, partly sorted order.
  void Pace(std::size_t items) {
    work_ += items;
    if (work_ < kPaceItems) return;
    work_ = 0;
    ProcessMessages();
    stopped_ = Stopped();
  }

  static std::uint64_t Median(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    return std::max(std::min(x, y), std::min(std::max(x, y), z));
  }

  std::string_view Name(const SortItem& item) const { return nameOf_(item.index); }

  void Advance(SortItem& item) const {
    const std::size_t begin = start_[item.index] + item.next;
    const std::size_t end = start_[item.index + 1];
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < 8; ++k)
      key = (key << 8) | (begin + k < end ? keys_[begin + k] : 0u);
    item.key = key;
    item.next += 8;
  }

  int Compare(const SortItem& x, const SortItem& y) const {
    if (x.key != y.key) return x.key < y.key ? -1 : 1;
    if ((x.key & 0xFF) != 0) {
      // Equal so far and not ended: the rest of the first levels.
      const auto rest = [this](const SortItem& item) {
        const std::size_t begin = std::min(start_[item.index] + item.next, start_[item.index + 1]);
        return std::basic_string_view<unsigned char>(keys_.data() + begin,
                                                     start_[item.index + 1] - begin);
      };
      const int c = rest(x).compare(rest(y));
      if (c != 0) return c < 0 ? -1 : 1;
    }
    return CollateWith(c_, Name(x), Name(y));
  }

  void InsertionSort(SortItem* a, std::size_t n) const {
    for (std::size_t i = 1; i < n; ++i) {
      SortItem item = a[i];
      std::size_t j = i;
      while (j > 0 && Compare(item, a[j - 1]) < 0) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = item;
    }
  }

  const Collation& c_;
  NameOf nameOf_;
  std::vector<unsigned char> keys_; // the first levels, one after another
  std::vector<std::size_t> start_;  // where each name's first level starts, then the end
  std::size_t work_ = 0;
  bool stopped_ = false;
};

// The order in which the n names of nameOf belong: entry k of the result is the index of the
// name that belongs at position k.
template <class NameOf> std::vector<SortItem> SortedOrder(std::size_t n, NameOf nameOf) {
  RadixSorter<NameOf> sorter(CurrentCollation(), nameOf);
  std::vector<SortItem> items;
  if (sorter.Prepare(items, n)) sorter.Sort(items.data(), n);
  return items;
}

// Moves the elements of a into the order of items, one cycle at a time (items[k].index is the
// element that belongs at k; a settled position is marked by pointing at itself).
template <class T> void ApplyOrder(T* a, std::vector<SortItem>& items) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].index == k) continue;
    T held = std::move(a[k]);
    std::size_t j = k;
    for (;;) {
      std::size_t from = items[j].index;
      items[j].index = static_cast<std::uint32_t>(j);
      if (from == k) {
        a[j] = std::move(held);
        break;
      }
      a[j] = std::move(a[from]);
      j = from;
    }
  }
}

} // namespace

int CollateNames(std::string_view a, std::string_view b) {
  return CollateWith(CurrentCollation(), a, b);
}

void SortNames(std::vector<std::string>& names) {
  if (names.size() < 2) return;
  std::vector<SortItem> order =
      SortedOrder(names.size(), [&names](std::uint32_t i) { return std::string_view(names[i]); });
  ApplyOrder(names.data(), order);
}

void TCandidateList::Sort() {
  if (count_ < 2) return;
  const Entry* entries = entries_;
  std::vector<SortItem> order =
      SortedOrder(count_, [entries](std::uint32_t i) { return entries[i].name(); });
  ApplyOrder(entries_, order);
}

} // namespace vellamor
