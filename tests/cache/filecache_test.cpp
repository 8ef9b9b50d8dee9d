// The cache file on its own: values found only under the key they were stored with, damaged
// entries and files never used, files made private without following planted links, the size
// limit with the least recently used entries going first, vanished files swept, and two
// processes writing at once.
#include "cache/filecache.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "support/attacker.h"
#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// Keys differ only in inode and change time; device, size and modification time stay fixed, so
// each test varies just the field it needs.
CacheKey Key(std::uint64_t inode, std::int64_t ctime = 1000) {
  CacheKey key;
  key.device = 7;
  key.inode = inode;
  key.size = 4096;
  key.mtimeNs = 500;
  key.ctimeNs = ctime;
  return key;
}

// Deterministic bytes from a multiply-and-add generator: the same seed always rebuilds the same
// value, so a test can compare what comes back with what it stored, and each byte is taken from
// the generator's high bits, so values are binary and may hold zero bytes.
std::string Value(std::size_t size, unsigned seed) {
  std::string v(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : v) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return v;
}

// Runs sql on the cache file with a plain connection of its own (as another program would).
std::string Sql(const std::string& file, const std::string& sql) {
  // A connection of its own opens the file the way another process would, separate from the
  // cache's.
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    // Waits up to five seconds for a lock the cache holds before a statement fails.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(
        db, sql.c_str(),
        [](void* text, int columns, char** values, char**) {
          auto& o = *static_cast<std::string*>(text);
          for (int i = 0; i < columns; ++i)
            o += std::string(values[i] != nullptr ? values[i] : "NULL") +
                 (i + 1 < columns ? "|" : "\n");
          return 0;
        },
        &out, nullptr);
  }
  // Runs whether or not the open succeeded, since a failed open can still hand back a handle, and
  // closing a null handle does nothing.
  sqlite3_close(db);
  return out;
}

class FileCacheTest : public ::testing::Test {
protected:
  // Every test's cache lives under the temporary folder, with content version "test 1" unless a
  // test changes it.
  CacheOptions Options(std::int64_t limit = kDefaultCacheLimit) const {
    CacheOptions o;
    o.folder = dir.Path("cache/vellamor/");
    o.contentVersion = "test 1";
    o.limitBytes = limit;
    return o;
  }
  std::string File() const { return dir.Path("cache/vellamor/cache.sqlite"); }
  // Wraps FileCache::Open with checks that it succeeded and reported nothing.
  std::unique_ptr<FileCache> Open(const CacheOptions& o) {
    std::string problem;
    auto cache = FileCache::Open(o, problem);
    EXPECT_TRUE(cache) << problem;
    EXPECT_EQ(problem, "");
    return cache;
  }
  std::unique_ptr<FileCache> Open() { return Open(Options()); }
  // Looks up with the path "/x" while entries are stored under "/a" or "/b", so the tests also
  // show that only the key decides a match; an empty result is read as a miss.
  std::string Get(FileCache& cache, const CacheKey& key, CacheItem item) {
    std::string value;
    cache.Get(key, "/x", item, value);
    return value;
  }

  TempDir dir;
};

TEST_F(FileCacheTest, ValuesComeBackOnlyUnderTheKeyTheyWereStoredWith) {
  const std::string head = "\x01\x02\x03\x04";
  const std::string sketch = Value(700, 1);
  const std::string fingerprint = Value(30016, 2);
  {
    auto cache = Open();
    cache->Put(Key(1), "/a", CacheItem::HeadChecksum, head);
    cache->Put(Key(1), "/a", CacheItem::Sketch, sketch);
    cache->Put(Key(1), "/a", CacheItem::Fingerprint, fingerprint);
    // Stats are read after Close, once the session's writes are done.
    cache->Close();
    EXPECT_EQ(cache->Stats().stored, 3);
  }
  auto cache = Open();
  EXPECT_EQ(Get(*cache, Key(1), CacheItem::HeadChecksum), head);
  EXPECT_EQ(Get(*cache, Key(1), CacheItem::Sketch), sketch);
  EXPECT_EQ(Get(*cache, Key(1), CacheItem::Fingerprint), fingerprint);
  const struct {
    const char* field;
    std::function<void(CacheKey&)> change;
  } changes[] = {
      {"device", [](CacheKey& k) { ++k.device; }},
      {"inode", [](CacheKey& k) { ++k.inode; }},
      {"size", [](CacheKey& k) { ++k.size; }},
      {"modification time", [](CacheKey& k) { ++k.mtimeNs; }},
      {"change time", [](CacheKey& k) { ++k.ctimeNs; }},
  };
  // Changing any one of the five key fields must make all three items miss.
  for (const auto& c : changes) {
    CacheKey key = Key(1);
    c.change(key);
    for (CacheItem item : {CacheItem::HeadChecksum, CacheItem::Sketch, CacheItem::Fingerprint})
      EXPECT_EQ(Get(*cache, key, item), "") << c.field;
  }
  // Only the three lookups under the stored key count as hits; the fifteen with a changed key do
  // not.
  EXPECT_EQ(cache->Stats().hits, 3);
}

TEST_F(FileCacheTest, AChangedFileLosesItsOtherValuesAnUnchangedOneKeepsThem) {
  {
    auto cache = Open();
    cache->Put(Key(1), "/a", CacheItem::Sketch, "old sketch");
    cache->Put(Key(1), "/a", CacheItem::HeadChecksum, "head");
    cache->Put(Key(2), "/b", CacheItem::Sketch, "sketch b");
  }
  {
    auto cache = Open();
    // The same device and inode with a later change time stand for a file rewritten in place, and
    // storing under that key drops the sketch and head checksum kept for the old one.
    cache->Put(Key(1, 2000), "/a", CacheItem::Fingerprint, "new picture"); // rewritten file
    cache->Put(Key(2), "/b", CacheItem::Fingerprint, "picture b");         // same file
  }
  auto cache = Open();
  EXPECT_EQ(Get(*cache, Key(1, 2000), CacheItem::Fingerprint), "new picture");
  EXPECT_EQ(Get(*cache, Key(1, 2000), CacheItem::Sketch), "");
  EXPECT_EQ(Get(*cache, Key(1, 2000), CacheItem::HeadChecksum), "");
  // The old key no longer finds its sketch either.
  EXPECT_EQ(Get(*cache, Key(1), CacheItem::Sketch), "");
  // An unchanged key gains a fingerprint and keeps the sketch it had.
  EXPECT_EQ(Get(*cache, Key(2), CacheItem::Sketch), "sketch b");
  EXPECT_EQ(Get(*cache, Key(2), CacheItem::Fingerprint), "picture b");
}

TEST_F(FileCacheTest, DamagedEntriesAreNeverHandedOutAndAreDropped) {
  // Each damage edits the sketch of the row with inode 1 directly in the table: the byte at
  // position 11 replaced by a zero byte, the value cut to 7 bytes, emptied, turned into an
  // integer, or replaced by inode 2's sketch.
  const struct {
    const char* what;
    const char* sql;
  } damages[] = {
      {"a byte changed", "UPDATE files SET sketch = substr(sketch, 1, 10) || x'00' || "
                         "substr(sketch, 12) WHERE ino = 1"},
      {"cut short", "UPDATE files SET sketch = substr(sketch, 1, 7) WHERE ino = 1"},
      {"empty", "UPDATE files SET sketch = x'' WHERE ino = 1"},
      {"not a blob", "UPDATE files SET sketch = 12345 WHERE ino = 1"},
      {"another file's value", "UPDATE files SET sketch = (SELECT sketch FROM files WHERE ino = "
                               "2) WHERE ino = 1"},
  };
  // A fresh folder for each damage keeps the cases from sharing a file.
  for (const auto& d : damages) {
    TempDir fresh;
    CacheOptions o = Options();
    o.folder = fresh.Path("vellamor/");
    const std::string sketch1 = Value(500, 1);
    const std::string sketch2 = Value(500, 2);
    {
      auto cache = Open(o);
      cache->Put(Key(1), "/a", CacheItem::Sketch, sketch1);
      cache->Put(Key(2), "/b", CacheItem::Sketch, sketch2);
    }
    // Runs after the block above has ended the cache's session, so the edit does not wait on a
    // lock.
    Sql(o.folder + kCacheFileName, d.sql);
    {
      auto cache = Open(o);
      // The damaged entry is withheld while its neighbour is still handed out, so the damage costs
      // one entry, not the whole file.
      EXPECT_EQ(Get(*cache, Key(1), CacheItem::Sketch), "") << d.what;
      EXPECT_EQ(Get(*cache, Key(2), CacheItem::Sketch), sketch2) << d.what;
      cache->Close();
      EXPECT_EQ(cache->Stats().badEntries, 1) << d.what;
    }
    // The bad row has been deleted, leaving only inode 2.
    EXPECT_EQ(Sql(o.folder + kCacheFileName, "SELECT ino FROM files"), "2\n") << d.what;
  }
}

TEST_F(FileCacheTest, ADamagedCutOffOrForeignFileIsSetAsideAndANewOneMade) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
  } damages[] = {
      {"garbage",
       [](const std::string& f) { std::ofstream(f, std::ios::binary) << Value(20000, 9); }},
      {"cut off",
       [](const std::string& f) {
         // Truncated to half its size rounded down to whole 4096-byte pages, so a 200000-byte file
         // would be cut to 98304 bytes.
         const off_t size = static_cast<off_t>(ReadFileBytes(f).size());
         ASSERT_EQ(::truncate(f.c_str(), size / 2 / 4096 * 4096), 0);
       }},
      {"cut inside a page",
       [](const std::string& f) {
         ASSERT_EQ(::truncate(f.c_str(), static_cast<off_t>(ReadFileBytes(f).size()) - 100), 0);
       }},
      {"header only", [](const std::string& f) { ASSERT_EQ(::truncate(f.c_str(), 60), 0); }},
      {"another program's database",
       [](const std::string& f) {
         ::unlink(f.c_str());
         Sql(f, "CREATE TABLE notes(text); INSERT INTO notes VALUES('x')");
       }},
      {"pages overwritten",
       [](const std::string& f) {
         std::string bytes = ReadFileBytes(f);
         // Every byte after the first 4096 is overwritten with a repeating pattern, and the start
         // of the file stays as it was.
         for (std::size_t i = 4096; i < bytes.size(); ++i)
           bytes[i] = static_cast<char>(i * 7);
         std::ofstream(f, std::ios::binary) << bytes;
       }},
  };
  for (const auto& d : damages) {
    TempDir fresh;
    CacheOptions o = Options();
    o.folder = fresh.Path("vellamor/");
    const std::string file = o.folder + kCacheFileName;
    {
      auto cache = Open(o);
      // Forty 4000-byte sketches spread the entries over many pages, so each kind of damage
      // reaches stored data.
      for (std::uint64_t i = 1; i <= 40; ++i)
        cache->Put(Key(i), "/a", CacheItem::Sketch, Value(4000, static_cast<unsigned>(i)));
    }
    d.damage(file);
    std::string problem;
    std::string seen;
    std::int64_t misses = 0;
    {
      // Called directly rather than through the fixture's Open, because a reported problem is
      // expected here.
      auto cache = FileCache::Open(o, problem);
      ASSERT_TRUE(cache) << d.what << ": " << problem;
      for (std::uint64_t i = 1; i <= 40; ++i)
        seen += Get(*cache, Key(i), CacheItem::Sketch);
      cache->Put(Key(99), "/n", CacheItem::Sketch, "fresh");
      std::string later;
      // Close reports, into later, damage that Open could not see.
      cache->Close(&later);
      misses = cache->Stats().misses;
      // Damage found only while reading is set aside when the session ends.
      if (problem.empty()) problem = later;
    }
    // Whichever report it came in, it must say that the file was set aside.
    EXPECT_NE(problem.find("set aside"), std::string::npos) << d.what << ": " << problem;
    EXPECT_EQ(seen, "") << d.what;
    EXPECT_GT(misses, 0) << d.what;
    struct stat st {};
    // The damaged file stays beside the new one under the set-aside name.
    EXPECT_EQ(::stat((o.folder + kCacheAsideName).c_str(), &st), 0) << d.what;
    // A second open finds a usable file and reports nothing.
    auto cache = FileCache::Open(o, problem);
    ASSERT_TRUE(cache) << d.what << ": " << problem;
    EXPECT_EQ(problem, "") << d.what;
    // The fresh entry is checked only when the reopened cache holds any entries.
    if (cache->EntryCount() > 0) {
      EXPECT_EQ(Get(*cache, Key(99), CacheItem::Sketch), "fresh");
    }
  }
}

TEST_F(FileCacheTest, AnotherContentVersionEmptiesTheCache) {
  {
    auto cache = Open();
    cache->Put(Key(1), "/a", CacheItem::Sketch, "made by version 1");
  }
  CacheOptions o = Options();
  o.contentVersion = "test 2";
  auto cache = Open(o);
  // A cache made under "test 1" and opened as "test 2" starts with no entries.
  EXPECT_EQ(cache->EntryCount(), 0);
  EXPECT_EQ(Get(*cache, Key(1), CacheItem::Sketch), "");
}

TEST_F(FileCacheTest, AtItsLimitTheCacheDropsTheEntriesUsedLongestAgo) {
  // A 1 MiB limit (1048576 bytes): the first session stores 10 x 40000 = 400000 bytes and the
  // third adds 40 x 16000 = 640000, which together pass it.
  const std::int64_t limit = 1 << 20;
  const CacheOptions o = Options(limit);
  std::vector<std::uint64_t> order; // oldest use first
  {
    auto cache = Open(o); // first session: 1 .. 10
    for (std::uint64_t i = 1; i <= 10; ++i)
      cache->Put(Key(i), "/a", CacheItem::Fingerprint, Value(40000, static_cast<unsigned>(i)));
  }
  {
    // Reading 1 to 5 makes them more recently used than 6 to 10, which were only written.
    auto cache = Open(o); // second session uses 1 .. 5 again
    for (std::uint64_t i = 1; i <= 5; ++i)
      EXPECT_NE(Get(*cache, Key(i), CacheItem::Fingerprint), "");
  }
  // Builds the order of last use, oldest first: 6 to 10, then 1 to 5, then 100 to 139 as they are
  // written.
  for (std::uint64_t i = 6; i <= 10; ++i)
    order.push_back(i);
  for (std::uint64_t i = 1; i <= 5; ++i)
    order.push_back(i);
  std::int64_t evicted = 0;
  {
    auto cache = Open(o); // third session: 100 .. 139, past the limit
    for (std::uint64_t i = 100; i < 140; ++i) {
      cache->Put(Key(i), "/b", CacheItem::Fingerprint, Value(16000, static_cast<unsigned>(i)));
      order.push_back(i);
    }
    cache->Close();
    evicted = cache->Stats().evicted;
  }
  EXPECT_GT(evicted, 0);
  // After the session the file itself stays within the limit.
  EXPECT_LE(static_cast<std::int64_t>(ReadFileBytes(File()).size()), limit);
  auto cache = Open(o);
  std::vector<bool> kept;
  // kept records, in order of last use, whether each entry is still found.
  for (std::uint64_t i : order)
    kept.push_back(!Get(*cache, Key(i), CacheItem::Fingerprint).empty());
  // What is kept is the most recently used part of the order.
  const auto firstKept = std::find(kept.begin(), kept.end(), true);
  // At least one of the oldest entries is gone.
  EXPECT_NE(firstKept, kept.begin());
  EXPECT_TRUE(std::all_of(firstKept, kept.end(), [](bool k) { return k; }));
  // The number of missing entries at the front equals the evicted count, so nothing beyond the
  // oldest was dropped.
  EXPECT_EQ(static_cast<std::int64_t>(firstKept - kept.begin()), evicted);
}

TEST_F(FileCacheTest, EntriesOfVanishedAndChangedFilesAreSweptAway) {
  const auto keyOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Keys come from the files' real stat data, so the sweep can compare them with the files as
    // they stand later.
    return CacheKeyOfStat(st);
  };
  const std::string gone = dir.WriteFile("files/gone", "a");
  const std::string changed = dir.WriteFile("files/changed", "b");
  const std::string kept = dir.WriteFile("files/kept", "c");
  const std::string away = dir.WriteFile("files/sub/away", "d");
  // An entry whose file system is not there now (an unplugged disk) stays.
  CacheKey unplugged = keyOf(kept);
  // A device number one above a real one stands for a file system that is not mounted now.
  unplugged.device += 1;
  const std::string onDisk = dir.Path("mnt/disk/photo");
  {
    auto cache = Open();
    for (const std::string& path : {gone, changed, kept, away})
      cache->Put(keyOf(path), path, CacheItem::Sketch, "sketch of " + path);
    cache->Put(unplugged, onDisk, CacheItem::Sketch, "on the disk");
  }
  ::unlink(gone.c_str());
  // Rewritten with two bytes instead of one, so its size no longer matches the stored key.
  dir.WriteFile("files/changed", "bb");
  testing::RemoveTree(dir.Path("files/sub"));
  auto cache = Open();
  // Only the file systems a session reads are looked at.
  std::string value;
  EXPECT_TRUE(cache->Get(keyOf(kept), kept, CacheItem::Sketch, value));
  cache->Close();
  // Three entries go: the deleted file, the rewritten one and the one in the removed folder, while
  // the kept file and the entry on the absent device stay.
  EXPECT_EQ(cache->Stats().swept, 3);
  // Ordered by row id, the survivors are the kept file first and the unplugged disk's entry
  // second.
  EXPECT_EQ(Sql(File(), "SELECT path FROM files ORDER BY id"), kept + "\n" + onDisk + "\n");
}

TEST_F(FileCacheTest, FolderAndFilesArePrivateAndPlantedLinksAreNeverFollowed) {
  auto cache = Open();
  cache->Put(Key(1), "/a", CacheItem::Sketch, "s");
  cache->Close();
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path("cache/vellamor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder others may enter is closed to them.
  ASSERT_EQ(::chmod(dir.Path("cache/vellamor").c_str(), 0777), 0);
  // Opening again tightens a folder found open to everyone back to 0700.
  ASSERT_TRUE(Open());
  ASSERT_EQ(::stat(dir.Path("cache/vellamor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An 8-byte file whose content and size must come through every plant unchanged.
  const std::string victim = dir.WriteFile("victim", "precious");
  // Each plant puts a link where the cache expects its folder, its file, or one of SQLite's -wal
  // and -shm companion files, in a folder that is otherwise private.
  const struct {
    const char* what;
    std::string folder;
    std::string link; // a link planted in the folder (by name) to the victim
  } plants[] = {
      {"the folder is a link", dir.Path("linked/vellamor/"), ""},
      {"the cache file is a link", dir.Path("plant1/vellamor/"), kCacheFileName},
      {"the log file is a link", dir.Path("plant2/vellamor/"),
       std::string(kCacheFileName) + "-wal"},
      {"the shared memory file is a link", dir.Path("plant3/vellamor/"),
       std::string(kCacheFileName) + "-shm"},
  };
  ASSERT_EQ(::mkdir(dir.Path("linked").c_str(), 0700), 0);
  // linked/vellamor becomes a link to the folder elsewhere, made on the next line; a cache that
  // followed it would leave its file there, which the last check looks for.
  ASSERT_EQ(::symlink(dir.Path("elsewhere").c_str(), dir.Path("linked/vellamor").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.Path("elsewhere").c_str(), 0700), 0);
  for (const auto& p : plants) {
    if (!p.link.empty()) {
      // The folder path is turned back into one relative to the temporary folder for MakeDir.
      dir.MakeDir(p.folder.substr(dir.path().size()));
      // Made private, so that only the planted link can give a reason to refuse the folder.
      ASSERT_EQ(::chmod(p.folder.c_str(), 0700), 0);
      ASSERT_EQ(::symlink(victim.c_str(), (p.folder + p.link).c_str()), 0);
    }
    CacheOptions o = Options();
    o.folder = p.folder;
    std::string problem;
    auto planted = FileCache::Open(o, problem);
    // Either the cache cannot be used there, or SQLite removed the link (never its target) and
    // made its own file.
    if (planted) {
      // A 100000-byte value, so that a write through a followed link would change the victim's
      // size.
      planted->Put(Key(1), "/a", CacheItem::Sketch, Value(100000, 3));
      planted->Close();
    } else {
      EXPECT_NE(problem, "") << p.what;
    }
    EXPECT_EQ(ReadFileBytes(victim), "precious") << p.what;
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 8) << p.what;
    EXPECT_FALSE(testing::EntryExists(dir.Path("elsewhere/") + kCacheFileName)) << p.what;
  }
}

TEST_F(FileCacheTest, AFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  dir.MakeDir("cache/vellamor");
  // Handed to another user but otherwise ordinary; Open must refuse it rather than use or change
  // it.
  ASSERT_EQ(::chown(dir.Path("cache/vellamor").c_str(), testing::kNobody, testing::kNoGroup), 0);
  std::string problem;
  EXPECT_FALSE(FileCache::Open(Options(), problem));
  EXPECT_NE(problem.find("another user"), std::string::npos) << problem;
  // The refusal comes before any cache file is made.
  EXPECT_FALSE(testing::EntryExists(File()));
}

TEST_F(FileCacheTest, TwoProcessesWriteAtOnce) {
  {
    auto cache = Open(); // made before, so both children find one file
  }
  // Runs in a forked child and ends it with _exit, so the parent's test framework never runs on in
  // the child; status 200 means the open failed, and 201 that a write was dropped or not stored.
  const auto child = [this](std::uint64_t first) {
    CacheOptions o = Options();
    o.busyMs = 10000; // here the point is sharing, not giving up
    std::string problem;
    auto cache = FileCache::Open(o, problem);
    if (!cache) _exit(200);
    std::string value;
    // Each child writes 600 keys from its own range and reads the key 300 below the one just
    // written: the first 300 reads miss and the rest find its own earlier entries, with both
    // children working on one file at the same time.
    for (std::uint64_t i = first; i < first + 600; ++i) {
      cache->Put(Key(i), "/f", CacheItem::Sketch, Value(3000, static_cast<unsigned>(i)));
      cache->Get(Key(i - 300), "/f", CacheItem::Sketch, value);
    }
    cache->Close();
    const CacheStats s = cache->Stats();
    _exit(s.stored == 600 && s.droppedWrites == 0 ? 0 : 201);
  };
  std::vector<pid_t> children;
  // The ranges 1000 to 1599 and 5000 to 5599 do not overlap, so the file must end with exactly
  // 1200 rows.
  for (std::uint64_t first : {1000, 5000}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child never returns from this call, so only the parent records the pid.
    if (pid == 0) child(first);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // SQLite's own check confirms that the file is whole after both writers.
  EXPECT_EQ(Sql(File(), "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(Sql(File(), "SELECT count(*) FROM files"), "1200\n");
  auto cache = Open();
  // The first and last key of each child's range come back with their exact bytes.
  for (std::uint64_t i : {1000, 1599, 5000, 5599})
    EXPECT_EQ(Get(*cache, Key(i), CacheItem::Sketch), Value(3000, static_cast<unsigned>(i)));
}

TEST_F(FileCacheTest, ACacheHeldByAnotherProgramIsLeftAloneWithinItsWait) {
  {
    auto cache = Open();
    cache->Put(Key(1), "/a", CacheItem::Sketch, "s");
  }
  sqlite3* other = nullptr;
  // This separate connection plays the other program.
  ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once and holds it until COMMIT.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Set beforehand, so the check below shows that Open emptied it.
  std::string problem = "unchanged";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FileCache::Open(Options(), problem));
  // The refusal has to come within two seconds, not after a long wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(problem, ""); // busy is no fault to report
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);

  // Open, the other program takes the file: reads go on, writes of that batch are left out.
  auto cache = Open();
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Get(*cache, Key(1), CacheItem::Sketch), "s");
  cache->Put(Key(2), "/b", CacheItem::Sketch, "t");
  cache->Close();
  // The single Put of the batch counts as dropped, while the read above still succeeded.
  EXPECT_EQ(cache->Stats().droppedWrites, 1);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

TEST_F(FileCacheTest, OnAFullDiskTheCacheIsStillReadAndSaysOnceThatItCannotWrite) {
  const std::string disk = dir.MakeDir("disk");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child makes its own mount namespace, marks every mount private so that nothing mounted
  // next reaches the parent, and mounts a 600k tmpfs on the folder; each later failing step exits
  // with its own code, 10 to 15, which the parent's check shows.
  if (pid == 0) {
    // A small file system of the child's own.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=600k") != 0) {
      // 77 tells the parent that no file system of its own could be made, and the test is skipped.
      _exit(77);
    }
    CacheOptions o = Options();
    o.folder = disk + "vellamor/";
    std::string problem;
    auto cache = FileCache::Open(o, problem);
    if (!cache) _exit(10);
    // A small entry is stored and closed without trouble while the disk still has room.
    cache->Put(Key(1), "/a", CacheItem::Sketch, "kept");
    cache->Close(&problem);
    if (!problem.empty()) _exit(11);
    cache = FileCache::Open(o, problem);
    if (!cache) _exit(12);
    // 98 fingerprints of 20000 bytes, 1960000 bytes in all, far more than the 600k file system
    // holds.
    for (std::uint64_t i = 2; i < 100; ++i)
      cache->Put(Key(i), "/b", CacheItem::Fingerprint, Value(20000, static_cast<unsigned>(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // the writer has tried
    std::string value;
    // The earlier entry is still read after the writes failed.
    if (!cache->Get(Key(1), "/a", CacheItem::Sketch, value) || value != "kept") _exit(13);
    cache->Close(&problem);
    // Close must report the full disk, and the writes that failed must be counted as dropped.
    if (problem.find("full") == std::string::npos) _exit(14);
    if (cache->Stats().droppedWrites == 0) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no file system of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileCacheTest, ClearEmptiesTheCacheAndMakesNothingWhereThereIsNone) {
  std::string problem;
  EXPECT_TRUE(FileCache::Clear(Options(), problem)) << problem;
  // Clearing where no cache exists succeeds and does not create the cache folder.
  EXPECT_FALSE(testing::EntryExists(dir.Path("cache")));
  {
    auto cache = Open();
    for (std::uint64_t i = 1; i <= 20; ++i)
      cache->Put(Key(i), "/a", CacheItem::Fingerprint, Value(50000, static_cast<unsigned>(i)));
  }
  // Twenty 50000-byte fingerprints, 1000000 bytes of values, make the file larger than a million
  // bytes.
  EXPECT_GT(ReadFileBytes(File()).size(), 1000000u);
  EXPECT_TRUE(FileCache::Clear(Options(), problem)) << problem;
  auto cache = Open();
  EXPECT_EQ(cache->EntryCount(), 0);
  // After Clear the file shrinks below 200000 bytes instead of only losing its rows.
  EXPECT_LT(ReadFileBytes(File()).size(), 200000u); // the space is given back
}

} // namespace
} // namespace vellamor
