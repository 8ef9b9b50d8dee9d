/*
 * Holds the process-wide run cache state and wraps FileCache for a comparison run. OpenRunCache
 * notes the run's start time and opens the cache with the current options. CachedValue and
 * CacheValue look values up and store them under a key built from a record's file facts, and
 * CloseRunCache closes the cache and keeps its statistics. Cache problems are collected in the
 * state and logged, and the run goes on without stopping. Head checksums are stored as four
 * little-endian bytes.
 */
#include "search/runcache.h"

#include <ctime>

#include "compare/contentsketch.h"
#include "image/decode.h"
#include "image/imagecompare.h"
#include "util/project.h"

namespace vellamor {

namespace {

// 100 ns ticks from 1601 to 1970.
constexpr std::int64_t kTicks1601To1970 = 116444736000000000LL;

std::int64_t NowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

CacheOptions OptionsNow() {
  // Built fresh from the state on each call, so a changed folder or limit takes effect at the next
  // open or clear.
  CacheOptions options;
  options.folder = RunCacheFolder();
  options.contentVersion = RunCacheContentVersion();
  options.limitBytes = RunCache().limitBytes;
  return options;
}

void NoteProblem(const std::string& problem) {
  if (problem.empty()) return;
  RunCache().problems.push_back(problem);
  LogNote(problem, RunCacheFolder());
}

} // namespace

RunCacheState& RunCache() {
  static RunCacheState state;
  return state;
}

void ResetRunCache() {
  RunCacheState& state = RunCache();
  // An open cache is closed before the state is replaced, so it is never dropped without Close.
  if (state.cache) state.cache->Close();
  state = RunCacheState{};
}

std::string RunCacheFolder() {
  const RunCacheState& state = RunCache();
  return state.folder.empty() ? DefaultCacheFolder() : state.folder;
}

std::string RunCacheContentVersion() {
  return std::string("vellamor ") + kProgramVersion + "; fingerprint " +
         std::to_string(kFingerprintFormat) + "; sketch " +
         std::to_string(ContentSketch::kVersion) + "; head checksum 1; " + DecoderVersions();
}

void OpenRunCache() {
  RunCacheState& state = RunCache();
  // Problems and statistics of an earlier run are dropped even when the cache stays off.
  state.problems.clear();
  state.last = {};
  if (state.cache) state.cache->Close();
  state.cache.reset();
  if (!state.enabled) return;
  // Taken before opening; CacheValue measures whether a file has settled against this start time.
  state.runStartNs = NowNs();
  const CacheOptions options = OptionsNow();
  if (options.folder.empty()) {
    NoteProblem("no home folder to keep the cache in");
    return;
  }
  std::string problem;
  state.cache = FileCache::Open(options, problem);
  // A problem is noted even when a cache came back, as Open may report one while still returning a
  // usable cache.
  NoteProblem(problem);
}

void CloseRunCache() {
  RunCacheState& state = RunCache();
  if (!state.cache) return;
  std::string problem;
  state.cache->Close(&problem);
  // The statistics are kept in last before the cache is released.
  state.last = state.cache->Stats();
  state.cache.reset();
  NoteProblem(problem);
}

bool ClearRunCache(std::string& problem) {
  return FileCache::Clear(OptionsNow(), problem);
}

bool CacheKeyOf(const TCandidateRec& record, CacheKey& key) {
  // There is no key for a placeholder, for a record whose device and inode are both 0, or for one
  // with no last-write time.
  if (record.Placeholder != 0 || (record.Device == 0 && record.Inode == 0) ||
      record.LastWriteTime == 0) {
    return false;
  }
  key.device = record.Device;
  key.inode = record.Inode;
  key.size = record.Size;
  // Ticks since 1970 times 100 give nanoseconds, plus the remainder below 100 ns. LastWriteTime of
  // kTicks1601To1970 + 10 with LastWriteNs 7 gives 1007.
  key.mtimeNs = (static_cast<std::int64_t>(record.LastWriteTime) - kTicks1601To1970) * 100 +
                record.LastWriteNs;
  key.ctimeNs = record.ChangeTime;
  return true;
}

bool CachedValue(const TCandidateRec& record, std::string_view path, CacheItem item,
                 std::string& value) {
  // Cleared first, so a miss leaves value empty.
  value.clear();
  FileCache* cache = RunCache().cache.get();
  CacheKey key;
  if (cache == nullptr || !CacheKeyOf(record, key)) return false;
  return cache->Get(key, path, item, value);
}

void CacheValue(const TCandidateRec& record, std::string_view path, CacheItem item,
                std::string value) {
  const RunCacheState& state = RunCache();
  FileCache* cache = state.cache.get();
  CacheKey key;
  if (cache == nullptr || value.empty() || !CacheKeyOf(record, key)) return;
  // A change after the run started always moves the change time (and the modification time,
  // which may also lie in the future) past what the record holds; one just before might not.
  const std::int64_t settled = state.runStartNs - state.settleNs;
  // With the run started at 100 s and settleNs of 2 s, settled is 98 s. A ctime of 99 s is
  // skipped; an mtime of 99 s is skipped; an mtime of 105 s, in the future, is stored if ctime is
  // 98 s or earlier.
  if (key.ctimeNs > settled) return;
  if (key.mtimeNs > settled && key.mtimeNs <= state.runStartNs) return;
  cache->Put(key, path, item, std::move(value));
}

std::string HeadChecksumToBytes(std::int32_t sum) {
  const auto v = static_cast<std::uint32_t>(sum);
  std::string bytes(4, '\0');
  // Byte i holds bits 8i to 8i+7, so 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return bytes;
}

std::int32_t HeadChecksumFromBytes(const std::string& bytes) {
  if (bytes.size() != 4) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  const auto sum = static_cast<std::int32_t>(v);
  // A wrong length and a stored -1 both answer 0.
  return sum == -1 ? 0 : sum;
}

} // namespace vellamor
