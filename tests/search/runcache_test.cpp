// The cache across runs as searches use it: a second run over unchanged files takes its
// fingerprints, sketches and head checksums from the cache and finds the same groups; a file
// rewritten with its old size and modification time is computed again; a damaged cache file is
// set aside with one line in the error log; values that are not whole are never used.
#include "search/runcache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "compare/comparefixtures.h"
#include "filter/filter.h"
#include "image/imagecompare.h"
#include "search/passes.h"
#include "search/passfixture.h"
#include "search/searchsession.h"
#include "support/tempdir.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::Bmp;
using testing::TempDir;

// Answers no question; keeps the groups of the result as text.
class QuietFrontEnd : public SearchFrontEnd {
public:
  std::string groups;
  void ShowError(const std::string& text, SearchControl) override { groups += "error:" + text; }
  void ShowInfo(const std::string&) override {}
  void ShowWarning(const std::string&) override {}
  bool AskYesCancel(const std::string&) override { return false; }
  int ShowResults() override {
    groups = testing::GroupsText();
    return CountGroupedCandidates();
  }
};

class RunCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetAll();
    FileSearch().CollationLocale = "C.UTF-8";
    FileSearch().NumberLocale = "C";
    Passes().workerThreads = 2;
    RunCache().enabled = true;
    RunCache().folder = CacheFolder();
    RunCache().settleNs = 0; // the fixture files were made a moment ago
  }
  void TearDown() override { ResetAll(); }
  static void ResetAll() {
    ResetSearchSession();
    ResetFileSearch();
    ResetRunControl();
    ResetFilter();
    ResetPasses();
    ResetImageCompare();
    ResetRunCache();
  }
  std::string CacheFolder() const { return dir.Path("cache/vellamor/"); }
  std::string CacheFile() const { return CacheFolder() + kCacheFileName; }

  // One search over data/ at percent (images or contents); the groups found.
  std::string Search(int percent, bool images) {
    ResetFilter();
    Filter().ImagesOnly = images;
    if (images) ForceImageExtensions();
    SearchControls controls;
    controls.Folder1 = dir.Path("data/");
    controls.PercentText = std::to_string(percent) + "%";
    controls.MaxFilesText = "0";
    controls.LowPriority = false;
    QuietFrontEnd fe;
    const SearchOutcome outcome = RunSearch(controls, fe);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.status, PassStatus::Completed);
    return fe.groups;
  }
  std::string Data(const std::string& name, const std::string& bytes) {
    return dir.WriteFile("data/" + name, bytes);
  }
  // Four pictures: a and b alike, c and d apart.
  void MakePictures() {
    Data("a.bmp", Bmp(160, 120, 1));
    Data("b.bmp", Bmp(160, 120, 1, 900));
    Data("c.bmp", Bmp(160, 120, 2));
    Data("d.bmp", Bmp(120, 160, 3));
  }
  // Small files (kept in memory by the pass) and large ones, in pairs that share most bytes.
  void MakeContents() {
    const std::string small = testing::RandomBytes(3000, 1);
    const std::string large = testing::RandomBytes(150000, 2);
    Data("s1", small);
    Data("s2", small.substr(0, 2800) + testing::RandomBytes(200, 3));
    Data("s3", small);
    Data("l1", large);
    Data("l2", large.substr(0, 140000) + testing::RandomBytes(10000, 4));
    Data("l3", testing::RandomBytes(150000, 5));
  }

  TempDir dir;
};

TEST_F(RunCacheTest, ASecondImageRunTakesFingerprintsAndSketchesFromTheCache) {
  MakePictures();
  const std::string first = Search(85, true);
  const PassCounters made = Passes().counters;
  EXPECT_EQ(made.decodes, 4);
  EXPECT_EQ(made.sketchesMade, 4);
  EXPECT_EQ(made.cachedFingerprints, 0);
  EXPECT_NE(first.find("a.bmp"), std::string::npos) << first;
  EXPECT_EQ(RunCache().last.stored, 8);

  const std::string second = Search(85, true);
  const PassCounters cached = Passes().counters;
  EXPECT_EQ(second, first);
  EXPECT_EQ(cached.decodes, 0);
  EXPECT_EQ(cached.sketchesMade, 0);
  EXPECT_EQ(cached.cachedFingerprints, 4);
  EXPECT_EQ(cached.cachedSketches, 4);
  EXPECT_EQ(cached.imageCompares + cached.imageBoundSkips,
            made.imageCompares + made.imageBoundSkips);
}

TEST_F(RunCacheTest, ASecondContentRunTakesSketchesAndHeadChecksumsFromTheCache) {
  MakeContents();
  // Similar contents: sketches; the small files are still read, to be kept in memory.
  const std::string similar = Search(80, false);
  EXPECT_EQ(Passes().counters.sketchesMade, 6);
  EXPECT_EQ(Search(80, false), similar);
  EXPECT_EQ(Passes().counters.sketchesMade, 0);
  EXPECT_EQ(Passes().counters.cachedSketches, 6);
  EXPECT_NE(similar.find("[l1 l2:"), std::string::npos) << similar;

  // Equal contents: head checksums; identity is still confirmed byte by byte (l1 and l2 share
  // their heads).
  const std::string exact = Search(100, false);
  EXPECT_EQ(exact, "[s1 s3:100]");
  EXPECT_EQ(Passes().counters.headChecksums, 6);
  EXPECT_EQ(Passes().counters.identityCompares, 2);
  EXPECT_EQ(Search(100, false), exact);
  EXPECT_EQ(Passes().counters.headChecksums, 0);
  EXPECT_EQ(Passes().counters.cachedHeadChecksums, 6);
  EXPECT_EQ(Passes().counters.identityCompares, 2);
}

TEST_F(RunCacheTest, AFileRewrittenWithItsOldSizeAndModificationTimeIsComputedAgain) {
  MakePictures();
  const std::string a2 = Data("a2.bmp", Bmp(160, 120, 1));
  EXPECT_NE(Search(95, true).find("a2.bmp"), std::string::npos);
  EXPECT_EQ(Search(100, false), "[a.bmp a2.bmp:100]");

  struct stat before {};
  ASSERT_EQ(::stat(a2.c_str(), &before), 0);
  std::string negative = Bmp(160, 120, 1); // the same picture in negative, of the same size
  for (std::size_t i = 54; i < negative.size(); ++i)
    negative[i] = static_cast<char>(~negative[i]);
  Data("a2.bmp", negative);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, a2.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(a2.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  const std::string images = Search(95, true);
  EXPECT_EQ(images.find("a2.bmp"), std::string::npos) << images;
  EXPECT_EQ(Passes().counters.decodes, 1);
  EXPECT_EQ(Passes().counters.sketchesMade, 1);
  EXPECT_EQ(Passes().counters.cachedFingerprints, 4);
  EXPECT_EQ(Search(100, false), "");
  EXPECT_EQ(Passes().counters.headChecksums, 1);
}

TEST_F(RunCacheTest, AFileChangedJustBeforeTheRunIsNotKept) {
  RunCache().settleNs = 60'000'000'000; // every fixture file changed within the last minute
  MakePictures();
  const std::string first = Search(85, true);
  EXPECT_EQ(Search(85, true), first);
  EXPECT_EQ(Passes().counters.decodes, 4);
  EXPECT_EQ(RunCache().last.stored, 0);
}

TEST_F(RunCacheTest, ADamagedCacheFileIsSetAsideWithOneLineInTheErrorLog) {
  const struct {
    const char* what;
    bool cut;
  } damages[] = {{"garbage", false}, {"cut off", true}};
  MakeContents();
  for (const auto& d : damages) {
    testing::RemoveTree(dir.Path("cache"));
    const std::string plain = Search(80, false);
    const std::string bytes = testing::ReadFileBytes(CacheFile());
    ASSERT_GT(bytes.size(), 2u * 4096) << d.what;
    if (d.cut) {
      ASSERT_EQ(::truncate(CacheFile().c_str(), 4096), 0);
    } else {
      std::ofstream(CacheFile(), std::ios::binary) << testing::RandomBytes(bytes.size(), 7);
    }
    const int errors = FileSearch().LoggedErrors;
    EXPECT_EQ(Search(80, false), plain) << d.what;
    EXPECT_EQ(FileSearch().LoggedErrors, errors + 1) << d.what;
    EXPECT_NE(FileSearch().LastLoggedError.find("set aside"), std::string::npos)
        << FileSearch().LastLoggedError;
    EXPECT_EQ(Passes().counters.sketchesMade, 6) << d.what;
    EXPECT_TRUE(testing::EntryExists(CacheFolder() + kCacheAsideName)) << d.what;
    // The new file was filled by that run.
    EXPECT_EQ(Search(80, false), plain) << d.what;
    EXPECT_EQ(Passes().counters.cachedSketches, 6) << d.what;
    EXPECT_EQ(FileSearch().LoggedErrors, errors + 1) << d.what;
  }
}

TEST_F(RunCacheTest, ValuesThatAreNotWholeAreNeverUsed) {
  MakePictures();
  const std::string plain = Search(85, true);
  testing::RemoveTree(dir.Path("cache"));
  // Values stored under the keys the files have now, with valid check values: a fingerprint and
  // a sketch that are cut short for a.bmp, a whole fingerprint for b.bmp.
  const auto keyOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return CacheKeyOfStat(st);
  };
  {
    CacheOptions o;
    o.folder = CacheFolder();
    o.contentVersion = RunCacheContentVersion();
    std::string problem;
    auto cache = FileCache::Open(o, problem);
    ASSERT_TRUE(cache) << problem;
    const std::string a = dir.Path("data/a.bmp");
    const std::string b = dir.Path("data/b.bmp");
    std::string whole = FingerprintBytesOfFile(a);
    ASSERT_TRUE(FingerprintWhole(whole));
    cache->Put(keyOf(a), a, CacheItem::Fingerprint, whole.substr(0, whole.size() - 1));
    cache->Put(keyOf(a), a, CacheItem::Sketch, "not a sketch");
    cache->Put(keyOf(b), b, CacheItem::Fingerprint, FingerprintBytesOfFile(b));
  }
  EXPECT_EQ(Search(85, true), plain);
  EXPECT_EQ(Passes().counters.decodes, 3);
  EXPECT_EQ(Passes().counters.cachedFingerprints, 1);
  EXPECT_EQ(Passes().counters.sketchesMade, 4);
}

TEST_F(RunCacheTest, SwitchedOffTheSearchMakesNoCache) {
  RunCache().enabled = false;
  MakeContents();
  Search(80, false);
  Search(100, false);
  EXPECT_FALSE(testing::EntryExists(dir.Path("cache")));
  EXPECT_EQ(Passes().counters.cachedHeadChecksums, 0);
}

} // namespace
} // namespace vellamor
