// The cache file: one SQLite database in WAL mode, so readers never wait for a writer and two
// programs share it; each waits at most busyMs for the other and then goes on without it.
// Lookups run on the calling threads through one reading connection; everything written goes
// through a queue to a writer thread with its own connection, which stores in batches, one
// transaction each. Every value is stored with a check value over the item, the file's key and
// the bytes, so a damaged entry is recognised by its length and check and never handed out.
// The file is kept below its size limit by dropping the entries used longest ago (each session
// has a use stamp), and every session looks at a few entries to drop those of files that
// vanished or changed.
#include "cache/filecache.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace vellamor {

namespace {

constexpr std::int64_t kApplicationId = 0x56454C4D; // "VELM" in the file's header
constexpr std::int64_t kSchemaVersion = 1;
constexpr std::size_t kCheckBytes = 8;
// The writer stores a batch when this much is queued, or after a short wait.
constexpr std::size_t kBatchOps = 512;
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;
constexpr auto kBatchWait = std::chrono::milliseconds(200);
// Values queued beyond this are dropped: the writer cannot keep up (a slow disk).
constexpr std::size_t kQueueLimitBytes = std::size_t{128} << 20;
// Entries removed per step and per pass when the file is above its limit, and entries looked
// at per session for vanished files.
constexpr int kEvictStep = 256;
constexpr int kEvictPerPass = 32768;
constexpr int kSweepRows = 256;

const char* const kColumn[kCacheItems] = {"head", "sketch", "fp"};

// Small values first: a look-up of a head checksum or a sketch never reads a fingerprint's
// overflow pages.
constexpr char kSchema[] = R"(
CREATE TABLE files(
  id INTEGER PRIMARY KEY,
  dev INTEGER NOT NULL, ino INTEGER NOT NULL,
  size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL,
  used INTEGER NOT NULL, path BLOB NOT NULL,
  head BLOB, sketch BLOB, fp BLOB,
  UNIQUE(dev, ino));
CREATE INDEX files_used ON files(used);
CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
)";

bool IsBusy(int rc) {
  rc &= 0xff;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}
bool IsDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

sqlite3_int64 AsInt(std::uint64_t v) {
  return static_cast<sqlite3_int64>(v);
}

int Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The first column of the first row of sql (0 / "" when there is none).
int QueryInt(sqlite3* db, const char* sql, std::int64_t& out, const char* text = nullptr) {
  out = 0;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  if (rc != SQLITE_OK) return rc;
  if (text != nullptr) sqlite3_bind_text(s, 1, text, -1, SQLITE_STATIC);
  rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) out = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}
int QueryText(sqlite3* db, const char* sql, std::string& out, const char* text = nullptr) {
  out.clear();
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  if (rc != SQLITE_OK) return rc;
  if (text != nullptr) sqlite3_bind_text(s, 1, text, -1, SQLITE_STATIC);
  rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (p != nullptr) out = p;
  }
  sqlite3_finalize(s);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int SetMeta(sqlite3* db, const char* key, const std::string& value) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(
      db, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2",
      -1, &s, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, value.c_str(), -1, SQLITE_STATIC);
  rc = sqlite3_step(s);
  sqlite3_finalize(s);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Pages in use (whole = false) or in the file (whole = true), in bytes.
std::int64_t PagesOf(sqlite3* db, std::int64_t pageSize, bool whole) {
  std::int64_t pages = 0;
  std::int64_t free = 0;
  if (QueryInt(db, "PRAGMA page_count", pages) != SQLITE_OK) return 0;
  if (!whole && QueryInt(db, "PRAGMA freelist_count", free) != SQLITE_OK) return 0;
  return (pages - free) * pageSize;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// What is wrong with the file, judged from its header and length before SQLite reads it: ""
// for an empty file or one that looks whole. A file shorter than its header says is cut off,
// unless a write-ahead log still holds pages for it.
std::string HeaderProblem(const CacheFolder& folder, int fd, const struct stat& st) {
  if (st.st_size == 0) return {};
  unsigned char h[100];
  const ssize_t n = ::pread(fd, h, sizeof h, 0);
  if (n < static_cast<ssize_t>(sizeof h)) return "cut off";
  if (std::memcmp(h, "SQLite format 3", 16) != 0) return "not a cache file";
  std::int64_t page = h[16] << 8 | h[17];
  if (page == 1) page = 65536;
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return "damaged header";
  if (st.st_size % page != 0) return "cut off";
  const std::int64_t pages = BigEndian32(h + 28);
  const bool sizeValid = BigEndian32(h + 24) == BigEndian32(h + 92);
  if (pages == 0 || !sizeValid || pages * page <= st.st_size) return {};
  struct stat wal {};
  const std::string walName = std::string(kCacheFileName) + "-wal";
  if (folder.StatFile(walName.c_str(), wal) && wal.st_size > 32) return {};
  return "cut off";
}

std::int64_t NanosecondsOf(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether the file an entry was made for is gone or changed: its path names another file or a
// changed one, or nothing while the file system it was on is still there (an unmounted disk
// keeps its entries).
bool FileGone(const CacheKey& key, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    const CacheKey now = CacheKeyOfStat(st);
    return now.device != key.device || now.inode != key.inode || now.size != key.size ||
           now.mtimeNs != key.mtimeNs || now.ctimeNs != key.ctimeNs;
  }
  if (errno != ENOENT && errno != ENOTDIR) return false;
  std::string folder = path;
  while (folder.size() > 1) {
    const std::size_t slash = folder.rfind('/', folder.size() - 2);
    if (slash == std::string::npos) return false;
    folder.resize(slash + 1);
    if (::lstat(folder.c_str(), &st) == 0)
      return static_cast<std::uint64_t>(st.st_dev) == key.device;
  }
  return false;
}

} // namespace

CacheKey CacheKeyOfStat(const struct stat& st) {
  CacheKey key;
  key.device = static_cast<std::uint64_t>(st.st_dev);
  key.inode = static_cast<std::uint64_t>(st.st_ino);
  key.size = static_cast<std::int64_t>(st.st_size);
  key.mtimeNs = NanosecondsOf(st.st_mtim);
  key.ctimeNs = NanosecondsOf(st.st_ctim);
  return key;
}

std::uint64_t CacheEntryCheck(CacheItem item, const CacheKey& key, const void* data,
                              std::size_t size) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = 0x6A09E667F3BCC909ULL ^ (static_cast<std::uint64_t>(item) + 1) * kMul;
  const auto mix = [&h](std::uint64_t v) {
    h = (h ^ v) * kMul;
    h ^= h >> 29;
  };
  mix(key.device);
  mix(key.inode);
  mix(static_cast<std::uint64_t>(key.size));
  mix(static_cast<std::uint64_t>(key.mtimeNs));
  mix(static_cast<std::uint64_t>(key.ctimeNs));
  mix(size);
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t n = size;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i)
      w = w << 8 | p[i];
    mix(w);
  }
  std::uint64_t tail = 0;
  for (std::size_t i = n; i > 0; --i)
    tail = tail << 8 | p[i - 1];
  mix(tail ^ 0xFF);
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  return h ^ (h >> 32);
}

std::unique_ptr<FileCache> FileCache::Open(const CacheOptions& options, std::string& problem) {
  problem.clear();
  std::unique_ptr<FileCache> cache(new FileCache(options));
  if (!cache->folder_.Open(options.folder, true, problem)) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string reason;
    const Outcome outcome = cache->Connect(reason);
    if (outcome == Outcome::Ok) {
      cache->StartWriter();
      return cache;
    }
    cache->Disconnect();
    if (outcome == Outcome::Busy) return nullptr;
    const std::string file = cache->folder_.RealPath() + kCacheFileName;
    if (outcome != Outcome::Damaged || attempt > 0) {
      problem = "cannot use the cache file " + file + ": " + reason;
      return nullptr;
    }
    if (!cache->folder_.SetAside(cache->fileStat_)) {
      problem = "cannot set the damaged cache file " + file + " aside: " + std::strerror(errno);
      return nullptr;
    }
    problem = "cache file " + file + " is damaged (" + reason + "), set aside as " +
              kCacheAsideName + "; a new one is made";
  }
  return nullptr;
}

// Opens the file (problem gets the reason why not): first its header is looked at, then SQLite
// opens it through the folder's handle.
FileCache::Outcome FileCache::Connect(std::string& problem) {
  const std::string file = folder_.RealPath() + kCacheFileName;
  FdHandle fd(folder_.OpenFile(kCacheFileName, true));
  if (!fd.Valid() || ::fstat(fd.Get(), &fileStat_) != 0) {
    problem = std::strerror(errno);
    return Outcome::Unusable;
  }
  problem = HeaderProblem(folder_, fd.Get(), fileStat_);
  if (!problem.empty()) return Outcome::Damaged;
  fd.Reset();
  if (!folder_.Route()) {
    problem = "SQLite does not let it be opened through its folder";
    return Outcome::Unusable;
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  for (sqlite3** db : {&writeDb_, &readDb_}) {
    const int rc = sqlite3_open_v2(file.c_str(), db, flags, nullptr);
    if (rc != SQLITE_OK) {
      problem = sqlite3_errstr(rc);
      return IsDamage(rc) ? Outcome::Damaged : Outcome::Unusable;
    }
    sqlite3_busy_timeout(*db, options_.busyMs);
  }
  const Outcome outcome = Setup(problem);
  if (outcome != Outcome::Ok) return outcome;
  if (!Prepare()) {
    problem = sqlite3_errmsg(writeDb_);
    return Outcome::Unusable;
  }
  return Outcome::Ok;
}

// Journal mode, schema and versions, and the session's use stamp, in one write transaction so
// that two programs starting at once do not both make the tables.
FileCache::Outcome FileCache::Setup(std::string& problem) {
  sqlite3* db = writeDb_;
  bool inTransaction = false;
  const auto fail = [&](int rc) {
    problem = sqlite3_errstr(rc);
    if (inTransaction) Exec(db, "ROLLBACK");
    if (IsBusy(rc)) return Outcome::Busy;
    return IsDamage(rc) ? Outcome::Damaged : Outcome::Unusable;
  };
  // A new file gets 16 KiB pages: a fingerprint then takes two or three of them instead of ten
  // (half the work of writing it); an existing file keeps its size.
  int rc = Exec(db, "PRAGMA page_size = 16384; PRAGMA auto_vacuum = INCREMENTAL");
  if (rc != SQLITE_OK) return fail(rc);
  std::string mode;
  rc = QueryText(db, "PRAGMA journal_mode = WAL", mode);
  if (rc != SQLITE_OK) return fail(rc);
  if (mode != "wal") {
    problem = "it cannot be shared here (journal mode " + mode + ")";
    return Outcome::Unusable;
  }
  rc = Exec(db, "PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = 67108864");
  if (rc != SQLITE_OK) return fail(rc);
  rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return fail(rc);
  inTransaction = true;
  std::int64_t applicationId = 0;
  std::int64_t schema = 0;
  std::int64_t tables = 0;
  if ((rc = QueryInt(db, "PRAGMA application_id", applicationId)) != SQLITE_OK ||
      (rc = QueryInt(db, "PRAGMA user_version", schema)) != SQLITE_OK ||
      (rc = QueryInt(db, "SELECT count(*) FROM sqlite_master", tables)) != SQLITE_OK) {
    return fail(rc);
  }
  if (tables > 0 && applicationId != kApplicationId) {
    Exec(db, "ROLLBACK");
    problem = "not a cache file of this program";
    return Outcome::Damaged;
  }
  if (tables == 0 || schema != kSchemaVersion) {
    const std::string make = "DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS meta;" +
                             std::string(kSchema) +
                             "PRAGMA application_id = " + std::to_string(kApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if ((rc = Exec(db, make.c_str())) != SQLITE_OK) return fail(rc);
  }
  std::string version;
  if ((rc = QueryText(db, "SELECT value FROM meta WHERE key = ?1", version, "content")) !=
      SQLITE_OK) {
    return fail(rc);
  }
  if (version != options_.contentVersion) {
    if ((rc = Exec(db, "DELETE FROM files")) != SQLITE_OK ||
        (rc = SetMeta(db, "content", options_.contentVersion)) != SQLITE_OK) {
      return fail(rc);
    }
  }
  if ((rc = QueryInt(db, "SELECT value FROM meta WHERE key = ?1", clock_, "clock")) != SQLITE_OK ||
      (rc = SetMeta(db, "clock", std::to_string(++clock_))) != SQLITE_OK ||
      (rc = Exec(db, "COMMIT")) != SQLITE_OK) {
    return fail(rc);
  }
  inTransaction = false;
  if ((rc = QueryInt(db, "PRAGMA page_size", pageSize_)) != SQLITE_OK) return fail(rc);
  return Outcome::Ok;
}

bool FileCache::Prepare() {
  for (int i = 0; i < kCacheItems; ++i) {
    const std::string column = kColumn[i];
    const std::string select =
        "SELECT size, mtime, ctime, " + column + " FROM files WHERE dev = ?1 AND ino = ?2";
    // A file whose key changed keeps none of its other values.
    std::string keepOthers;
    for (int k = 0; k < kCacheItems; ++k) {
      if (k == i) continue;
      keepOthers += std::string(kColumn[k]) +
                    " = CASE WHEN size = excluded.size AND mtime = excluded.mtime AND ctime = "
                    "excluded.ctime THEN " +
                    kColumn[k] + " END, ";
    }
    const std::string upsert =
        "INSERT INTO files(dev, ino, size, mtime, ctime, used, path, " + column +
        ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(dev, ino) DO UPDATE SET " +
        keepOthers + column + " = excluded." + column +
        ", size = excluded.size, mtime = excluded.mtime, ctime = excluded.ctime, used = "
        "excluded.used, path = excluded.path";
    if (sqlite3_prepare_v3(readDb_, select.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &select_[i],
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(writeDb_, upsert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &upsert_[i],
                           nullptr) != SQLITE_OK) {
      return false;
    }
  }
  return sqlite3_prepare_v3(writeDb_,
                            "UPDATE files SET used = ?3, path = ?4 WHERE dev = ?1 AND ino = ?2 "
                            "AND used < ?3",
                            -1, SQLITE_PREPARE_PERSISTENT, &touch_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(writeDb_, "DELETE FROM files WHERE dev = ?1 AND ino = ?2", -1,
                            SQLITE_PREPARE_PERSISTENT, &drop_, nullptr) == SQLITE_OK;
}

void FileCache::Disconnect() {
  for (sqlite3_stmt*& s : select_)
    sqlite3_finalize(std::exchange(s, nullptr));
  for (sqlite3_stmt*& s : upsert_)
    sqlite3_finalize(std::exchange(s, nullptr));
  sqlite3_finalize(std::exchange(touch_, nullptr));
  sqlite3_finalize(std::exchange(drop_, nullptr));
  sqlite3_close_v2(std::exchange(readDb_, nullptr));
  sqlite3_close_v2(std::exchange(writeDb_, nullptr));
}

FileCache::~FileCache() {
  Close();
}

void FileCache::Close(std::string* problem) {
  StopWriter();
  Disconnect();
  if (damaged_.exchange(false) && folder_.IsOpen()) {
    const bool aside = folder_.SetAside(fileStat_);
    if (problem != nullptr) {
      *problem = "cache file " + folder_.RealPath() + kCacheFileName + " is damaged" +
                 (aside ? std::string(", set aside as ") + kCacheAsideName
                        : std::string(", could not be set aside"));
    }
  } else if (problem != nullptr) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    *problem = std::exchange(failure_, {});
  }
  folder_.Unroute();
}

CacheStats FileCache::Stats() const {
  CacheStats s;
  s.hits = hits_.load();
  s.misses = misses_.load();
  s.badEntries = badEntries_.load();
  s.stored = stored_.load();
  s.droppedWrites = droppedWrites_.load();
  s.evicted = evicted_.load();
  s.swept = swept_.load();
  return s;
}

std::int64_t FileCache::UsedBytes() {
  std::lock_guard<std::mutex> lock(readMutex_);
  return readDb_ != nullptr ? PagesOf(readDb_, pageSize_, false) : 0;
}

std::int64_t FileCache::EntryCount() {
  std::lock_guard<std::mutex> lock(readMutex_);
  std::int64_t count = 0;
  if (readDb_ != nullptr) QueryInt(readDb_, "SELECT count(*) FROM files", count);
  return count;
}

void FileCache::NoteFailure(int rc, bool writing) {
  if (IsDamage(rc)) {
    damaged_ = true;
    readable_ = false;
    writable_ = false;
    return;
  }
  // Busy: a read gives up for the session (so it never waits again), a write loses its batch.
  if (writing) busy_ = IsBusy(rc);
  if (IsBusy(rc) && writing) return;
  (writing ? writable_ : readable_) = false;
  if (IsBusy(rc)) return;
  std::lock_guard<std::mutex> lock(failureMutex_);
  if (failure_.empty()) {
    failure_ =
        std::string(writing ? "cannot write the cache file " : "cannot read the cache file ") +
        folder_.RealPath() + kCacheFileName + ": " + sqlite3_errstr(rc) +
        "; the search went on without it";
  }
}

bool FileCache::Get(const CacheKey& key, std::string_view path, CacheItem item,
                    std::string& value) {
  value.clear();
  if (!readable_.load(std::memory_order_relaxed)) return false;
  bool hit = false;
  bool bad = false;
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    sqlite3_stmt* s = select_[static_cast<int>(item)];
    if (s == nullptr) return false;
    sqlite3_bind_int64(s, 1, AsInt(key.device));
    sqlite3_bind_int64(s, 2, AsInt(key.inode));
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW && sqlite3_column_int64(s, 0) == key.size &&
        sqlite3_column_int64(s, 1) == key.mtimeNs && sqlite3_column_int64(s, 2) == key.ctimeNs &&
        sqlite3_column_type(s, 3) != SQLITE_NULL) {
      const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(s, 3));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, 3));
      bad = data == nullptr || n <= kCheckBytes;
      if (!bad) {
        std::uint64_t stored = 0;
        for (std::size_t i = 0; i < kCheckBytes; ++i)
          stored |= static_cast<std::uint64_t>(data[n - kCheckBytes + i]) << (8 * i);
        bad = stored != CacheEntryCheck(item, key, data, n - kCheckBytes);
        if (!bad) value.assign(reinterpret_cast<const char*>(data), n - kCheckBytes);
      }
      hit = !bad;
    } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      NoteFailure(rc, false);
    }
    sqlite3_reset(s);
  }
  if (bad) {
    ++badEntries_;
    Queue({Op::Drop, key, item, {}, {}});
  }
  if (!hit) {
    ++misses_;
    return false;
  }
  ++hits_;
  Queue({Op::Touch, key, item, std::string(path), {}});
  return true;
}

void FileCache::Put(const CacheKey& key, std::string_view path, CacheItem item, std::string value) {
  if (value.empty() || !writable_.load(std::memory_order_relaxed)) {
    ++droppedWrites_;
    return;
  }
  Queue({Op::Put, key, item, std::string(path), std::move(value)});
}

void FileCache::Queue(Op op) {
  const std::size_t bytes = op.value.size() + op.path.size() + sizeof(Op);
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (closing_ || !writer_.joinable() || queuedBytes_ + bytes > kQueueLimitBytes) {
    if (op.kind == Op::Put) ++droppedWrites_;
    return;
  }
  queuedBytes_ += bytes;
  queue_.push_back(std::move(op));
  if (queue_.size() >= kBatchOps || queuedBytes_ >= kBatchBytes) queueWake_.notify_one();
}

void FileCache::StartWriter() {
  writer_ = std::thread([this] { WriterLoop(); });
}

void FileCache::StopWriter() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    closing_ = true;
  }
  queueWake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void FileCache::WriterLoop() {
  std::vector<Op> ops;
  for (bool last = false; !last;) {
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueWake_.wait_for(lock, kBatchWait, [this] {
        return closing_ || queue_.size() >= kBatchOps || queuedBytes_ >= kBatchBytes;
      });
      ops.swap(queue_);
      queuedBytes_ = 0;
      last = closing_;
    }
    if (!ops.empty()) WriteBatch(ops);
    ops.clear();
  }
  // Another program that holds the file now delays the end of a search by one wait at most.
  if (!busy_) KeepLimit();
  if (!busy_) Sweep();
}

void FileCache::WriteBatch(std::vector<Op>& ops) {
  std::int64_t puts = 0;
  for (const Op& op : ops)
    puts += op.kind == Op::Put ? 1 : 0;
  for (const Op& op : ops) {
    if (std::find(devices_.begin(), devices_.end(), op.key.device) == devices_.end())
      devices_.push_back(op.key.device);
  }
  if (!writable_.load()) {
    droppedWrites_ += puts;
    return;
  }
  int rc = Exec(writeDb_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    // Another program holds the file: this batch is left out, the next one tries again.
    NoteFailure(rc, true);
    droppedWrites_ += puts;
    return;
  }
  rc = SQLITE_DONE;
  for (Op& op : ops) {
    sqlite3_stmt* s = op.kind == Op::Put     ? upsert_[static_cast<int>(op.item)]
                      : op.kind == Op::Touch ? touch_
                                             : drop_;
    sqlite3_bind_int64(s, 1, AsInt(op.key.device));
    sqlite3_bind_int64(s, 2, AsInt(op.key.inode));
    if (op.kind == Op::Put) {
      const std::uint64_t check =
          CacheEntryCheck(op.item, op.key, op.value.data(), op.value.size());
      for (std::size_t i = 0; i < kCheckBytes; ++i)
        op.value.push_back(static_cast<char>(check >> (8 * i)));
      sqlite3_bind_int64(s, 3, op.key.size);
      sqlite3_bind_int64(s, 4, op.key.mtimeNs);
      sqlite3_bind_int64(s, 5, op.key.ctimeNs);
      sqlite3_bind_int64(s, 6, clock_);
      sqlite3_bind_blob(s, 7, op.path.data(), static_cast<int>(op.path.size()), SQLITE_STATIC);
      sqlite3_bind_blob(s, 8, op.value.data(), static_cast<int>(op.value.size()), SQLITE_STATIC);
    } else if (op.kind == Op::Touch) {
      sqlite3_bind_int64(s, 3, clock_);
      sqlite3_bind_blob(s, 4, op.path.data(), static_cast<int>(op.path.size()), SQLITE_STATIC);
    }
    rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) break;
  }
  if (rc == SQLITE_DONE) rc = Exec(writeDb_, "COMMIT");
  if (rc != SQLITE_OK) {
    Exec(writeDb_, "ROLLBACK");
    NoteFailure(rc, true);
    droppedWrites_ += puts;
    return;
  }
  busy_ = false;
  stored_ += puts;
  if (puts > 0) KeepLimit();
}

void FileCache::KeepLimit() {
  if (!writable_.load() || PagesOf(writeDb_, pageSize_, true) <= options_.limitBytes) return;
  // Down to seven eighths of the limit, so that the next few batches do not evict again.
  const std::int64_t target = options_.limitBytes - options_.limitBytes / 8;
  if (const int rc = Exec(writeDb_, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
    NoteFailure(rc, true);
    return;
  }
  int rc = SQLITE_OK;
  std::int64_t removed = 0;
  std::int64_t entries = 0;
  QueryInt(writeDb_, "SELECT count(*) FROM files", entries);
  for (std::int64_t used; removed < kEvictPerPass && entries > 0 &&
                          (used = PagesOf(writeDb_, pageSize_, false)) > target;) {
    // As many of the oldest entries as their average size says are too many, at least one.
    const std::int64_t step = std::clamp<std::int64_t>(
        (used - target) / std::max<std::int64_t>(1, used / entries) + 1, 1, kEvictStep);
    const std::string evict =
        "DELETE FROM files WHERE id IN (SELECT id FROM files ORDER BY used, id LIMIT " +
        std::to_string(step) + ")";
    if ((rc = Exec(writeDb_, evict.c_str())) != SQLITE_OK) break;
    const int n = sqlite3_changes(writeDb_);
    if (n == 0) break;
    removed += n;
    entries -= n;
  }
  if (rc == SQLITE_OK) rc = Exec(writeDb_, "PRAGMA incremental_vacuum");
  if (rc == SQLITE_OK) rc = Exec(writeDb_, "COMMIT");
  if (rc != SQLITE_OK) {
    Exec(writeDb_, "ROLLBACK");
    NoteFailure(rc, true);
    return;
  }
  evicted_ += removed;
}

void FileCache::Sweep() {
  if (!writable_.load()) return;
  std::int64_t cursor = 0;
  if (QueryInt(writeDb_, "SELECT value FROM meta WHERE key = ?1", cursor, "sweep") != SQLITE_OK)
    return;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(writeDb_,
                         "SELECT id, dev, ino, size, mtime, ctime, path FROM files WHERE id > ?1 "
                         "ORDER BY id LIMIT ?2",
                         -1, &s, nullptr) != SQLITE_OK) {
    return;
  }
  sqlite3_bind_int64(s, 1, cursor);
  sqlite3_bind_int(s, 2, kSweepRows);
  std::vector<std::int64_t> gone;
  int rows = 0;
  std::int64_t last = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    last = sqlite3_column_int64(s, 0);
    CacheKey key;
    key.device = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1));
    key.inode = static_cast<std::uint64_t>(sqlite3_column_int64(s, 2));
    key.size = sqlite3_column_int64(s, 3);
    key.mtimeNs = sqlite3_column_int64(s, 4);
    key.ctimeNs = sqlite3_column_int64(s, 5);
    // Only file systems this session has read are asked: one that went away (a network share
    // that hangs) must not hold up the end of a search.
    if (std::find(devices_.begin(), devices_.end(), key.device) == devices_.end()) continue;
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, 6));
    const std::string path(p != nullptr ? p : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(s, 6)));
    if (!path.empty() && path[0] == '/' && FileGone(key, path)) gone.push_back(last);
  }
  sqlite3_finalize(s);
  int rc = Exec(writeDb_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    NoteFailure(rc, true);
    return;
  }
  for (std::int64_t id : gone) {
    const std::string sql = "DELETE FROM files WHERE id = " + std::to_string(id);
    if ((rc = Exec(writeDb_, sql.c_str())) != SQLITE_OK) break;
  }
  if (rc == SQLITE_OK)
    rc = SetMeta(writeDb_, "sweep", std::to_string(rows < kSweepRows ? 0 : last));
  if (rc == SQLITE_OK) rc = Exec(writeDb_, "COMMIT");
  if (rc != SQLITE_OK) {
    Exec(writeDb_, "ROLLBACK");
    NoteFailure(rc, true);
    return;
  }
  swept_ += static_cast<std::int64_t>(gone.size());
}

bool FileCache::DeleteAll() {
  int rc = Exec(writeDb_, "BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = Exec(writeDb_, "DELETE FROM files");
  if (rc == SQLITE_OK) rc = Exec(writeDb_, "PRAGMA incremental_vacuum");
  if (rc == SQLITE_OK) rc = Exec(writeDb_, "COMMIT");
  if (rc != SQLITE_OK) {
    Exec(writeDb_, "ROLLBACK");
    NoteFailure(rc, true);
    return false;
  }
  Exec(writeDb_, "PRAGMA wal_checkpoint(TRUNCATE)");
  ::unlinkat(folder_.Fd(), kCacheAsideName, 0);
  return true;
}

bool FileCache::Clear(const CacheOptions& options, std::string& problem) {
  problem.clear();
  CacheFolder probe;
  struct stat st {};
  if (!probe.Open(options.folder, false, problem)) {
    if (errno != ENOENT) return false;
    problem.clear();
    return true;
  }
  if (!probe.StatFile(kCacheFileName, st)) {
    ::unlinkat(probe.Fd(), kCacheAsideName, 0);
    return true;
  }
  std::unique_ptr<FileCache> cache = Open(options, problem);
  if (!cache) {
    if (problem.empty()) problem = "the cache is in use by another program";
    return false;
  }
  cache->StopWriter();
  const bool cleared = cache->DeleteAll();
  if (!cleared) problem = std::string("cannot empty the cache: ") + sqlite3_errmsg(cache->writeDb_);
  cache->Close(cleared ? nullptr : &problem);
  if (cleared) problem.clear();
  return cleared;
}

} // namespace vellamor
