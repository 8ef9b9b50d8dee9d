// The cache across runs as a comparison run uses it: opened at the run's start when switched
// on, asked before a file is decoded, sketched or summed, filled with what was computed, and
// closed at the run's end. Without it (switched off, or not usable) the run computes everything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cache/filecache.h"
#include "search/filesearch.h"

namespace vellamor {

struct RunCacheState {
  // The front ends switch the cache on (the window's menu item, the command line unless
  // --no-cache); off, nothing is looked up or written and no folder is made.
  bool enabled = false;
  std::int64_t limitBytes = kDefaultCacheLimit;
  std::string folder; // "" = DefaultCacheFolder()
  // A file changed less than this before the run started is not stored: a second change within
  // the file system's clock step would leave its times as they were.
  std::int64_t settleNs = 2'000'000'000;
  std::unique_ptr<FileCache> cache; // of the running comparison
  std::int64_t runStartNs = 0;
  CacheStats last;                   // of the last run that had a cache
  std::vector<std::string> problems; // what went wrong with the cache in the last run
};

RunCacheState& RunCache();
// Closes a cache left open and restores the defaults (tests).
void ResetRunCache();

// The folder the cache lives in now (ending in "/"; "" when no home folder is known).
std::string RunCacheFolder();
// What made the cached values: the program's version, the fingerprint's and the sketch's
// formats and the decoder libraries' versions. A cache made by anything else is emptied.
std::string RunCacheContentVersion();

// At the start of a comparison run: opens the cache when it is switched on. A problem (a
// damaged file set aside, a folder that cannot be written) goes to the error log once; the run
// then goes on without the cache where it cannot be used.
void OpenRunCache();
// At the end of a comparison run: writes what is queued and closes.
void CloseRunCache();
// Empties the cache; false with a reason in problem.
bool ClearRunCache(std::string& problem);

// The record's cache key; false for a record that names no file.
bool CacheKeyOf(const TCandidateRec& record, CacheKey& key);
// The value cached for the file at path with this record, when the cache is open and has it.
bool CachedValue(const TCandidateRec& record, std::string_view path, CacheItem item,
                 std::string& value);
// Stores a computed value for the file, when the cache is open and the file has settled.
void CacheValue(const TCandidateRec& record, std::string_view path, CacheItem item,
                std::string value);
// Head checksums as stored values (four bytes, little-endian).
std::string HeadChecksumToBytes(std::int32_t sum);
// The head checksum of stored bytes; 0 when they are no valid checksum.
std::int32_t HeadChecksumFromBytes(const std::string& bytes);

} // namespace vellamor
