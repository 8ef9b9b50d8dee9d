#include "compare/contentsketch.h"

#include "compare/comparefixtures.h"
#include "compare/contentcompare.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// Every pair the passes may compare (SizeRatio at least 60) shares a gram class, and the
// blocks of the smaller file hold at least a window of the larger file's grams: the two
// conditions the bound rests on, over sizes from the smallest blocks to files of many blocks.
TEST(ContentSketchTest, EveryPairOfTheSizeWindowSharesAGramClass) {
  std::vector<std::int64_t> sizes;
  for (std::int64_t s = 200; s < 5000; ++s)
    sizes.push_back(s);
  for (std::int64_t s = 5000; s < 40'000'000; s += s / 97 + 1)
    sizes.push_back(s);
  for (std::int64_t s : {3'328'819, 3'328'820, 3'495'239, 3'495'240, 3'670'001})
    sizes.push_back(s);
  for (std::int64_t small : sizes) {
    const SketchLayout s = SketchLayoutFor(small);
    ASSERT_TRUE(s.usable);
    ASSERT_GE(s.blockLength, GramLength(s.firstBlockClass + s.blockClasses - 1)) << small;
    const std::int64_t largest = small * 100 / kSketchMinPercent;
    for (std::int64_t large : {small, small + 1, (small + largest) / 2, largest - 1, largest}) {
      if (large < small || SizeRatio(small, large) < kSketchMinPercent) continue;
      const SketchLayout l = SketchLayoutFor(large);
      const int c = l.keptClass;
      ASSERT_TRUE(c >= s.firstBlockClass && c < s.firstBlockClass + s.blockClasses)
          << small << " " << large;
      ASSERT_GE(s.blockLength - GramLength(c) + 1, l.window) << small << " " << large;
      ASSERT_GE(l.window, 1);
    }
  }
}

// A file is sketched in chunks from a ring of two; the sketch must be that of its bytes, also
// where long runs of zeros or of a short pattern cross chunk borders.
TEST(ContentSketchTest, SketchOfAFileIsTheSketchOfItsBytes) {
  TempDir dir;
  const std::size_t chunk = 262144;
  std::vector<std::string> contents;
  contents.push_back(RandomBytes(3 * chunk + 5, 1));
  contents.push_back(RandomBytes(chunk - 300, 2) + std::string(700000, '\0') +
                     RandomBytes(90000, 3));
  contents.push_back(Repeated("xyz", 2 * chunk + 17) + RandomBytes(1000, 4));
  contents.push_back(RandomBytes(1000, 5) + std::string(chunk * 2 - 1000, '\0'));
  contents.push_back(TextLike(600000, 6));
  std::atomic<bool> stop{false};
  for (std::size_t k = 0; k < contents.size(); ++k) {
    const std::string& bytes = contents[k];
    std::string name = "f";
    name += std::to_string(k);
    const std::string path = dir.WriteFile(name, bytes);
    SketchScratch scratch;
    const ContentSketch fromFile =
        SketchFile(path, static_cast<std::int64_t>(bytes.size()), scratch, stop);
    EXPECT_FALSE(fromFile.Empty()) << k;
    EXPECT_EQ(fromFile.bytes, Sketch(bytes)) << k;
    // A file of another size than the record says, or one that is gone: no sketch.
    EXPECT_TRUE(
        SketchFile(path, static_cast<std::int64_t>(bytes.size()) - 1, scratch, stop).Empty());
  }
  SketchScratch scratch;
  EXPECT_TRUE(SketchFile(dir.Path("missing"), 1000, scratch, stop).Empty());
  // Small files can be kept in memory as they are read.
  const std::string small = RandomBytes(3000, 9);
  std::string kept;
  const ContentSketch s =
      SketchFile(dir.WriteFile("small", small), 3000, scratch, stop, &kept, 4096);
  EXPECT_EQ(kept, small);
  EXPECT_EQ(s.bytes, Sketch(small));
}

// Sketches stay compact: well under 1 KiB for files below 4 MiB.
TEST(ContentSketchTest, SketchesAreCompact) {
  for (std::size_t n : {200u, 1000u, 20000u, 300000u, 1u << 20, (4u << 20) - 1}) {
    const std::string sketch = Sketch(RandomBytes(n, n));
    EXPECT_LT(sketch.size(), 800u) << n;
    SketchView v;
    EXPECT_TRUE(v.Parse(sketch));
    EXPECT_EQ(v.Size(), static_cast<std::int64_t>(n));
    // Another version, or cut bytes, are no sketch.
    std::string other = sketch;
    other[0] = static_cast<char>(other[0] + 1);
    EXPECT_FALSE(v.Parse(other));
    EXPECT_FALSE(v.Parse(sketch.substr(0, sketch.size() - 4)));
  }
}

} // namespace
} // namespace vellamor
