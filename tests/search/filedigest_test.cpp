/*
 * Checks the digest helpers against each other and against the comparison unit. HeadChecksumWith,
 * which reuses one DigestBuffer, must agree with HeadChecksum. Its optional whole-file digest must
 * equal ContentHash for files it reads completely. ContentHash must tell apart files that differ
 * by one bit, by byte order or by length, and must fail on a missing file or a set stop flag.
 * RunOnReaders and ReaderPool must run each item exactly once while the poll allows it, and must
 * stop early, returning false, when it does not. Tests that call HeadChecksum bracket it with
 * AllocCompareBuffers and FreeCompareBuffers.
 */
#include "search/filedigest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "compare/comparefixtures.h"
#include "compare/filecompare.h"
#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::RandomBytes;
using testing::TempDir;

TEST(FileDigestTest, HeadChecksumMatchesTheComparisonUnit) {
  TempDir dir;
  ASSERT_TRUE(AllocCompareBuffers());
  DigestBuffer buffer;
  // The sizes cover the empty file, tiny sizes from 1 to 7 bytes, and the neighbours of 30720
  // bytes, the edge where the next test shows a head read stops covering the whole file. The size
  // is also the random seed, so each file has different bytes.
  for (std::size_t size : {0u, 1u, 3u, 4u, 5u, 7u, 30716u, 30719u, 30720u, 30721u, 100000u}) {
    const std::string path = dir.WriteFile(std::to_string(size), RandomBytes(size, size));
    EXPECT_EQ(HeadChecksumWith(path, buffer), HeadChecksum(path)) << size;
  }
  // A sum of 0 becomes 1 in both.
  const std::string zero = dir.WriteFile("zero", std::string(64, '\0'));
  EXPECT_EQ(HeadChecksumWith(zero, buffer), 1);
  EXPECT_EQ(HeadChecksum(zero), 1);
  // A failure to open or read, here a missing path and a folder, is reported as -1 rather than as
  // a sum.
  EXPECT_EQ(HeadChecksumWith(dir.Path("missing"), buffer), -1);
  EXPECT_EQ(HeadChecksumWith(dir.path(), buffer), -1);
  // The buffers are only freed when the ASSERT above passed, since a failed ASSERT returns from
  // the test before this line.
  FreeCompareBuffers();
}

// The head read that takes a file whole must give the hash that ContentHash gives, or equal
// files hashed the two ways would land in different buckets and never be matched.
TEST(FileDigestTest, WholeReadWithTheHeadGivesTheContentHash) {
  TempDir dir;
  ASSERT_TRUE(AllocCompareBuffers());
  DigestBuffer buffer;
  std::atomic<bool> stop{false};
  for (std::size_t size : {0u, 5u, 30719u, 30720u, 30721u, 100000u}) {
    // The seed size + 7 gives each size its own random content.
    const std::string path = dir.WriteFile(std::to_string(size), RandomBytes(size, size + 7));
    ContentDigest whole;
    EXPECT_EQ(HeadChecksumWith(path, buffer, &whole), HeadChecksum(path)) << size;
    const ContentDigest full = ContentHash(path, buffer, stop);
    ASSERT_TRUE(full.ok) << size;
    // The whole-file digest is filled only when the head read covered the entire file, which here
    // means files of at most 30720 bytes. Larger files leave whole.ok false, and their hash is not
    // compared.
    EXPECT_EQ(whole.ok, size <= 30720u) << size;
    if (whole.ok) {
      EXPECT_EQ(whole.hash, full.hash) << size;
      EXPECT_EQ(whole.size, full.size) << size;
    }
  }
  FreeCompareBuffers();
}

TEST(FileDigestTest, ContentHashTellsDifferentFilesApart) {
  TempDir dir;
  DigestBuffer buffer;
  std::atomic<bool> stop{false};
  // Three million bytes put the bit flipped at 1 << 20 (1048576) deep inside the file, and the
  // other flipped bit at its very last byte.
  const std::string bytes = RandomBytes(3'000'000, 1);
  const auto hash = [&](const std::string& name, const std::string& b) {
    return ContentHash(dir.WriteFile(name, b), buffer, stop);
  };
  const ContentDigest a = hash("a", bytes);
  const ContentDigest b = hash("b", bytes);
  ASSERT_TRUE(a.ok);
  // Equal content under different names must hash alike, so the file name plays no part in the
  // hash.
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.size, 3'000'000);
  std::string tail = bytes;
  tail.back() ^= 1;
  std::string middle = bytes;
  middle[1 << 20] ^= 1;
  // swapped exchanges bytes 0-7 with bytes 8-15, so the same bytes are present in a different
  // order. A hash that only summed bytes would not see this change.
  std::string swapped = bytes.substr(8, 8) + bytes.substr(0, 8) + bytes.substr(16);
  for (const auto& [name, other] : std::vector<std::pair<std::string, std::string>>{
           {"tail", tail}, {"middle", middle}, {"swapped", swapped}, {"short", bytes + "x"}}) {
    EXPECT_NE(hash(name, other).hash, a.hash) << name;
  }
  // Short files, whose bytes never fill a stripe, differ too.
  EXPECT_NE(hash("s1", "abc").hash, hash("s2", "abd").hash);
  // The empty file and a single zero byte must differ, so the length counts as well as the
  // content.
  EXPECT_NE(hash("e", "").hash, hash("z", std::string(1, '\0')).hash);

  EXPECT_FALSE(ContentHash(dir.Path("missing"), buffer, stop).ok);
  // With stop already set, ContentHash returns ok false even for a file it could read.
  stop = true;
  EXPECT_FALSE(ContentHash(dir.Path("a"), buffer, stop).ok);
}

TEST(FileDigestTest, ReadersDoEveryItemOrStopWhenPolledToStop) {
  // Each case runs once with a single reader thread and once with three.
  for (int threads : {1, 3}) {
    std::vector<std::atomic<int>> done(500);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(RunOnReaders(
        done.size(), threads, [&](std::size_t k, DigestBuffer&) { ++done[k]; }, [] { return true; },
        stop));
    for (auto& d : done)
      EXPECT_EQ(d.load(), 1);

    std::atomic<int> calls{0};
    std::atomic<bool> stop2{false};
    // The poll returns false, which asks the run to stop. The run then returns false. At 50 µs per
    // item, all 100000 items would take seconds, so a lower call count shows that the run ended
    // early.
    EXPECT_FALSE(RunOnReaders(
        100000, threads,
        [&](std::size_t, DigestBuffer&) {
          ++calls;
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        },
        [] { return false; }, stop2));
    EXPECT_LT(calls.load(), 100000);
  }
}

// One pool serves a whole pass: every run, also one after a stopped run, does each of its items
// exactly once, with the threads started once.
TEST(FileDigestTest, ReaderPoolRunsJobAfterJob) {
  for (int threads : {1, 2, 4}) {
    // The pool is built once per thread count, and each Run below reuses it.
    ReaderPool pool(threads);
    // Counts of 0 and 1, and counts below and above the thread number, check that no item is
    // skipped or done twice however the items divide among the threads.
    for (std::size_t count : {0u, 1u, 2u, 3u, 1000u, 7u}) {
      std::vector<std::atomic<int>> done(count);
      std::atomic<bool> stop{false};
      EXPECT_TRUE(pool.Run(
          count, [&](std::size_t k, DigestBuffer&) { ++done[k]; }, [] { return true; }, stop));
      for (auto& d : done)
        EXPECT_EQ(d.load(), 1) << threads << " " << count;
    }
    std::atomic<bool> stopped{false};
    // The poll again asks the run to stop. The run returns false and leaves the pool ready for the
    // run that follows.
    EXPECT_FALSE(pool.Run(
        100000,
        [&](std::size_t, DigestBuffer&) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        },
        [] { return false; }, stopped));
    std::vector<std::atomic<int>> after(300);
    std::atomic<bool> stop{false};
    // The run after the stopped one must still do all 300 items exactly once.
    EXPECT_TRUE(pool.Run(
        after.size(), [&](std::size_t k, DigestBuffer&) { ++after[k]; }, [] { return true; },
        stop));
    for (auto& d : after)
      EXPECT_EQ(d.load(), 1) << threads;
  }
}

} // namespace
} // namespace vellamor
