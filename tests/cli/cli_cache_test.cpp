// The cache as the command line uses it: --no-cache leaves no file behind, the cache folder and
// file are private, a second run and two runs at once give the output of an uncached run, and a
// cache folder that cannot be written leaves the search uncached but whole.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sqlite3.h>

#include "cache/cachefolder.h"
#include "cli/clirun.h"
#include "support/attacker.h"
#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::TempDir;

std::string Sql(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql,
        [](void* text, int, char** values, char**) {
          *static_cast<std::string*>(text) += std::string(values[0] ? values[0] : "NULL") + "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

class CliCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0); // readable by another user too
    const std::string text = "some words that two files share, and then some more of them. ";
    std::string a;
    for (int i = 0; i < 200; ++i)
      a += text + std::to_string(i);
    dir.WriteFile("data/a", a);
    dir.WriteFile("data/b", a.substr(0, a.size() - 300) + "a different ending of the second");
    dir.WriteFile("data/c", a);
    dir.WriteFile("data/d", "nothing alike at all, " + a.substr(4000));
    plain = Run({"--no-cache"}, dir.Path("unused"));
  }
  // Files changed just now are not kept: wait until they have settled.
  static void LetFilesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

  // vellamor-cli at 80 % over data/ with the cache in cacheHome.
  CliRun Run(std::vector<std::string> extra, const std::string& cacheHome,
             std::function<bool()> before = {}) {
    RunSpec spec;
    spec.args = {"--percent", "80", "--limit", "0", "--normal-priority"};
    spec.args.insert(spec.args.end(), extra.begin(), extra.end());
    spec.args.push_back(dir.Path("data"));
    spec.cacheHome = cacheHome;
    spec.beforeExec = std::move(before);
    return RunCli(spec);
  }
  std::string CacheFile(const std::string& home) const {
    return home + "/vellamor/" + kCacheFileName;
  }

  TempDir dir;
  CliRun plain;
};

TEST_F(CliCacheTest, NoCacheLeavesNoFileBehindAndTheCacheIsPrivate) {
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_NE(plain.out, "");
  EXPECT_FALSE(testing::EntryExists(dir.Path("unused")));

  LetFilesSettle();
  const std::string home = dir.Path("xdg");
  const CliRun first = Run({}, home);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, plain.out);
  EXPECT_EQ(first.err, "");
  struct stat st {};
  ASSERT_EQ(::stat((home + "/vellamor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(CacheFile(home).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Sql(CacheFile(home), "SELECT count(sketch) FROM files"), "4\n");

  const CliRun second = Run({}, home);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, plain.out);
  EXPECT_FALSE(testing::EntryExists(CacheFile(home) + "-wal"));
}

TEST_F(CliCacheTest, TwoRunsAtOnceShareTheCache) {
  LetFilesSettle();
  const std::string home = dir.Path("xdg");
  for (int round = 0; round < 2; ++round) {
    auto one = std::async(std::launch::async, [&] { return Run({}, home); });
    auto two = std::async(std::launch::async, [&] { return Run({}, home); });
    for (const CliRun& run : {one.get(), two.get()}) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out, plain.out) << "round " << round;
    }
  }
  EXPECT_EQ(Sql(CacheFile(home), "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(Sql(CacheFile(home), "SELECT count(sketch) FROM files"), "4\n");
}

TEST_F(CliCacheTest, AReadOnlyCacheFolderLeavesTheSearchUncachedButWhole) {
  const bool root = ::geteuid() == 0;
  const std::string home = dir.MakeDir("xdg");
  const std::string folder = dir.MakeDir("xdg/vellamor");
  std::function<bool()> asOther;
  if (root) {
    // Root writes anywhere: the program runs as another user whose folder it cannot write.
    ASSERT_EQ(::chown(home.c_str(), testing::kNobody, testing::kNoGroup), 0);
    ASSERT_EQ(::chown(folder.c_str(), testing::kNobody, testing::kNoGroup), 0);
    asOther = [] {
      return ::setgroups(0, nullptr) == 0 &&
             ::setresgid(testing::kNoGroup, testing::kNoGroup, testing::kNoGroup) == 0 &&
             ::setresuid(testing::kNobody, testing::kNobody, testing::kNobody) == 0;
    };
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0500), 0);
  const CliRun run = Run({}, home, asOther);
  if (run.exitCode == kNotPermitted) GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, plain.out);
  EXPECT_NE(run.err.find("cache file"), std::string::npos) << run.err;
  // The cache's own problem is no place of the search that could not be read.
  EXPECT_EQ(run.err.find("could not be read"), std::string::npos) << run.err;
  EXPECT_FALSE(testing::EntryExists(folder + kCacheFileName));
}

} // namespace
} // namespace vellamor
