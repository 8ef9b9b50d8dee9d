// A cache across runs of what costs a decode or a read per file: the image fingerprint, the
// content sketch and the head checksum, kept in SQLite under the file's device and inode and
// valid only while its size, modification time and change time are those stored with them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cache/cachefolder.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vellamor {

// Which file a value belongs to: a value is used only while every field is unchanged.
struct CacheKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0; // modification time, nanoseconds since 1970
  std::int64_t ctimeNs = 0; // change time, nanoseconds since 1970
};

// The values kept per file.
enum class CacheItem { HeadChecksum = 0, Sketch = 1, Fingerprint = 2 };
inline constexpr int kCacheItems = 3;

inline constexpr std::int64_t kDefaultCacheLimit = std::int64_t{1} << 30; // 1 GiB
// How long a search waits for another program that holds the cache before it goes on without.
inline constexpr int kCacheBusyMs = 100;

struct CacheOptions {
  std::string folder; // absolute, ending in "/"
  // What made the values (program and decoder versions); a cache made by others is emptied.
  std::string contentVersion;
  std::int64_t limitBytes = kDefaultCacheLimit; // the file is kept at or below this size
  int busyMs = kCacheBusyMs;
};

// What happened in one session, for the tests and the command line.
struct CacheStats {
  std::int64_t hits = 0;
  std::int64_t misses = 0;
  std::int64_t badEntries = 0;    // entries whose length or check failed (not used, dropped)
  std::int64_t stored = 0;        // values written
  std::int64_t droppedWrites = 0; // values not written (busy, full disk, queue full)
  std::int64_t evicted = 0;       // entries removed to keep the size limit
  std::int64_t swept = 0;         // entries of files that vanished or changed, removed
};

class FileCache {
public:
  // The cache in options.folder, folder and file made when missing. Null when it cannot be
  // used now; problem then says why, or is empty when another program held it longer than
  // busyMs. A damaged, truncated or foreign file is set aside and a new one made; problem
  // then holds that line even when the cache opens.
  static std::unique_ptr<FileCache> Open(const CacheOptions& options, std::string& problem);
  // Empties the cache in options.folder (nothing is made when there is none). False with a
  // reason in problem.
  static bool Clear(const CacheOptions& options, std::string& problem);

  ~FileCache();
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // The value stored for the file, when its key matches in every field and the entry is whole
  // (its length and check value agree). A hit marks the entry used (path is noted for the
  // sweep). Safe on several threads at once; never waits longer than busyMs, and after one
  // failure answers no for the rest of the session.
  bool Get(const CacheKey& key, std::string_view path, CacheItem item, std::string& value);
  // Queues value for the file; the writer thread stores it in batches. A file whose stored key
  // differs loses its other values. Safe on several threads at once.
  void Put(const CacheKey& key, std::string_view path, CacheItem item, std::string value);
  // Writes what is queued, keeps the size limit, removes some entries of files that vanished,
  // and closes. problem gets a line when the file turned out damaged meanwhile (it is set aside
  // for the next session) or could not be read or written (a full disk); else it is emptied.
  void Close(std::string* problem = nullptr);

  CacheStats Stats() const;
  // The cache file's size in bytes (pages in use), and the number of files it holds.
  std::int64_t UsedBytes();
  std::int64_t EntryCount();

private:
  explicit FileCache(const CacheOptions& options) : options_(options) {}

  enum class Outcome { Ok, Busy, Damaged, Unusable };
  struct Op {
    enum Kind { Put, Touch, Drop } kind;
    CacheKey key;
    CacheItem item;
    std::string path;
    std::string value;
  };

  Outcome Connect(std::string& problem);
  Outcome Setup(std::string& problem);
  bool Prepare();
  void Disconnect();
  void StartWriter();
  void StopWriter();
  void WriterLoop();
  void WriteBatch(std::vector<Op>& ops);
  void KeepLimit();
  void Sweep();
  bool DeleteAll();
  void Queue(Op op);
  // Notes a failed SQLite call: a busy read and other failures switch reading or writing off
  // for the session (the first failure is said at Close); damage marks the file for setting
  // aside.
  void NoteFailure(int rc, bool writing);

  CacheOptions options_;
  CacheFolder folder_;
  struct stat fileStat_ {}; // the cache file as opened
  sqlite3* writeDb_ = nullptr;
  sqlite3* readDb_ = nullptr;
  std::int64_t clock_ = 0; // the session's use stamp
  std::int64_t pageSize_ = 4096;

  std::mutex readMutex_;
  sqlite3_stmt* select_[kCacheItems] = {};
  sqlite3_stmt* upsert_[kCacheItems] = {};
  sqlite3_stmt* touch_ = nullptr;
  sqlite3_stmt* drop_ = nullptr;

  std::mutex queueMutex_;
  std::condition_variable queueWake_;
  std::vector<Op> queue_;
  std::size_t queuedBytes_ = 0;
  bool closing_ = false;
  std::thread writer_;

  // Of the writer thread: the file systems of the files written or used this session, and
  // whether the last write found the file held by another program.
  std::vector<std::uint64_t> devices_;
  bool busy_ = false;
  std::mutex failureMutex_;
  std::string failure_;
  std::atomic<bool> readable_{true};
  std::atomic<bool> writable_{true};
  std::atomic<bool> damaged_{false};
  std::atomic<std::int64_t> hits_{0}, misses_{0}, badEntries_{0}, stored_{0}, droppedWrites_{0},
      evicted_{0}, swept_{0};
};

// The key of a file from its stat.
CacheKey CacheKeyOfStat(const struct stat& st);

// The check value kept with an entry: a 64-bit hash of the item, the key and the value.
std::uint64_t CacheEntryCheck(CacheItem item, const CacheKey& key, const void* data,
                              std::size_t size);

} // namespace vellamor
