// TQStringList: an ordered list of (string, object) pairs that never fails. Reads outside the
// list give empty values, writes outside it do nothing; it stores the default text tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellamor {

class TQStringList {
public:
  // The object slot: a pointer or a small number, as the owner of the list decides.
  using Object = std::intptr_t;
  enum class Duplicates { Ignore, Accept, Error }; // Ignore and Error behave alike

  TQStringList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }
  void SetCapacity(int capacity);

  // Returns the index of the new entry; on a sorted list without accepted duplicates, the index
  // of an entry that is already present (and nothing is added).
  int Add(std::string_view s);
  int AddObject(std::string_view s, Object object);
  // Adds a length-prefixed short string (first byte = length) with its object.
  int AddShort(const unsigned char* shortString, Object object);
  // Ignored on a sorted list and for an index outside 0 .. Count().
  void Insert(int index, std::string_view s);
  void InsertObject(int index, std::string_view s, Object object);
  void Delete(int index);
  void Exchange(int a, int b);
  void Clear();

  std::string String(int index) const;           // "" outside the list
  Object ObjectAt(int index) const;              // 0 outside the list
  void SetString(int index, std::string_view s); // ignored on a sorted list or outside
  void SetObject(int index, Object object);      // ignored outside

  // Binary search on a sorted list, linear scan otherwise; -1 when absent.
  int IndexOf(std::string_view s) const;
  // Position of s in a sorted list (found) or where it would be inserted (not found).
  bool Find(std::string_view s, int& index) const;

  void Sort();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);
  Duplicates DuplicatesMode() const { return duplicates_; }
  void SetDuplicates(Duplicates mode) { duplicates_ = mode; }

  // Change notifications, before and after every change; suppressed during an update.
  std::function<void()> onChanging;
  std::function<void()> onChange;
  void BeginUpdate();
  void EndUpdate();

  // String comparison of the list: locale-aware, case-insensitive unless case-sensitive is set.
  int Compare(std::string_view a, std::string_view b) const;

private:
  struct Item {
    std::string text;
    Object object = 0;
  };
  void Grow();
  void Changing();
  void Changed();
  void InsertItem(int index, std::string_view s, Object object);
  void QuickSort(int lo, int hi);

  std::vector<Item> items_;
  int capacity_ = 0;
  int updateCount_ = 0;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  Duplicates duplicates_ = Duplicates::Ignore;
};

} // namespace vellamor
