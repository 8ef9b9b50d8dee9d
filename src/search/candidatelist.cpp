// The candidate records and the candidate list: records handed out from a shared pool, and the
// list of (name, record) entries whose names live in large blocks owned by the list.
#include "search/filesearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace vellamor {

namespace {

// Records are handed out from blocks of many: a search lists one per file, and a record of its
// own from the heap would cost an allocation and its header each. A disposed record goes on a
// free list (linked through its first bytes) for the next one. The pool is never destroyed, so
// a record disposed during program end still finds it.
struct RecordPool {
  static constexpr std::size_t kBlock = 1024;
  std::mutex mutex;
  std::vector<std::unique_ptr<TCandidateRec[]>> blocks;
  std::size_t usedInLast = kBlock;
  TCandidateRec* freeList = nullptr;
};

RecordPool& Records() {
  static RecordPool* pool = new RecordPool;
  return *pool;
}

} // namespace

TCandidateRec* NewCandidateRec() {
  RecordPool& pool = Records();
  TCandidateRec* rec = nullptr;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.freeList != nullptr) {
      rec = pool.freeList;
      std::memcpy(&pool.freeList, rec, sizeof pool.freeList);
    } else {
      if (pool.usedInLast == RecordPool::kBlock) {
        pool.blocks.emplace_back(new TCandidateRec[RecordPool::kBlock]);
        pool.usedInLast = 0;
      }
      rec = &pool.blocks.back()[pool.usedInLast++];
    }
  }
  *rec = TCandidateRec{};
  return rec;
}

void DisposeCandidateRec(TCandidateRec* record) {
  if (record == nullptr) return;
  static_assert(sizeof(TCandidateRec) >= sizeof(TCandidateRec*));
  RecordPool& pool = Records();
  std::lock_guard<std::mutex> lock(pool.mutex);
  std::memcpy(record, &pool.freeList, sizeof pool.freeList);
  pool.freeList = record;
}

namespace {

// Names are copied into blocks of this size (a longer name gets a block of its own).
constexpr std::size_t kNameBlock = 64 * 1024;

} // namespace

TCandidateList::~TCandidateList() {
  std::free(entries_);
}

void TCandidateList::Reallocate(std::size_t capacity) {
  if (capacity == 0) {
    std::free(entries_);
    entries_ = nullptr;
    capacity_ = 0;
    return;
  }
  void* grown = std::realloc(entries_, capacity * sizeof(Entry));
  if (grown == nullptr) throw std::bad_alloc();
  entries_ = static_cast<Entry*>(grown);
  capacity_ = capacity;
}

void TCandidateList::SetCapacity(int capacity) {
  if (capacity <= 0 || static_cast<std::size_t>(capacity) <= count_) return;
  Reallocate(static_cast<std::size_t>(capacity));
}

void TCandidateList::Trim() {
  if (capacity_ != count_) Reallocate(count_);
}

const char* TCandidateList::StoreName(std::string_view head, std::string_view tail) {
  const std::size_t length = head.size() + tail.size();
  if (length > blockRoom_) {
    std::size_t size = std::max(kNameBlock, length);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    blockFree_ = blocks_.back().get();
    blockRoom_ = size;
  }
  char* text = blockFree_;
  if (!head.empty()) std::memcpy(text, head.data(), head.size());
  if (!tail.empty()) std::memcpy(text + head.size(), tail.data(), tail.size());
  blockFree_ += length;
  blockRoom_ -= length;
  return text;
}

std::string_view TCandidateList::Name(int index) const {
  return Valid(index) ? entries_[index].name() : std::string_view();
}

TCandidateRec* TCandidateList::Record(int index) const {
  return Valid(index) ? entries_[index].record : nullptr;
}

void TCandidateList::SetRecord(int index, TCandidateRec* record) {
  if (Valid(index)) entries_[index].record = record;
}

TCandidateRec* TCandidateList::TakeRecord(int index) {
  if (!Valid(index)) return nullptr;
  return std::exchange(entries_[index].record, nullptr);
}

void TCandidateList::Add(std::string_view name, TCandidateRec* record) {
  Append(StoreName(name), name.size(), record);
}

void TCandidateList::Add(std::string_view folder, std::string_view name, TCandidateRec* record) {
  Append(StoreName(folder, name), folder.size() + name.size(), record);
}

void TCandidateList::Append(const char* text, std::size_t length, TCandidateRec* record) {
  if (count_ == capacity_) Reallocate(std::max<std::size_t>(16, capacity_ * 2));
  entries_[count_++] = Entry{text, static_cast<std::uint32_t>(length), record};
}

bool TCandidateList::Insert(int index, std::string_view name, TCandidateRec* record) {
  if (index < 0 || static_cast<std::size_t>(index) > count_) return false;
  if (count_ == capacity_) Reallocate(std::max<std::size_t>(16, capacity_ * 2));
  Entry entry{StoreName(name), static_cast<std::uint32_t>(name.size()), record};
  Entry* at = entries_ + index;
  if (static_cast<std::size_t>(index) < count_)
    std::memmove(at + 1, at, (count_ - static_cast<std::size_t>(index)) * sizeof(Entry));
  *at = entry;
  ++count_;
  return true;
}

void TCandidateList::Delete(int index) {
  if (!Valid(index)) return;
  Entry* at = entries_ + index;
  std::memmove(at, at + 1, (count_ - static_cast<std::size_t>(index) - 1) * sizeof(Entry));
  --count_;
}

void TCandidateList::Move(int from, int to) {
  if (!Valid(from) || !Valid(to) || from == to) return;
  if (from < to)
    std::rotate(entries_ + from, entries_ + from + 1, entries_ + to + 1);
  else
    std::rotate(entries_ + to, entries_ + from, entries_ + from + 1);
}

void TCandidateList::Exchange(int a, int b) {
  if (!Valid(a) || !Valid(b)) return;
  std::swap(entries_[a], entries_[b]);
}

void TCandidateList::Clear() {
  Reallocate(0);
  count_ = 0;
  blocks_.clear();
  blocks_.shrink_to_fit();
  blockFree_ = nullptr;
  blockRoom_ = 0;
}

int TCandidateList::IndexOfPath(std::string_view name) const {
  for (std::size_t i = 0; i < count_; ++i)
    if (PathsEqual(entries_[i].name(), name)) return static_cast<int>(i);
  return -1;
}

} // namespace vellamor
