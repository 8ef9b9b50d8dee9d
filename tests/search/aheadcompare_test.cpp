#include "search/aheadcompare.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "compare/comparefixtures.h"
#include "compare/contentcompare.h"

namespace vellamor {
namespace {

using testing::RandomBytes;

// Pairs queued in the loop's order come back with the comparison's own result; pairs the loop
// passes are dropped, a pair never queued is the loop's to compare, and a later queued pair is
// still found after it.
TEST(ComparisonsAheadTest, ResultsInTheLoopsOrder) {
  std::vector<std::string> files;
  const std::string base = RandomBytes(6000, 1);
  for (int k = 0; k < 12; ++k) {
    std::string f = base;
    for (int b = 0; b < k; ++b)
      f[static_cast<std::size_t>(b) * 300 + 7] ^= 1; // k of twenty blocks changed
    files.push_back(f);
  }
  CompareBuffersState scratch;
  const auto expected = [&](int i, int j) {
    const auto* a = reinterpret_cast<const unsigned char*>(files[i].data());
    const auto* b = reinterpret_cast<const unsigned char*>(files[j].data());
    return ContentSimilarityOfBytes(a, files[i].size(), b, files[j].size(), scratch);
  };
  for (int workers : {1, 2, 3}) {
    ComparisonsAhead ahead(workers);
    for (int i = 0; i < 3; ++i) {
      for (int j = i + 1; j < 12; j += 2)
        ahead.Submit({i, j, "", "", &files[i], &files[j]});
    }
    const auto poll = [] { return true; };
    while (!ahead.Idle())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 3; ++i) {
      for (int j = i + 1; j < 12; ++j) {
        if (j == 5) continue; // passed: dropped if queued
        ComparisonsAhead::Result r;
        const auto answer = ahead.Take(i, j, r, poll);
        if ((j - i) % 2 == 0) {
          EXPECT_EQ(answer, ComparisonsAhead::Answer::NotQueued) << i << " " << j;
          continue;
        }
        ASSERT_EQ(answer, ComparisonsAhead::Answer::Done) << i << " " << j;
        EXPECT_EQ(r.percent, expected(i, j)) << i << " " << j;
      }
    }
    EXPECT_EQ(ahead.Waiting(), 0u);
  }
}

// A comparison of files that cannot be read names the one that failed, as ContentSimilarity.
TEST(ComparisonsAheadTest, UnreadableFileIsNamed) {
  ComparisonsAhead ahead(1);
  ahead.Submit({0, 1, "/nonexistent/a", "/nonexistent/b", nullptr, nullptr});
  while (!ahead.Idle())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ComparisonsAhead::Result r;
  ASSERT_EQ(ahead.Take(0, 1, r, [] { return true; }), ComparisonsAhead::Answer::Done);
  EXPECT_EQ(r.percent, -1);
  EXPECT_EQ(r.which, kFirstFileFailed);
}

} // namespace
} // namespace vellamor
