// BinDatabaseUnit: TBinDatabase keeps byte strings under integer ids in two files, an index of
// 20-byte entries (held whole in memory, written back at Close) and a data file of the strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vellamor {

// One index entry; in the index file 20 bytes little-endian: Id (4), Kind (2), reserved 0 (2),
// Tag (4), Offset (4), Size (4). Id 0 marks a free entry whose space may be reused.
struct StoreEntry {
  std::int32_t id = 0;
  std::uint16_t kind = 0;
  std::uint32_t tag = 0;
  std::int32_t offset = 0;
  std::int32_t size = 0;
};

inline constexpr std::size_t kStoreEntrySize = 20;

// An entry's bytes without copying them: a pointer into a read-only map of the data file
// (copy stays empty), or, where the file cannot be mapped, the bytes read into copy. Valid
// until the next change to the store.
struct EntryView {
  const std::uint8_t* data = nullptr;
  std::int32_t size = 0;
  std::string copy;
};

class TBinDatabase {
public:
  TBinDatabase() = default;
  ~TBinDatabase();
  TBinDatabase(const TBinDatabase&) = delete;
  TBinDatabase& operator=(const TBinDatabase&) = delete;

  // Opens or creates baseName + ".hbi" and baseName + ".hbd" (and missing folders); true when
  // both are open. Joins neighbouring free entries of the index read.
  bool Open(const std::string& baseName);
  // Like Open, but both files must be made new: fails when either exists already.
  bool OpenNew(const std::string& baseName);
  // Flushes, closes both files, forgets all contents.
  void Close();
  // Close, then deletes both files; errors are ignored.
  void CloseAndDelete();
  // Takes an exclusive advisory lock (flock) on the data file, held until the file is closed
  // or the process ends: it tells other processes that the files are in use. false when the
  // store is closed or the lock is held elsewhere.
  bool LockDataFile();
  // Lets go of the files without writing or deleting anything (a forked copy of the process
  // that must not touch the files of its parent).
  void Abandon();
  // Writes the index to the index file if it has changes; false on an I/O error.
  bool Flush();

  // Stores bytes under id: id <= 0 (or unknown) makes a new entry, whose id is handed back
  // through id. Empty bytes delete the entry. false when closed, on a full store or an
  // I/O error.
  bool PutString(std::int32_t& id, std::uint16_t kind, std::uint32_t tag, const std::string& bytes);
  bool PutBuffer(std::int32_t& id, std::uint16_t kind, std::uint32_t tag, const void* data,
                 std::int64_t length);
  // The bytes under id; false and an empty text when closed, unknown or unreadable.
  bool GetString(std::int32_t id, std::string& bytes);
  // The bytes under id as a view into the data file; false when GetString would fail.
  bool ViewEntry(std::int32_t id, EntryView& view);
  // Frees the entry of id; true for id <= 0, false when closed or unknown.
  bool DeleteEntry(std::int32_t id);

  // Internal steps, open to tests.
  // Position in the index of the first entry with this id; -1 when none (or id <= 0).
  std::ptrdiff_t FindEntry(std::int32_t id) const;
  bool AllocateEntry(StoreEntry& entry);
  bool AppendEntry(StoreEntry& entry);
  bool PutEntry(StoreEntry& entry, const void* data);
  void MergeFreeEntries();

  bool IsOpen() const { return open_; }
  const std::string& BaseName() const { return baseName_; }
  const std::vector<StoreEntry>& Entries() const { return index_; }
  std::int32_t LastId() const { return lastId_; }
  bool IndexDirty() const { return indexDirty_; }
  static constexpr const char* kIndexExtension = ".hbi";
  static constexpr const char* kDataExtension = ".hbd";

private:
  bool OpenFiles(const std::string& baseName, bool mustCreate);
  // Places the entry (already holding its final id) and returns its index position, or -1.
  std::ptrdiff_t Allocate(StoreEntry& entry);
  std::ptrdiff_t Append(StoreEntry& entry);
  bool EnsureDataMap();
  bool EntryInDataFile(const StoreEntry& entry);
  void ForgetPositions() { positionsValid_ = false; }

  std::string baseName_;
  int indexFd_ = -1;
  int dataFd_ = -1;
  std::vector<StoreEntry> index_;
  bool open_ = false;
  bool indexDirty_ = false;
  std::int32_t lastId_ = 0;

  // Length of the data file as last seen; refreshed when an entry seems to lie beyond it.
  std::int64_t dataLength_ = 0;
  // Read-only shared map over the data file's whole possible range (see EnsureDataMap).
  const std::uint8_t* dataMap_ = nullptr;
  std::size_t dataMapLength_ = 0;
  bool dataMapFailed_ = false;

  // Lookup aid for FindEntry: id -> position of its first entry, rebuilt when stale.
  mutable std::unordered_map<std::int32_t, std::size_t> positions_;
  mutable bool positionsValid_ = false;
};

// Local date-time now: days since 30 December 1899 with the time of day as the fraction.
double CurrentLocalDateTime();
// The temporary folder, "Vellamor " and the base-32 text of the date-time's IEEE-754 bits.
std::string StoreBaseNameAt(double dateTime);
std::string StoreBaseName();

} // namespace vellamor
