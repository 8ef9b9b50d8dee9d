// The fast passes against the plain pairwise loop on generated trees: many equal sizes, equal
// heads with different tails, word swaps that keep the head checksum, similar contents, name
// variants, hard links, nested folders, every folder mode, certain files and limits.

#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "compare/comparefixtures.h"
#include "compare/filecompare.h"
#include "image/imagecompare.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/passfixture.h"
#include "search/plainpasses.h"
#include "support/bmpwriter.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::CloneList;
using testing::RandomBytes;
using testing::Snapshot;
using testing::TempDir;

class RandomPassTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetProcessState();
    FileSearch().CollationLocale = "C.UTF-8";
    ASSERT_TRUE(AllocCompareBuffers());
    ASSERT_TRUE(AllocSimilarityBuffers());
  }
  void TearDown() override { testing::ResetProcessState(); }

  // Runs the fast pass on the current list and the plain loop on a copy; both must agree.
  void Compare(const TSeekOptionsRec& o, bool incl, const std::string& what) {
    auto plainList = CloneList(*FileSearch().CandidateList);
    const PassResult fastResult = o.Percent >= 100 ? ExactPass(o) : SimilarPass(o, incl);
    const auto fast = Snapshot(*FileSearch().CandidateList, fastResult);

    auto fastList = std::move(FileSearch().CandidateList);
    FileSearch().CandidateList = std::move(plainList);
    const PassResult plainResult =
        o.Percent >= 100 ? testing::PlainExactPass(o) : testing::PlainSimilarPass(o, incl);
    const auto plain = Snapshot(*FileSearch().CandidateList, plainResult);
    ASSERT_EQ(fast, plain) << what << "\n"
                           << testing::DescribeOptions(o, incl) << "\nfast:\n"
                           << testing::Describe(*fastList, fast) << "plain:\n"
                           << testing::Describe(*FileSearch().CandidateList, plain);
    ++compared;
    if (fastResult.count > 0) ++withMatches;
    FreeRecords(FileSearch().CandidateList.get());
    FreeRecords(fastList.get());
    FileSearch().CandidateList = std::move(fastList);
  }

  int compared = 0;
  int withMatches = 0;
};

const char* const kStems[] = {"report",
                              "Report",
                              "REPORT",
                              "reports",
                              "Copy of report",
                              "report (1)",
                              "rep0rt",
                              "IMG_0001",
                              "IMG_0002",
                              "IMG_0012",
                              "img_0001",
                              "M\xc3\xbcller",
                              "M\xc3\x9cLLER",
                              "f\xc4\xb1le",
                              "file",
                              "FILE",
                              "bi\xff",
                              "track01",
                              "track02",
                              "data_final_version",
                              "data_final_versiom",
                              "Kopie von data_final_version",
                              "x",
                              "y"};
const char* const kExts[] = {".jpg", ".JPG", ".jpeg", ".png", ".txt", ".doc", ".pdf", "", ".mp3"};
const char* const kFolders[] = {"d0/", "d0/a/", "d0/a/b/", "d1/", "d1/c/", "d0/a/b/e/"};
const std::size_t kSizes[] = {1, 3, 150, 199, 200, 250, 1000, 4096, 30720, 30721, 31000, 45000};

// Makes one tree; returns its files' full paths.
std::vector<std::string> MakeTree(const TempDir& dir, std::mt19937& rng, bool similarContents) {
  std::vector<std::string> paths;
  std::set<std::string> taken;
  std::vector<std::string> contents;
  const auto pick = [&](auto& array) {
    return array[std::uniform_int_distribution<std::size_t>(0, std::size(array) - 1)(rng)];
  };
  const int families = std::uniform_int_distribution<int>(3, 9)(rng);
  for (int f = 0; f < families; ++f) {
    const std::size_t size =
        similarContents ? std::uniform_int_distribution<std::size_t>(150, 9000)(rng) : pick(kSizes);
    contents.push_back(RandomBytes(size, rng()));
  }
  const int files = std::uniform_int_distribution<int>(20, 60)(rng);
  for (int k = 0; k < files; ++k) {
    std::string bytes =
        contents[std::uniform_int_distribution<std::size_t>(0, contents.size() - 1)(rng)];
    switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0: // same size, different head
      if (!bytes.empty()) bytes[0] ^= 0x40;
      break;
    case 1: // same head, different tail
      if (!bytes.empty()) bytes[bytes.size() - 1] ^= 0x01;
      break;
    case 2: // two words swapped: same head checksum, other contents
      if (bytes.size() >= 8) bytes = bytes.substr(4, 4) + bytes.substr(0, 4) + bytes.substr(8);
      break;
    case 3: { // a changed stretch: similar contents
      const std::size_t from = bytes.size() / 3;
      for (std::size_t i = from; i < from + bytes.size() / 12 && i < bytes.size(); ++i)
        bytes[i] ^= 0x33;
      break;
    }
    case 4: // a few bytes longer or shorter
      if (similarContents) bytes.resize(bytes.size() + bytes.size() / 25, 'x');
      break;
    default: // an exact copy
      break;
    }
    if (bytes.empty()) bytes.assign(1, 'x');
    std::string name;
    for (int attempt = 0; attempt < 20; ++attempt) {
      name = std::string(pick(kFolders)) + pick(kStems) + pick(kExts);
      if (taken.insert(name).second) break;
      name.clear();
    }
    if (name.empty()) continue;
    paths.push_back(dir.WriteFile(name, bytes));
  }
  // A few hard links of listed files under other names.
  const int links = std::uniform_int_distribution<int>(0, 3)(rng);
  for (int l = 0; l < links && !paths.empty(); ++l) {
    const std::string& target =
        paths[std::uniform_int_distribution<std::size_t>(0, paths.size() - 1)(rng)];
    const std::string name =
        std::string(pick(kFolders)) + pick(kStems) + ".lnk" + std::to_string(l);
    if (!taken.insert(name).second) continue;
    dir.MakeDir(std::string(FolderPart(name)));
    if (::link(target.c_str(), dir.Path(name).c_str()) == 0) paths.push_back(dir.Path(name));
  }
  return paths;
}

// Options for one comparison: kind, names, folder mode with its base folders, certain file,
// limit. The list is made here too, since the certain file and the root shape it.
struct Trial {
  TSeekOptionsRec options;
  bool incl = true;
};

Trial RandomTrial(std::mt19937& rng, bool similar, const TempDir& dir,
                  const std::vector<std::string>& paths) {
  Trial t;
  TSeekOptionsRec& o = t.options;
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  if (similar) {
    o.Percent = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(60, 99)(rng));
    o.CompareNames = chance(25);
    t.incl = chance(50);
  } else {
    o.CompareContents = chance(70);
    o.CompareNames = !o.CompareContents || chance(30);
  }
  o.SimilarNames = chance(50);
  o.DifferentExts = chance(50);
  o.MaxFiles =
      std::vector<int>{0, 0, 1, 2, 3, 7, 1000}[std::uniform_int_distribution<int>(0, 6)(rng)];
  o.FolderMode = static_cast<FolderRelation>(std::uniform_int_distribution<int>(0, 2)(rng));

  auto& s = FileSearch();
  s.CommonRoot = chance(50) ? dir.path() : "";
  s.BaseFolder1 = dir.Path("d0/");
  s.BaseFolder2 = chance(50) ? dir.Path("d1/") : dir.Path("d0/a/");
  if (chance(30)) std::swap(s.BaseFolder1, s.BaseFolder2);
  if (o.FolderMode == FolderRelation::DifferentBaseFolders) s.CommonRoot.clear();

  std::vector<std::string> listed = paths;
  std::string certain;
  if (chance(15) && !listed.empty()) {
    const std::size_t k = std::uniform_int_distribution<std::size_t>(0, listed.size() - 1)(rng);
    certain = listed[k];
    listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(k));
    s.CommonRoot.clear();
    o.FolderMode = FolderRelation::Any;
  }
  testing::ListFiles(listed);
  SortCandidateList();
  if (!certain.empty()) {
    FileSearch().CandidateList->Insert(0, certain, testing::RecordFor(certain));
    o.CertainFile = certain;
  }
  return t;
}

TEST_F(RandomPassTest, ExactPassAgreesWithThePlainLoop) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    TempDir dir;
    const auto paths = MakeTree(dir, rng, false);
    for (int trial = 0; trial < 8; ++trial) {
      Passes().workerThreads = 1 + trial % 3;
      const Trial t = RandomTrial(rng, false, dir, paths);
      ASSERT_NO_FATAL_FAILURE(Compare(t.options, t.incl, "seed " + std::to_string(seed)));
    }
  }
  // The generated cases are not all empty.
  EXPECT_GT(withMatches, compared / 3);
}

TEST_F(RandomPassTest, SimilarPassAgreesWithThePlainLoop) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    std::mt19937 rng(1000 + seed);
    TempDir dir;
    const auto paths = MakeTree(dir, rng, true);
    for (int trial = 0; trial < 5; ++trial) {
      const Trial t = RandomTrial(rng, true, dir, paths);
      ASSERT_NO_FATAL_FAILURE(Compare(t.options, t.incl, "seed " + std::to_string(seed)));
    }
  }
  EXPECT_GT(withMatches, compared / 3);
}

// Contents made against the content bound: random bytes, text, long runs of zeros, short
// patterns repeated, a head shared with unrelated files; edited copies of them.
std::string BoundContent(std::mt19937& rng, std::size_t n, const std::string& sharedHead) {
  const auto pick = [&](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng);
  };
  std::string out;
  switch (rng() % 5) {
  case 0:
    return RandomBytes(n, rng());
  case 1: {
    static const char* const kWords[] = {"the ", "file ", "of ", "data ", "and ", "copy ", "a "};
    while (out.size() < n)
      out += kWords[rng() % std::size(kWords)];
    break;
  }
  case 2: // runs of zeros between random stretches
    while (out.size() < n) {
      out += RandomBytes(pick(1, n / 4 + 1), rng());
      out.append(pick(n / 8, n / 2 + 1), '\0');
    }
    break;
  case 3: { // short patterns repeated, and random stretches
    while (out.size() < n) {
      const std::string pattern = RandomBytes(pick(1, 12), rng());
      for (std::size_t run = pick(n / 8, n / 2 + 1); run > 0; --run)
        out += pattern[run % pattern.size()];
      out += RandomBytes(pick(0, n / 6), rng());
    }
    break;
  }
  default:
    out = sharedHead.substr(0, std::min(sharedHead.size(), pick(n / 4, n))) + RandomBytes(n, rng());
    break;
  }
  out.resize(n);
  return out;
}

std::string EditedCopy(std::mt19937& rng, const std::string& x) {
  const auto pick = [&](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, std::max(low, high))(rng);
  };
  const std::size_t n = x.size();
  switch (rng() % 10) {
  case 9: // the first half twice
    return x.substr(0, n / 2) + x.substr(0, n / 2) + x.substr(n / 2 * 2);
  case 0: // truncated
    return x.substr(0, pick(n * 6 / 10, n - 1));
  case 1: // extended
    return x + RandomBytes(pick(1, n / 3), rng());
  case 2: { // a stretch inserted
    const std::size_t at = pick(0, n);
    return x.substr(0, at) + RandomBytes(pick(1, n / 4), rng()) + x.substr(at);
  }
  case 3: { // a stretch deleted
    const std::size_t at = pick(0, n - 1);
    return x.substr(0, at) + x.substr(std::min(n, at + pick(1, n / 4)));
  }
  case 4: { // halves swapped, at the middle or at a block border
    const std::size_t at = rng() % 2 ? n / 2 : n / 20 * pick(1, 19);
    return x.substr(at) + x.substr(0, at);
  }
  case 5: { // scattered byte flips
    std::string y = x;
    for (std::size_t k = pick(1, 12); k > 0; --k)
      y[pick(0, n - 1)] ^= static_cast<char>(pick(1, 255));
    return y;
  }
  case 6: { // a run of zeros put in
    const std::size_t at = pick(0, n);
    return x.substr(0, at) + std::string(pick(1, n / 3), '\0') + x.substr(at);
  }
  default:
    return x;
  }
}

// Families of edited copies among unrelated files of similar sizes: sizes on the block grid
// (multiples of 20), beside it, the smallest that have blocks, tiny files, and a few files
// larger than two read chunks of a sketch.
std::vector<std::string> MakeEditedTree(const TempDir& dir, std::mt19937& rng) {
  static const std::size_t kBoundSizes[] = {150, 199,  200,  219,  220,  239,  240,   333,
                                            400, 1000, 1019, 1020, 4000, 6660, 20000, 30001};
  const std::string sharedHead = RandomBytes(40000, rng());
  std::vector<std::string> paths;
  const int families = std::uniform_int_distribution<int>(4, 9)(rng);
  int number = 0;
  for (int f = 0; f < families; ++f) {
    std::size_t size = rng() % 2 ? kBoundSizes[rng() % std::size(kBoundSizes)]
                                 : std::uniform_int_distribution<std::size_t>(200, 12000)(rng);
    if (rng() % 12 == 0) size = std::uniform_int_distribution<std::size_t>(530000, 800000)(rng);
    const std::string original = BoundContent(rng, size, sharedHead);
    const int members = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int m = 0; m < members; ++m) {
      std::string bytes = m == 0 ? original : EditedCopy(rng, original);
      if (rng() % 4 == 0) bytes = EditedCopy(rng, bytes); // edited twice
      if (bytes.empty()) bytes.push_back('x');
      std::string name = kFolders[rng() % std::size(kFolders)];
      name += kStems[rng() % std::size(kStems)];
      name += std::to_string(number++);
      name += kExts[rng() % std::size(kExts)];
      paths.push_back(dir.WriteFile(name, bytes));
    }
  }
  return paths;
}

// Trees made to break the content bound: every pair the fast pass skips by its sketches must be
// one the plain loop finds below the threshold. Files vanish, or change after being listed.
TEST_F(RandomPassTest, SimilarPassAgreesOnEditedFamilies) {
  std::int64_t skipped = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(7000 + seed);
    TempDir dir;
    const auto paths = MakeEditedTree(dir, rng);
    for (int trial = 0; trial < 5; ++trial) {
      Passes().workerThreads = 1 + trial % 2;
      Trial t = RandomTrial(rng, true, dir, paths);
      if (trial == 0) t.options.CompareNames = false; // the index, not the names, enumerates
      if (trial == 3 && paths.size() > 3) {
        // One file vanishes, one changes its size, one its contents (same size).
        ::unlink(paths[rng() % paths.size()].c_str());
        const std::string& grown = paths[rng() % paths.size()];
        std::string longer = testing::ReadFileBytes(grown);
        longer.append("tail");
        dir.WriteFile(grown.substr(dir.path().size()), longer);
        const std::string& changed = paths[rng() % paths.size()];
        std::string bytes = testing::ReadFileBytes(changed);
        std::reverse(bytes.begin(), bytes.end());
        dir.WriteFile(changed.substr(dir.path().size()), bytes);
      }
      ASSERT_NO_FATAL_FAILURE(Compare(t.options, t.incl, "seed " + std::to_string(seed)));
      skipped += Passes().counters.boundSkips;
    }
  }
  EXPECT_GT(withMatches, compared / 3);
  EXPECT_GT(skipped, 0); // the bound was put to the test
}

// 24-bit BMP pictures of a few motifs, stretched to other heights, with noise or a changed
// area, plus damaged files that cannot be fingerprinted.
std::string Picture(int w, int h, unsigned motif, unsigned noise) {
  std::mt19937 rng(noise);
  const auto pixel = [&](int x, int y) {
    int v = static_cast<int>((x * 255 / w + y * 255 / h * (motif % 3)) / 2 + motif * 37) & 0xFF;
    if (noise != 0) v = std::clamp(v + static_cast<int>(rng() % 31) - 15, 0, 255);
    const auto grey = static_cast<std::uint8_t>(v);
    return testing::Bgr{grey, grey, grey};
  };
  return testing::Bmp24(w, h, pixel);
}

TEST_F(RandomPassTest, ImagePassAgreesWithThePlainLoop) {
  std::int64_t imageSkips = 0;
  std::int64_t contentCompares = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(5000 + seed);
    TempDir dir;
    std::vector<std::string> paths;
    const int files = std::uniform_int_distribution<int>(10, 18)(rng);
    for (int k = 0; k < files; ++k) {
      const unsigned motif = rng() % 3;
      const int w = 120;
      const int h = std::vector<int>{90, 92, 96, 100, 120, 90}[rng() % 6];
      std::string bytes = Picture(w, h, motif, rng() % 3 == 0 ? 0 : rng() % 1000);
      if (rng() % 8 == 0) bytes = bytes.substr(0, bytes.size() / 2); // damaged
      const std::string name = std::string(kFolders[rng() % 3]) + "p" + std::to_string(k) +
                               (rng() % 2 ? ".bmp" : ".BMP");
      paths.push_back(dir.WriteFile(name, bytes));
    }
    for (int trial = 0; trial < 4; ++trial) {
      Trial t = RandomTrial(rng, true, dir, paths);
      t.options.CompareImages = true;
      t.options.Percent = static_cast<std::uint8_t>(std::vector<int>{60, 80, 90, 95}[trial]);
      DiscardFingerprints();
      ASSERT_NO_FATAL_FAILURE(Compare(t.options, t.incl, "seed " + std::to_string(seed)));
      imageSkips += Passes().counters.imageBoundSkips;
      contentCompares += Passes().counters.similarityCompares;
    }
  }
  EXPECT_GT(withMatches, compared / 3);
  // Both bounds and the content fallback were put to the test.
  EXPECT_GT(imageSkips, 0);
  EXPECT_GT(contentCompares, 0);
}

} // namespace
} // namespace vellamor
