#include "search/passes.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/comparefixtures.h"
#include "compare/filecompare.h"
#include "image/imagecompare.h"
#include "search/filesearch.h"
#include "search/passfixture.h"
#include "support/bmpwriter.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "util/runcontrol.h"

namespace vellamor {
namespace {

using testing::Bmp;
using testing::GroupsText;
using testing::ListFiles;
using testing::RandomBytes;
using testing::TempDir;

// "f" followed by n (built in steps: GCC 12 warns wrongly about "literal" + std::string).
std::string Numbered(int n) {
  std::string name = "f";
  name += std::to_string(n);
  return name;
}

class PassTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetProcessState();
    FileSearch().CommonRoot = dir.path();
    FileSearch().ComparingPrefix = "vergleiche: ";
    FileSearch().NumberLocale = "C";
    ASSERT_TRUE(AllocCompareBuffers());
    ASSERT_TRUE(AllocSimilarityBuffers());
  }
  void TearDown() override { testing::ResetProcessState(); }

  std::string File(const std::string& name, const std::string& bytes) {
    return dir.WriteFile(name, bytes);
  }

  int Exact(const TSeekOptionsRec& o) {
    const PassResult result = ExactPass(o);
    status = result.status;
    return result.count;
  }
  int Similar(const TSeekOptionsRec& o, bool incl) {
    const PassResult result = SimilarPass(o, incl);
    status = result.status;
    return result.count;
  }

  static TSeekOptionsRec SimilarOptions(int percent) {
    TSeekOptionsRec o;
    o.Percent = static_cast<std::uint8_t>(percent);
    return o;
  }
  static TSeekOptionsRec NamesOnly(bool similar, bool exts) {
    TSeekOptionsRec o;
    o.CompareContents = false;
    o.CompareNames = true;
    o.SimilarNames = similar;
    o.DifferentExts = exts;
    return o;
  }

  TempDir dir;
  PassStatus status = PassStatus::Completed;
};

TEST_F(PassTest, FolderRelation) {
  struct Case {
    const char* base1;
    const char* base2;
    const char* path1;
    const char* path2;
    FolderRelation mode;
    bool ok;
  };
  constexpr FolderRelation kAny = FolderRelation::Any;
  constexpr FolderRelation kFolders = FolderRelation::DifferentFolders;
  constexpr FolderRelation kBases = FolderRelation::DifferentBaseFolders;
  const Case cases[] = {
      {"", "", "/r/a/x", "/r/a/y", kAny, true},
      {"", "", "/r/a/x", "/r/a/y", kFolders, false},
      {"", "", "/r/a/x", "/r/b/y", kFolders, true},
      {"", "", "/r/a/x", "/r/A/y", kFolders, true}, // paths are compared exactly
      {"", "", "/r/a/x", "/r/a/sub/y", kFolders, true},
      {"/r/one/", "/r/two/", "/r/one/x", "/r/two/y", kBases, true},
      {"/r/one/", "/r/two/", "/r/one/x", "/r/one/sub/y", kBases, false},
      {"/r/one/", "/r/two/", "/r/x", "/r/y", kBases, false},         // both outside
      {"/r/one/", "/r/two/", "/r/one/x", "/r/else/y", kBases, true}, // inside against outside
      {"/r/one/", "/r/two/", "/r/oneX/x", "/r/two/y", kBases, true},
      // Nested base folders: the inner folder's files are the inner folder's side.
      {"/r/outer/", "/r/outer/inner/", "/r/outer/inner/x", "/r/outer/y", kBases, true},
      {"/r/outer/", "/r/outer/inner/", "/r/outer/inner/x", "/r/outer/inner/y", kBases, false},
      {"/r/outer/", "/r/outer/inner/", "/r/outer/inner/deep/x", "/r/outer/inner/y", kBases, false},
      {"/r/outer/inner/", "/r/outer/", "/r/outer/inner/x", "/r/outer/y", kBases, true},
      {"/r/outer/inner/", "/r/outer/", "/r/outer/x", "/r/outer/z/y", kBases, false},
  };
  for (const Case& c : cases) {
    FileSearch().BaseFolder1 = c.base1;
    FileSearch().BaseFolder2 = c.base2;
    EXPECT_EQ(FolderRelationOk(c.path1, c.path2, c.mode), c.ok)
        << c.path1 << " " << c.path2 << " mode " << int(c.mode) << " bases " << c.base1 << " "
        << c.base2;
    EXPECT_EQ(FolderRelationOk(c.path2, c.path1, c.mode), c.ok);
  }
}

TEST_F(PassTest, ExactContentsGroupsCopiesAndLeavesOthers) {
  const std::string r = RandomBytes(5000, 1);
  std::string other = r;
  other[4000] ^= 1; // same size and head, different tail
  ListFiles({File("a.bin", r), File("b.bin", RandomBytes(5000, 2)), File("c.bin", r),
             File("d.bin", other), File("e.bin", r + "x"), File("f.bin", r)});
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 2);
  EXPECT_EQ(status, PassStatus::Completed);
  EXPECT_EQ(GroupsText(), "[a.bin c.bin:100 f.bin:100]");
  EXPECT_EQ(FileSearch().CandidateList->Record(0)->MatchPercent, 100);
}

TEST_F(PassTest, HardLinkAndItsOriginalNeverMatch) {
  const std::string r = RandomBytes(3000, 3);
  const std::string a = File("a.bin", r);
  ASSERT_EQ(::link(a.c_str(), dir.Path("b.bin").c_str()), 0);
  ListFiles({a, dir.Path("b.bin")});
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 0);
  EXPECT_EQ(GroupsText(), "");

  // With a true copy beside them, the copy joins the original, and the link stays alone.
  File("c.bin", r);
  ListFiles({a, dir.Path("b.bin"), dir.Path("c.bin")});
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 1);
  EXPECT_EQ(GroupsText(), "[a.bin c.bin:100]");

  // The same holds for names (a link of the same name in another folder) and for the
  // similar pass.
  dir.MakeDir("l");
  ASSERT_EQ(::link(a.c_str(), dir.Path("l/a.bin").c_str()), 0);
  ListFiles({a, dir.Path("l/a.bin")});
  EXPECT_EQ(Exact(NamesOnly(false, false)), 0);
  ListFiles({a, dir.Path("b.bin")});
  ListFiles({a, dir.Path("b.bin")});
  EXPECT_EQ(Similar(SimilarOptions(60), true), 0);
}

TEST_F(PassTest, DifferentHeadsAreNeverComparedByteByByte) {
  // Equal sizes, heads that differ: no byte comparison at all.
  std::string x = RandomBytes(40000, 4);
  std::string y = x;
  y[10] ^= 0x55;
  ListFiles({File("x.bin", x), File("y.bin", y)});
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 0);
  EXPECT_EQ(Passes().counters.identityCompares, 0);

  // Equal heads, three different tails: the whole-file hashes tell them apart.
  std::string t1 = x, t2 = x, t3 = x;
  t1[39000] ^= 1;
  t2[39001] ^= 1;
  t3[39002] ^= 1;
  ListFiles({File("t1.bin", t1), File("t2.bin", t2), File("t3.bin", t3)});
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 0);
  EXPECT_EQ(Passes().counters.identityCompares, 0);
  EXPECT_EQ(Passes().counters.fullHashes, 3);

  // Small files whose checksums agree (two words swapped) but whose contents differ.
  std::string s1 = RandomBytes(64, 5);
  std::string s2 = s1.substr(4, 4) + s1.substr(0, 4) + s1.substr(8);
  std::string s3 = s1.substr(8, 4) + s1.substr(4, 4) + s1.substr(0, 4) + s1.substr(12);
  ListFiles({File("s1", s1), File("s2", s2), File("s3", s3), File("s4", s1)});
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 1);
  EXPECT_EQ(GroupsText(), "[s1 s4:100]");
  EXPECT_EQ(Passes().counters.identityCompares, 1);
}

TEST_F(PassTest, ReaderThreadsGiveTheSameGroups) {
  std::vector<std::string> files;
  for (int i = 0; i < 60; ++i) {
    // Twenty contents of one size; files i and i+20 and i+40 share contents.
    files.push_back(File(Numbered(100 + i), RandomBytes(2048, i % 20)));
  }
  std::string expected;
  for (int threads : {1, 3}) {
    Passes().workerThreads = threads;
    ListFiles(files);
    TSeekOptionsRec o;
    o.MaxFiles = 0;
    EXPECT_EQ(Exact(o), 40);
    if (expected.empty()) expected = GroupsText();
    EXPECT_EQ(GroupsText(), expected);
  }
  EXPECT_NE(expected.find("[f100 f120:100 f140:100]"), std::string::npos);
}

TEST_F(PassTest, LimitOfOneStopsAfterTheFirstMatchWithItsBase) {
  const std::string r = RandomBytes(1000, 6);
  ListFiles({File("a", r), File("b", r), File("c", r), File("d", r)});
  TSeekOptionsRec o;
  o.MaxFiles = 1;
  EXPECT_EQ(Exact(o), 1);
  EXPECT_EQ(status, PassStatus::LimitReached);
  EXPECT_EQ(GroupsText(), "[a b:100]");

  ListFiles({File("a", r), File("b", r), File("c", r), File("d", r)});
  o.MaxFiles = 2;
  EXPECT_EQ(Exact(o), 2);
  EXPECT_EQ(status, PassStatus::LimitReached);
  EXPECT_EQ(GroupsText(), "[a b:100 c:100]");

  // No limit below 1, and a limit that is not reached leaves the pass completed.
  for (int limit : {0, -5, 4}) {
    ListFiles({File("a", r), File("b", r), File("c", r), File("d", r)});
    o.MaxFiles = limit;
    EXPECT_EQ(Exact(o), 3);
    EXPECT_EQ(status, PassStatus::Completed) << limit;
  }

  ListFiles({File("a", r), File("b", r), File("c", r)});
  auto s = SimilarOptions(80);
  s.MaxFiles = 1;
  EXPECT_EQ(Similar(s, true), 1);
  EXPECT_EQ(status, PassStatus::LimitReached);
  EXPECT_EQ(GroupsText(), "[a b:100]");
}

TEST_F(PassTest, CertainFileIsTheOnlyBase) {
  const std::string r = RandomBytes(1000, 7);
  const std::string other = RandomBytes(1000, 8);
  const std::string certain = File("cert", r);
  ListFiles({certain, File("x", other), File("y", other), File("z", r)});
  TSeekOptionsRec o;
  o.CertainFile = certain;
  EXPECT_EQ(Exact(o), 1);
  EXPECT_EQ(GroupsText(), "[cert z:100]");

  ListFiles({certain, File("x", other), File("y", other), File("z", r)});
  auto s = SimilarOptions(70);
  s.CertainFile = certain;
  EXPECT_EQ(Similar(s, true), 1);
  EXPECT_EQ(GroupsText(), "[cert z:100]");

  // A bare certain name (no file behind it) with names only.
  FileSearch().CommonRoot = "";
  ListFiles({"Holiday.JPG", dir.Path("a/holiday.jpg"), dir.Path("b/holiday.jpg"),
             dir.Path("b/other.jpg")});
  auto n = NamesOnly(false, false);
  n.CertainFile = "Holiday.JPG";
  EXPECT_EQ(Exact(n), 2);
  EXPECT_EQ(GroupsText(), "[Holiday.JPG " + dir.Path("a/holiday.jpg") + ":1 " +
                              dir.Path("b/holiday.jpg") + ":1]");
}

TEST_F(PassTest, CandidateStaysWithItsFirstBase) {
  // c is close to a and closer still to b; a and b are not close enough to each other.
  const std::string cBytes = RandomBytes(40000, 9);
  std::string aBytes = cBytes;
  std::string bBytes = cBytes;
  for (int k = 0; k < 4000; ++k)
    aBytes[1000 + k] ^= 0x5A;
  for (int k = 0; k < 1200; ++k)
    bBytes[30000 + k] ^= 0x5A;
  const std::string a = File("a", aBytes);
  const std::string b = File("b", bBytes);
  const std::string c = File("c", cBytes);
  std::uint8_t which = 0;
  const int ac = ContentSimilarity(a, c, which);
  const int ab = ContentSimilarity(a, b, which);
  const int bc = ContentSimilarity(b, c, which);
  ASSERT_GT(bc, ac);
  ASSERT_GT(ac, ab);
  ListFiles({a, b, c});
  EXPECT_EQ(Similar(SimilarOptions(ab + 1), true), 1);
  EXPECT_EQ(GroupsText(), "[a c:" + std::to_string(ac) + "]");
  EXPECT_EQ(Passes().counters.similarityCompares, 2); // a-b, a-c; c is not tried with b
}

TEST_F(PassTest, SimilarPassSmallAndIdenticalFiles) {
  // Below 200 bytes nothing is similar, not even exact copies.
  const std::string small = RandomBytes(150, 10);
  ListFiles({File("s1", small), File("s2", small)});
  EXPECT_EQ(Similar(SimilarOptions(60), true), 0);
  EXPECT_EQ(Passes().counters.similarityCompares, 0);

  // Exact copies are reported with 100 only when identical files are included.
  const std::string big = RandomBytes(5000, 11);
  std::string near = big;
  for (int k = 0; k < 300; ++k)
    near[2000 + k] ^= 1;
  for (bool incl : {true, false}) {
    ListFiles({File("a", big), File("b", big), File("c", near)});
    const int n = Similar(SimilarOptions(80), incl);
    const std::string groups = GroupsText();
    if (incl) {
      EXPECT_EQ(n, 2);
      EXPECT_EQ(groups.substr(0, 10), "[a b:100 c");
    } else {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(groups.substr(0, 4), "[a c");
    }
  }
}

// Pairs at the edge of the content bound, each with the groups the plain comparison gives: the
// sketches may rule out only pairs below the threshold, and must find the pairs at it.
TEST_F(PassTest, PairsAtTheEdgeOfTheContentBound) {
  const std::string x = RandomBytes(4000, 30); // 20 blocks of 200 bytes
  const std::string half = x.substr(0, 2000);
  std::string oneBlock = x; // the first of its twenty blocks changed: exactly 95 %
  for (int k = 0; k < 200; ++k)
    oneBlock[k] ^= 0x21;
  std::string flipped = x; // a byte changed in every block: nothing of it is found
  for (int b = 0; b < 20; ++b)
    flipped[b * 200 + 77] ^= 1;
  std::string smallFlipped = x.substr(0, 200); // 20 blocks of 10 bytes
  smallFlipped[105] ^= 1;
  std::string smallTwice = smallFlipped;
  smallTwice[13] ^= 1;
  const std::string zeros(4000, '\0');
  const std::string mostlyZeros = std::string(3400, '\0') + RandomBytes(600, 31);
  struct Case {
    const char* what;
    std::string first, second;
    int percent;
    const char* groups;
  };
  const Case cases[] = {
      {"one block in twenty changed", x, oneBlock, 95, "[a b:95]"},
      {"the same, the changed file first", oneBlock, x, 95, "[a b:95]"},
      {"equal sizes: the base is searched for the candidate's blocks", half + x.substr(2000),
       half + half, 90, "[a b:100]"},
      {"the same the other way round", half + half, half + x.substr(2000), 90, ""},
      {"a byte changed in every block", x, flipped, 60, ""},
      {"zeros against mostly zeros", zeros, mostlyZeros, 85, "[a b:85]"},
      {"the smallest blocks, one byte changed", x.substr(0, 200), smallFlipped, 95, "[a b:95]"},
      {"the smallest blocks, two bytes changed", x.substr(0, 200), smallTwice, 95, ""},
      {"the smallest blocks, a copy one byte longer", x.substr(0, 200), x.substr(0, 201), 99,
       "[a b:99]"},
  };
  for (const Case& c : cases) {
    ListFiles({File("a", c.first), File("b", c.second)});
    Similar(SimilarOptions(c.percent), false);
    EXPECT_EQ(GroupsText(), c.groups) << c.what;
  }
}

TEST_F(PassTest, ImagesAtHundredOfDifferentSizesStayWithoutIdenticalFiles) {
  const std::string a = File("a.bmp", Bmp(160, 120, 1));
  const std::string b = File("b.bmp", Bmp(160, 120, 1));
  const std::string c = File("c.bmp", Bmp(160, 120, 1, 4000));
  const std::string d = File("d.bmp", Bmp(160, 120, 2));
  auto o = SimilarOptions(90);
  o.CompareImages = true;
  ListFiles({a, b, c, d});
  EXPECT_EQ(Similar(o, false), 1);
  EXPECT_EQ(GroupsText(), "[a.bmp c.bmp:100]");
  ListFiles({a, b, c, d});
  EXPECT_EQ(Similar(o, true), 2);
  EXPECT_EQ(GroupsText(), "[a.bmp b.bmp:100 c.bmp:100]");
}

TEST_F(PassTest, NestedBaseFoldersWithDifferentBaseFolders) {
  const std::string r = RandomBytes(700, 12);
  FileSearch().CommonRoot = "";
  FileSearch().BaseFolder1 = dir.Path("outer/");
  FileSearch().BaseFolder2 = dir.Path("outer/inner/");
  const std::string w = File("outer/inner/w", r);
  const std::string y = File("outer/inner/y", r);
  const std::string x = File("outer/x", r);
  const std::string z = File("outer/z", r);
  TSeekOptionsRec o;
  o.FolderMode = FolderRelation::DifferentBaseFolders;
  ListFiles({w, y, x, z});
  EXPECT_EQ(Exact(o), 2);
  EXPECT_EQ(GroupsText(), "[" + w + " " + x + ":100 " + z + ":100]");

  // Different folders only: z shares its base's folder and stays out.
  o.FolderMode = FolderRelation::DifferentFolders;
  ListFiles({x, z, w, y});
  EXPECT_EQ(Exact(o), 2);
  EXPECT_EQ(GroupsText(), "[" + x + " " + w + ":100 " + y + ":100]");
}

TEST_F(PassTest, NamesOnly) {
  FileSearch().CommonRoot = "";
  const std::vector<std::string> names = {
      "/n/a/Report.txt", "/n/b/report.TXT",  "/n/c/Copy of report.txt", "/n/d/report (1).txt",
      "/n/e/report.doc", "/n/f/report.pdf",  "/n/g/photo.jpg",          "/n/h/photo.png",
      "/n/i/photo.mp3",  "/n/j/reports.txt", "/n/k/rep\xffort.txt"};
  struct Case {
    bool similar;
    bool exts;
    const char* groups;
  };
  const Case cases[] = {
      {false, false, "[/n/a/Report.txt /n/b/report.TXT:1]"},
      {false, true,
       "[/n/a/Report.txt /n/b/report.TXT:1 /n/e/report.doc:1 /n/f/report.pdf:1]"
       "[/n/g/photo.jpg /n/h/photo.png:1 /n/i/photo.mp3:1]"},
      {true, false,
       "[/n/a/Report.txt /n/b/report.TXT:1 /n/c/Copy of report.txt:1 /n/d/report (1).txt:1 "
       "/n/j/reports.txt:1 /n/k/rep\xffort.txt:1][/n/e/report.doc /n/f/report.pdf:1]"
       "[/n/g/photo.jpg /n/h/photo.png:1]"},
      {true, true,
       "[/n/a/Report.txt /n/b/report.TXT:1 /n/c/Copy of report.txt:1 /n/d/report (1).txt:1 "
       "/n/e/report.doc:1 /n/f/report.pdf:1 /n/j/reports.txt:1 /n/k/rep\xffort.txt:1]"
       "[/n/g/photo.jpg /n/h/photo.png:1 /n/i/photo.mp3:1]"},
  };
  for (const Case& c : cases) {
    ListFiles(names);
    Exact(NamesOnly(c.similar, c.exts));
    EXPECT_EQ(GroupsText(), c.groups) << c.similar << c.exts;
  }
}

TEST_F(PassTest, VanishedFilesAreGivenUp) {
  const std::string r = RandomBytes(20000, 13);
  std::string near = r;
  for (int k = 0; k < 500; ++k)
    near[k * 7] ^= 1;
  // The base vanishes: it is given up after its first comparison; the others still pair.
  const std::string a = File("a", r);
  const std::string b = File("b", near);
  const std::string c = File("c", r);
  ListFiles({a, b, c});
  ::unlink(a.c_str());
  EXPECT_EQ(Similar(SimilarOptions(60), true), 1);
  EXPECT_EQ(FileSearch().CandidateList->Record(0)->Checksum, -1);
  EXPECT_EQ(GroupsText(),
            "[b c:" + std::to_string(FileSearch().CandidateList->Record(2)->MatchPercent) + "]");
  EXPECT_EQ(Passes().counters.similarityCompares, 2); // a-b fails, b-c

  // A candidate vanishes: skipped from then on, never a base.
  File("a", r);
  ListFiles({a, b, c});
  ::unlink(b.c_str());
  EXPECT_EQ(Similar(SimilarOptions(60), true), 1);
  EXPECT_EQ(FileSearch().CandidateList->Record(1)->Checksum, -1);
  EXPECT_EQ(GroupsText(), "[a c:100]");
  EXPECT_EQ(Passes().counters.similarityCompares, 2); // a-b fails, a-c

  // The exact pass: an unreadable file matches nothing.
  File("b", near);
  ListFiles({a, File("b2", r), c});
  ::unlink(a.c_str());
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 1);
  EXPECT_EQ(GroupsText(), "[b2 c:100]");
}

TEST_F(PassTest, ReportsCountLineTitleAndMatches) {
  std::vector<std::string> lines;
  std::vector<std::string> memo;
  std::vector<std::string> titles;
  int replaced = 0;
  FileSearch().StatusHook = [&](const std::string& line) { lines.push_back(line); };
  Passes().hooks.appendStatusLine = [&](const std::string& line) {
    memo.push_back(line);
    return static_cast<int>(memo.size()) - 1;
  };
  Passes().hooks.replaceStatusLine = [&](int index, const std::string& line) {
    ++replaced;
    memo.at(static_cast<std::size_t>(index)) = line;
  };
  Passes().hooks.setTitle = [&](const std::string& t) { titles.push_back(t); };
  memo.push_back("vergleiche 3 Dateien");

  const std::string r = RandomBytes(600, 14);
  ListFiles({File("a", r), File("b", r), File("c", r)});
  SetProgressMax(1);
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 2);
  ASSERT_EQ(memo.size(), 2u);
  EXPECT_EQ(memo[1], "2 Duplikate gefunden (1 KB)");
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"vergleiche: b", "vergleiche: c"}));

  memo.resize(1);
  lines.clear();
  ListFiles({File("a", r), File("b", r)});
  EXPECT_EQ(Similar(SimilarOptions(90), true), 1);
  // The similar pass first reads its files, and says so in a line of its own.
  ASSERT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo[1], "2 Dateien gelesen (1 KB)");
  EXPECT_EQ(memo[2], "1 ähnliche Dateien gefunden (1 KB)");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"vergleiche: b", "100% Übereinstimmung: " + dir.Path("a"),
                                      "            " + dir.Path("b")}));
  // The bar counts the two files read, then the base: 0% as reading starts, 2 of 3 at the
  // first base; a value is not written again while it stays.
  EXPECT_EQ(titles, (std::vector<std::string>{"0%", "66%"}));

  memo.resize(1);
  ListFiles({File("a.txt", ""), File("A.TXT", "")});
  Exact(NamesOnly(false, false));
  EXPECT_EQ(memo[1], "1 gleiche Namen gefunden (1 KB)");
  memo.resize(1);
  ListFiles({File("a.txt", ""), File("a.doc", "")});
  Exact(NamesOnly(false, true));
  EXPECT_EQ(memo[1], "1 ähnliche Namen gefunden (1 KB)");
}

// Disk images of 2 GiB and more: sparse files whose data is a tail, so a byte comparison reads
// little. Sizes that do not fit 32 bits still pair by equal size, and the count line adds them.
TEST_F(PassTest, FilesOf2GiBAndMoreAreComparedWhole) {
  std::vector<std::string> memo;
  Passes().hooks.appendStatusLine = [&](const std::string& line) {
    memo.push_back(line);
    return static_cast<int>(memo.size()) - 1;
  };
  Passes().hooks.replaceStatusLine = [&](int index, const std::string& line) {
    memo.at(static_cast<std::size_t>(index)) = line;
  };
  const auto image = [&](const std::string& name, std::int64_t size, const std::string& tail) {
    const std::string path = dir.Path(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(fd);
    return path;
  };
  const std::int64_t big = (3LL << 30) + 5;
  const std::string tail = RandomBytes(4000, 15);
  std::string otherTail = tail;
  otherTail[3990] ^= 1;
  // a and b are copies; c and d differ near the end; e is 4 GiB larger than a (equal in its low
  // 32 bits); f and g are a pair of exactly 2 GiB. (Pairs only: three files of one size and
  // head would be told apart by whole-file hashes, which read the holes.)
  ListFiles({image("a.img", big, tail), image("b.img", big, tail), image("c.img", big + 1, tail),
             image("d.img", big + 1, otherTail), image("e.img", big + (4LL << 30), tail),
             image("f.img", 2LL << 30, tail), image("g.img", 2LL << 30, tail)});
  EXPECT_EQ(Exact(TSeekOptionsRec{}), 2);
  EXPECT_EQ(GroupsText(), "[a.img b.img:100][f.img g.img:100]");
  EXPECT_EQ(FileSearch().CandidateList->Record(0)->Size, big);
  ASSERT_EQ(memo.size(), 1u);
  EXPECT_EQ(memo[0], "2 Duplikate gefunden (5.0 GB)");
}

TEST_F(PassTest, TitlePercentFollowsProgress) {
  std::vector<std::string> titles;
  Passes().hooks.setTitle = [&](const std::string& t) { titles.push_back(t); };
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i)
    files.push_back(File(Numbered(i), RandomBytes(300 + 100 * i, 20 + i)));
  ListFiles(files);
  SetProgressMax(4);
  Similar(SimilarOptions(99), true);
  // Six files read, then the bases 0 to 4: the maximum grows by the files read.
  EXPECT_EQ(titles, (std::vector<std::string>{"0%", "60%", "70%", "80%", "90%", "100%"}));
  EXPECT_EQ(Passes().progressMax, 10);
  EXPECT_EQ(Passes().progressPosition, 10);
  // The last value is kept across passes: the next pass starts by writing 0% again.
  titles.clear();
  ListFiles(files);
  Similar(SimilarOptions(99), true);
  EXPECT_EQ(titles.front(), "0%");
}

TEST_F(PassTest, CancelAndClosingStopThePassAndKeepItsGroups) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i)
    files.push_back(File(Numbered(100 + i), RandomBytes(1000 + i / 2, i / 2)));
  struct Case {
    bool cancel;
    bool closing;
    PassStatus expected;
  };
  for (const Case c :
       {Case{true, false, PassStatus::Cancelled}, Case{false, true, PassStatus::Closing},
        Case{true, true, PassStatus::Closing}}) {
    for (bool similar : {false, true}) {
      ResetRunControl();
      bool stop = false;
      RunControl().processMessages = [&] {
        if (!stop) return;
        if (c.cancel) SetCancelRequested(true);
      };
      RunControl().terminating = [&] { return stop && c.closing; };
      // The first match asks to stop (its count line pumps messages).
      Passes().hooks.appendStatusLine = [&](const std::string& line) {
        if (line.find("gefunden") != std::string::npos) stop = true;
        return 0;
      };
      ListFiles(files);
      TSeekOptionsRec o = similar ? SimilarOptions(90) : TSeekOptionsRec{};
      o.MaxFiles = 0;
      const int n = similar ? Similar(o, true) : Exact(o);
      EXPECT_EQ(status, c.expected) << similar;
      EXPECT_GE(n, 1);
      EXPECT_LT(n, 20);
      EXPECT_NE(GroupsText().find("[f100 f101:100]"), std::string::npos);
    }
  }
}

} // namespace
} // namespace vellamor
