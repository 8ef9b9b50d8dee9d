// File digests for the exact pass, computed on reader threads: the head checksum (the same value
// as HeadChecksum) and a whole-content hash that tells files apart before a byte comparison.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "compare/contentsketch.h"

namespace vellamor {

// A read buffer for one thread, a path string the thread reuses from file to file, and the
// thread's sketching memory.
struct DigestBuffer {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
  std::string path;
  SketchScratch sketch;
  bool Ensure(std::size_t bytes);
};

// What ContentHash answers.
struct ContentDigest {
  bool ok = false; // false: the file could not be opened or read, or stop was set
  std::int64_t size = 0;
  std::uint64_t hash = 0;
};

// HeadChecksum of path using buffer instead of the unit's shared buffer: the wrapping sum of
// the little-endian 32-bit words of the first 30,720 bytes, never 0 or -1; -1 when unreadable.
// When the head is the whole file and whole is given, *whole becomes its ContentHash.
std::int32_t HeadChecksumWith(const std::string& path, DigestBuffer& buffer,
                              ContentDigest* whole = nullptr);
// A 64-bit hash of the whole file; equal files give equal hashes, different hashes prove the
// files differ. Reading stops early when stop becomes true.
ContentDigest ContentHash(const std::string& path, DigestBuffer& buffer,
                          const std::atomic<bool>& stop);

// A fixed set of reader threads, started once and kept for every Run until destroyed, each with
// its own buffer. Run(count, work, poll, stop) runs work(k, buffer) for k = 0 .. count-1 on them
// (on this thread when the pool has one thread), as RunOnReaders below.
class ReaderPool {
public:
  explicit ReaderPool(int threads);
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  bool Run(std::size_t count, const std::function<void(std::size_t, DigestBuffer&)>& work,
           const std::function<bool()>& poll, std::atomic<bool>& stop);

private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// Runs work(k, buffer) for k = 0 .. count-1 on threads reader threads (1 = on this thread),
// each with its own buffer. While the readers work, this thread calls poll() about every 20 ms
// (and after every few items when alone); poll answers false to stop: items not yet started
// are left out. Answers false when stopped.
bool RunOnReaders(std::size_t count, int threads,
                  const std::function<void(std::size_t, DigestBuffer&)>& work,
                  const std::function<bool()>& poll, std::atomic<bool>& stop);

// The reader threads used when 0 is asked for: up to 4, no more than the machine has.
int DefaultReaderThreads();

} // namespace vellamor
