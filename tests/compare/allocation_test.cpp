// Once their buffers have grown, the comparisons allocate nothing per call: a long comparison run
// must not allocate per pair. Counts every operator new of this test program.

#include "compare/contentcompare.h"
#include "compare/namecompare.h"

#include "compare/comparefixtures.h"
#include "support/tempdir.h"
#include "util/runcontrol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

// The replacements below pair malloc with free, as replacements of the global allocation
// functions may; GCC, seeing a new-expression end in free() once they are inlined, takes that
// for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> gAllocations{0};

void* CountedAlloc(std::size_t n) {
  ++gAllocations;
  return std::malloc(n == 0 ? 1 : n);
}
} // namespace

void* operator new(std::size_t n) {
  if (void* p = CountedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = CountedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return CountedAlloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return CountedAlloc(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace vellamor {
namespace {

long AllocationsDuring(const std::function<void()>& work) {
  const long before = gAllocations.load();
  work();
  return gAllocations.load() - before;
}

TEST(AllocationTest, NameComparisonAllocatesNothingOnceWarm) {
  const std::string a = "/pics/Kopie von Äpfel im Herbst (2).JPG";
  const std::string b = "/pics/äpfel im herbst.jpeg";
  int sink = 0;
  auto work = [&] {
    for (int i = 0; i < 100; ++i) {
      sink += NameDistancePercent("IMG_20240612_183455_beach", "IMG_20240612_183456_beach (2)");
      sink += NamesMatch(a, b, true, false) ? 1 : 0;
      sink += NamesMatch(a, b, false, true) ? 1 : 0;
    }
  };
  ResetNameCompareBuffers();
  EXPECT_GT(AllocationsDuring(work), 0) << "the first calls grow the per-thread buffers";
  EXPECT_EQ(AllocationsDuring(work), 0);
  EXPECT_GT(sink, 0);
}

TEST(AllocationTest, ContentComparisonAllocatesNothingPerPair) {
  ResetRunControl();
  ResetCompareBuffers();
  testing::TempDir dir;
  const std::string base = testing::RandomBytes(900000, 1);
  const std::string a = dir.WriteFile("a.bin", base);
  const std::string b = dir.WriteFile("b.bin", testing::RandomBytes(4099, 2) + base);
  const std::string c = dir.WriteFile("c.bin", base);
  ASSERT_TRUE(AllocCompareBuffers());
  ASSERT_TRUE(AllocSimilarityBuffers());
  int percent = 0;
  bool identical = false;
  std::int32_t checksum = 0;
  auto work = [&] {
    std::uint8_t which = 0;
    percent = ContentSimilarity(b, a, which);
    identical = FilesIdentical(a, c);
    checksum = HeadChecksum(b);
  };
  EXPECT_GT(AllocationsDuring(work), 0) << "the first pair sizes the block tables";
  EXPECT_EQ(AllocationsDuring(work), 0);
  EXPECT_EQ(percent, 99);
  EXPECT_TRUE(identical);
  EXPECT_NE(checksum, -1);
  ResetCompareBuffers();
}

} // namespace
} // namespace vellamor
