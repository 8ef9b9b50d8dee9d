/*
 * Keeps (text, object) pairs in a vector and orders them with Compare, which folds case unless
 * case-sensitive is set, then collates by the user's locale with a byte-order tie break. A sorted
 * list puts new entries at the position Find's binary search gives, and ignores Insert and
 * SetString, which could break the order; an unsorted list appends. Every change runs between
 * Changing and Changed, whose callbacks are held back while a BeginUpdate is open. capacity_ is
 * kept beside the vector and raised by Grow when an insert finds the list full.
 */
#include "util/qstringlist.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "util/utf8.h"

namespace vellamor {

namespace {

// The user's collation (LC_ALL, LC_COLLATE, LANG), made once. In the C and POSIX locales
// (also C.UTF-8) collation is code-point order, which for UTF-8 is plain byte order.
struct Collation {
  locale_t locale = static_cast<locale_t>(0);
  bool byteOrder = true;
};

// The first non-empty variable wins, in LC_ALL, LC_COLLATE, LANG order; it is read once, so later
// changes to the environment are not seen. A name that newlocale rejects leaves byte order in
// force.
const Collation& UserCollation() {
  static const Collation collation = [] {
    Collation c;
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v != nullptr && *v != '\0') {
        name = v;
        break;
      }
    }
    if (name == nullptr) return c;
    std::string_view n(name);
    if (n == "POSIX" || n == "C" || n.starts_with("C.")) return c;
    c.locale = newlocale(LC_COLLATE_MASK, name, static_cast<locale_t>(0));
    c.byteOrder = c.locale == static_cast<locale_t>(0);
    return c;
  }();
  return collation;
}

// strcoll_l and compare may return any magnitude; callers get only -1, 0 or 1.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

// Locale order first; strings the locale calls equal are told apart by their bytes, so only
// identical (case-folded) strings compare equal.
int CollateCompare(const std::string& a, const std::string& b) {
  const Collation& coll = UserCollation();
  // strcoll_l stops at the first NUL, so a string holding one is compared by bytes only.
  if (!coll.byteOrder && a.find('\0') == std::string::npos && b.find('\0') == std::string::npos) {
    int c = strcoll_l(a.c_str(), b.c_str(), coll.locale);
    if (c != 0) return Sign(c);
  }
  return Sign(a.compare(b));
}

// All-ASCII text is lowered by hand, skipping the decode; any byte of 0x80 or more sends the whole
// string through Utf8Fold instead.
void FoldInto(std::string_view s, std::string& out) {
  out.clear();
  bool ascii = true;
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (!ascii) {
    out = Utf8Fold(s);
    return;
  }
  out.assign(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
}

} // namespace

void TQStringList::SetCapacity(int capacity) {
  // A capacity below the current count is ignored.
  if (capacity < Count()) return;
  capacity_ = capacity;
  items_.reserve(static_cast<std::size_t>(capacity));
}

void TQStringList::Grow() {
  // Steps of 4 up to 8, then 16 up to 64, then a quarter: 0 to 4, 8 to 12, 64 to 80, 80 to 100.
  int delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  SetCapacity(capacity_ + delta);
}

void TQStringList::Changing() {
  // Notifications fire only outside BeginUpdate/EndUpdate; inside, the outermost pair reports
  // once.
  if (updateCount_ == 0 && onChanging) onChanging();
}

void TQStringList::Changed() {
  if (updateCount_ == 0 && onChange) onChange();
}

void TQStringList::BeginUpdate() {
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TQStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate does nothing.
  if (updateCount_ == 0) return;
  --updateCount_;
  if (updateCount_ == 0) Changed();
}

void TQStringList::InsertItem(int index, std::string_view s, Object object) {
  Changing();
  // InsertItem does no bounds check; its callers pass 0 .. Count() only.
  if (Count() == capacity_) Grow();
  items_.insert(items_.begin() + index, Item{std::string(s), object});
  Changed();
}

int TQStringList::Add(std::string_view s) {
  return AddObject(s, 0);
}

int TQStringList::AddObject(std::string_view s, Object object) {
  int index = Count();
  // Find runs only on a sorted list and then supplies the insertion index; on an unsorted list
  // index stays Count(), an append.
  if (sorted_ && Find(s, index) && duplicates_ != Duplicates::Accept) return index;
  InsertItem(index, s, object);
  return index;
}

int TQStringList::AddShort(const unsigned char* shortString, Object object) {
  if (shortString == nullptr) return -1;
  // The first byte is the length, so at most 255 bytes follow it.
  std::string_view s(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
  return AddObject(s, object);
}

void TQStringList::Insert(int index, std::string_view s) {
  InsertObject(index, s, 0);
}

void TQStringList::InsertObject(int index, std::string_view s, Object object) {
  if (sorted_ || index < 0 || index > Count()) return;
  InsertItem(index, s, object);
}

void TQStringList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TQStringList::Exchange(int a, int b) {
  if (a < 0 || a >= Count() || b < 0 || b >= Count()) return;
  Changing();
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
  Changed();
}

void TQStringList::Clear() {
  // An already empty list with no capacity sends no notifications.
  if (items_.empty() && capacity_ == 0) return;
  Changing();
  items_.clear();
  items_.shrink_to_fit();
  capacity_ = 0;
  Changed();
}

std::string TQStringList::String(int index) const {
  if (index < 0 || index >= Count()) return {};
  return items_[static_cast<std::size_t>(index)].text;
}

TQStringList::Object TQStringList::ObjectAt(int index) const {
  if (index < 0 || index >= Count()) return 0;
  return items_[static_cast<std::size_t>(index)].object;
}

void TQStringList::SetString(int index, std::string_view s) {
  if (sorted_ || index < 0 || index >= Count()) return;
  Changing();
  items_[static_cast<std::size_t>(index)].text.assign(s);
  Changed();
}

void TQStringList::SetObject(int index, Object object) {
  if (index < 0 || index >= Count()) return;
  Changing();
  items_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

int TQStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index = 0;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (Compare(items_[static_cast<std::size_t>(i)].text, s) == 0) return i;
  return -1;
}

bool TQStringList::Find(std::string_view s, int& index) const {
  // Leftmost position whose entry is not less than s.
  int lo = 0;
  int hi = Count();
  bool found = false;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int c = Compare(items_[static_cast<std::size_t>(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
      continue;
    }
    if (c == 0) found = true;
    hi = mid;
  }
  index = lo;
  return found;
}

void TQStringList::QuickSort(int lo, int hi) {
  // Hoare partitioning around the middle entry; recurse into the smaller half, loop on the
  // larger one, so the stack stays logarithmic.
  while (lo < hi) {
    int i = lo;
    int j = hi;
    // The pivot text is copied, because swaps below move entries and the middle slot may change.
    std::string pivot = items_[static_cast<std::size_t>(lo + (hi - lo) / 2)].text;
    while (i <= j) {
      while (Compare(items_[static_cast<std::size_t>(i)].text, pivot) < 0)
        ++i;
      while (Compare(items_[static_cast<std::size_t>(j)].text, pivot) > 0)
        --j;
      if (i <= j) {
        if (i != j)
          std::swap(items_[static_cast<std::size_t>(i)], items_[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    }
    // After partitioning, lo..j and i..hi remain; the shorter one recurses.
    if (j - lo < hi - i) {
      QuickSort(lo, j);
      lo = i;
    } else {
      QuickSort(i, hi);
      hi = j;
    }
  }
}

void TQStringList::Sort() {
  if (Count() < 2) return;
  Changing();
  QuickSort(0, Count() - 1);
  Changed();
}

// Turning sorting off keeps the current order; turning it on sorts first.
void TQStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted) Sort();
  sorted_ = sorted;
}

void TQStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  // A sorted list is kept in the order of its comparison.
  if (sorted_) Sort();
}

int TQStringList::Compare(std::string_view a, std::string_view b) const {
  // Per-thread buffers are reused across calls, so comparisons during a sort allocate little, and
  // threads never share them.
  thread_local std::string fa;
  thread_local std::string fb;
  if (caseSensitive_) {
    fa.assign(a);
    fb.assign(b);
  } else {
    FoldInto(a, fa);
    FoldInto(b, fb);
  }
  return CollateCompare(fa, fb);
}

} // namespace vellamor
