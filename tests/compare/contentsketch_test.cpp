#include "compare/contentsketch.h"

#include "compare/comparefixtures.h"
#include "compare/contentcompare.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vellamor {
namespace {

using testing::RandomBytes;
using testing::TempDir;

// The sketch of a byte string, parsed; the bytes live in the caller's string.
SketchView ViewOf(const std::string& sketch) {
  SketchView v;
  EXPECT_TRUE(v.Parse(sketch));
  return v;
}

std::string Sketch(const std::string& bytes) {
  SketchScratch scratch;
  return SketchOfBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), scratch)
      .bytes;
}

int Similarity(const std::string& first, const std::string& second) {
  CompareBuffersState scratch;
  return ContentSimilarityOfBytes(
      reinterpret_cast<const unsigned char*>(first.data()), first.size(),
      reinterpret_cast<const unsigned char*>(second.data()), second.size(), scratch);
}

// The bound for ContentSimilarity(first, second): the second is the smaller file unless the
// first is shorter.
int Bound(const std::string& first, const std::string& second) {
  const std::string a = Sketch(first);
  const std::string b = Sketch(second);
  return first.size() >= second.size() ? ContentSimilarityBound(ViewOf(b), ViewOf(a))
                                       : ContentSimilarityBound(ViewOf(a), ViewOf(b));
}

// Bytes that defeat naive sketches: long runs of one value, short patterns repeated, text.
std::string Repeated(const std::string& pattern, std::size_t n) {
  std::string out;
  while (out.size() < n)
    out += pattern;
  out.resize(n);
  return out;
}

std::string TextLike(std::size_t n, unsigned seed) {
  static const char* const kWords[] = {"the ",  "of ",   "and ",  "data ", "file ",
                                       "copy ", "is ",   "a ",    "to ",   "report ",
                                       "in ",   "that ", "with ", "for ",  "similar "};
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < n)
    out += kWords[rng() % std::size(kWords)];
  out.resize(n);
  return out;
}

// Edited copies of a file: the kinds of change a similar search is for.
std::vector<std::string> Edits(const std::string& x, unsigned seed) {
  std::mt19937 rng(seed);
  const std::size_t n = x.size();
  std::vector<std::string> out;
  out.push_back(x.substr(0, n * 3 / 4));                                              // truncated
  out.push_back(x + RandomBytes(n / 5, seed));                                        // extended
  out.push_back(x.substr(0, n / 2) + RandomBytes(n / 7, seed + 1) + x.substr(n / 2)); // inserted
  out.push_back(x.substr(0, n / 3) + x.substr(n / 3 + n / 9));                        // deleted
  out.push_back(x.substr(n / 2) + x.substr(0, n / 2)); // halves swapped
  std::string flipped = x;
  for (int k = 0; k < 6; ++k)
    flipped[rng() % n] ^= static_cast<char>(1 + rng() % 255); // scattered byte flips
  out.push_back(flipped);
  out.push_back(x.substr(1) + x.substr(0, 1)); // shifted by one byte
  return out;
}

// The bound never falls below the comparison it stands for: on edited copies of random, text,
// zero-run and repeated-pattern contents, small and large, whichever file is the larger.
TEST(ContentSketchTest, BoundIsNeverBelowTheSimilarity) {
  std::vector<std::string> originals;
  for (std::size_t n : {200u, 219u, 220u, 333u, 640u, 1000u, 4000u, 30000u, 200000u}) {
    originals.push_back(RandomBytes(n, n));
    originals.push_back(TextLike(n, static_cast<unsigned>(n)));
    originals.push_back(RandomBytes(n / 3, n + 1) + std::string(n / 3, '\0') +
                        RandomBytes(n - 2 * (n / 3), n + 2));
    originals.push_back(Repeated("abcab", n / 2) + RandomBytes(n - n / 2, n + 3));
    originals.push_back(std::string(n, '\0'));
  }
  int checked = 0;
  for (std::size_t o = 0; o < originals.size(); ++o) {
    const std::string& x = originals[o];
    for (const std::string& y : Edits(x, static_cast<unsigned>(o))) {
      if (y.size() < 200) continue;
      for (const auto& [a, b] : {std::pair{&x, &y}, std::pair{&y, &x}}) {
        const int similarity = Similarity(*a, *b);
        const int bound = Bound(*a, *b);
        ASSERT_GE(bound, similarity)
            << "original " << o << " sizes " << a->size() << " " << b->size();
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 500);
}

} // namespace
} // namespace vellamor
