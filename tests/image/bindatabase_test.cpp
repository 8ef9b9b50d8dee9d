// TBinDatabase: file formats byte for byte, id and offset assignment, reuse of free space,
// joining of free entries at open, failure paths (missing data, full disk, unopenable files),
// and the time-stamped store name.
#include "image/bindatabase.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "image/hex32.h"
#include "support/tempdir.h"
#include "util/basics.h"

namespace vellamor {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Le(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// One 20-byte index entry as the index file holds it.
std::string EntryBytes(std::int32_t id, std::int32_t offset, std::int32_t size,
                       std::uint16_t kind = 0, std::uint32_t tag = 0) {
  return Le(static_cast<std::uint32_t>(id), 4) + Le(kind, 2) + Le(0, 2) + Le(tag, 4) +
         Le(static_cast<std::uint32_t>(offset), 4) + Le(static_cast<std::uint32_t>(size), 4);
}

struct Shape {
  std::int32_t id, offset, size;
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> Shapes(const TBinDatabase& store) {
  std::vector<Shape> shapes;
  for (const StoreEntry& e : store.Entries())
    shapes.push_back({e.id, e.offset, e.size});
  return shapes;
}

std::ostream& operator<<(std::ostream& out, const Shape& s) {
  return out << "{" << s.id << "," << s.offset << "," << s.size << "}";
}

class BinDatabaseTest : public ::testing::Test {
protected:
  // Puts text as a new entry; returns its id (or -2 when the put failed).
  std::int32_t PutNew(const std::string& text) {
    std::int32_t id = -1;
    return store.PutString(id, 0, 0, text) ? id : -2;
  }
  std::string Get(std::int32_t id) {
    std::string out = "junk";
    store.GetString(id, out);
    return out;
  }
  // Opens a store over the given index entries and data bytes.
  void OpenWith(const std::string& indexBytes, const std::string& dataBytes) {
    dir.WriteFile("s.hbi", indexBytes);
    dir.WriteFile("s.hbd", dataBytes);
    ASSERT_TRUE(store.Open(base));
  }

  TempDir dir;
  std::string base = dir.Path("s");
  TBinDatabase store;
};

TEST(Base32Text, DigitsAndLeadingZeros) {
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {31, "V"},
      {32, "10"},
      {~0ull, "FVVVVVVVVVVVV"},
      {0x3FF0000000000000ull, "3VS0000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Base32Text(c.value), c.text) << c.value;
}

TEST(StoreBaseName, TemporaryFolderAndTimeStamp) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  EXPECT_EQ(StoreBaseNameAt(1.0), dir.path() + "Vellamor 3VS0000000000");
  EXPECT_EQ(StoreBaseNameAt(46000.5), dir.path() + "Vellamor 41PJM20000000");

  TBinDatabase store;
  ASSERT_TRUE(store.Open(StoreBaseNameAt(46000.5)));
  EXPECT_TRUE(FileExists(dir.path() + "Vellamor 41PJM20000000.hbi"));
  EXPECT_TRUE(FileExists(dir.path() + "Vellamor 41PJM20000000.hbd"));
  store.CloseAndDelete();
  EXPECT_FALSE(FileExists(dir.path() + "Vellamor 41PJM20000000.hbi"));
  EXPECT_FALSE(FileExists(dir.path() + "Vellamor 41PJM20000000.hbd"));
}

TEST(StoreBaseName, CurrentLocalDateTimeCountsDaysSince1899InLocalTime) {
  {
    ScopedEnv tz("TZ", "UTC0");
    ::tzset();
    const double unixDays = static_cast<double>(std::time(nullptr)) / 86400.0;
    const double dateTime = CurrentLocalDateTime();
    // 25569 days lie between 30 December 1899 and 1 January 1970.
    EXPECT_NEAR(dateTime, unixDays + 25569.0, 2.0 / 86400.0);
    ScopedEnv east("TZ", "XYZ-2"); // two hours east of UTC
    ::tzset();
    EXPECT_NEAR(CurrentLocalDateTime() - dateTime, 2.0 / 24.0, 2.0 / 86400.0);
  }
  ::tzset();
}

TEST_F(BinDatabaseTest, FreshStoreGivesIdsInOrderAndWritesExactFiles) {
  ASSERT_TRUE(store.Open(base));
  EXPECT_EQ(PutNew("abc"), 1);
  std::int32_t id = -1;
  ASSERT_TRUE(store.PutString(id, 0x1234, 0xA1B2C3D4u, "defgh"));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Shapes(store), (std::vector<Shape>{{1, 0, 3}, {2, 3, 5}}));
  EXPECT_EQ(Get(1), "abc");
  EXPECT_EQ(Get(2), "defgh");
  // Data is on disk at once; the index only at Close.
  EXPECT_EQ(ReadFileBytes(base + ".hbd"), "abcdefgh");
  EXPECT_EQ(ReadFileBytes(base + ".hbi"), "");
  store.Close();
  EXPECT_EQ(ReadFileBytes(base + ".hbi"),
            EntryBytes(1, 0, 3) + EntryBytes(2, 3, 5, 0x1234, 0xA1B2C3D4u));

  // Reopened, the strings come back and new ids continue after the largest.
  ASSERT_TRUE(store.Open(base));
  EXPECT_EQ(Get(2), "defgh");
  EXPECT_EQ(store.LastId(), 2);
  EXPECT_EQ(PutNew("i"), 3);
}

TEST_F(BinDatabaseTest, SameSizeRewriteStaysInPlace) {
  ASSERT_TRUE(store.Open(base));
  PutNew("abc");
  PutNew("defgh");
  std::int32_t id = 1;
  ASSERT_TRUE(store.PutString(id, 0, 0, "xyz"));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Shapes(store), (std::vector<Shape>{{1, 0, 3}, {2, 3, 5}}));
  EXPECT_EQ(ReadFileBytes(base + ".hbd"), "xyzdefgh");
}

TEST_F(BinDatabaseTest, NewSizeFreesOldPlaceAndReusesExactOrSplitsLastLargerOrAppends) {
  ASSERT_TRUE(store.Open(base));
  PutNew("aaa");   // 1 @0 (3)
  PutNew("bbbbb"); // 2 @3 (5)
  PutNew("cccc");  // 3 @8 (4)
  ASSERT_TRUE(store.DeleteEntry(2));

  // Exact size: id 1 moves from its 3 bytes into the free 5.
  std::int32_t id = 1;
  ASSERT_TRUE(store.PutString(id, 0, 0, "AAAAA"));
  EXPECT_EQ(Shapes(store), (std::vector<Shape>{{0, 0, 3}, {1, 3, 5}, {3, 8, 4}}));
  EXPECT_EQ(Get(1), "AAAAA");

  // Smaller: the only larger free entry is split, the rest stays free right behind.
  EXPECT_EQ(PutNew("dd"), 4);
  EXPECT_EQ(Shapes(store), (std::vector<Shape>{{4, 0, 2}, {0, 2, 1}, {1, 3, 5}, {3, 8, 4}}));

  // Nothing free large enough: appended at the end.
  EXPECT_EQ(PutNew("eeeeee"), 5);
  EXPECT_EQ(Shapes(store).back(), (Shape{5, 12, 6}));
  EXPECT_EQ(Get(3), "cccc");
  EXPECT_EQ(Get(4), "dd");
  EXPECT_EQ(Get(5), "eeeeee");
}

TEST_F(BinDatabaseTest, ExactFreeEntryWinsOverLargerAndTheLastLargerIsSplit) {
  // Free 10, used, free 8, used, free 5.
  OpenWith(EntryBytes(0, 0, 10) + EntryBytes(1, 10, 1) + EntryBytes(0, 11, 8) +
               EntryBytes(2, 19, 1) + EntryBytes(0, 20, 5),
           std::string(25, '.'));
  EXPECT_EQ(PutNew("55555"), 3);
  EXPECT_EQ(store.Entries()[4].id, 3); // the exact 5, though larger ones come first
  EXPECT_EQ(PutNew("4444"), 4);
  // The last larger free entry (8 at offset 11) is split, not the first (10).
  EXPECT_EQ(
      Shapes(store),
      (std::vector<Shape>{{0, 0, 10}, {1, 10, 1}, {4, 11, 4}, {0, 15, 4}, {2, 19, 1}, {3, 20, 5}}));
  EXPECT_EQ(ReadFileBytes(base + ".hbd").substr(11, 4), "4444");
}

TEST_F(BinDatabaseTest, NeighbouringFreeEntriesAreJoinedAtOpen) {
  OpenWith(EntryBytes(0, 0, 3) + EntryBytes(0, 3, 4) + EntryBytes(7, 7, 2) + EntryBytes(0, 9, 1) +
               EntryBytes(0, 10, 1) + EntryBytes(0, 11, 2) +
               "\x01\x02\x03", // a trailing partial entry is ignored
           "aaabbbbXXcdee");
  EXPECT_EQ(Shapes(store), (std::vector<Shape>{{0, 0, 7}, {7, 7, 2}, {0, 9, 4}}));
  EXPECT_EQ(store.LastId(), 7);
  EXPECT_EQ(Get(7), "XX");
  EXPECT_EQ(PutNew("new"), 8); // splits the last larger free entry
  store.Close();
  // The joined index was written back, the partial entry dropped.
  EXPECT_EQ(ReadFileBytes(base + ".hbi"),
            EntryBytes(0, 0, 7) + EntryBytes(7, 7, 2) + EntryBytes(8, 9, 3) + EntryBytes(0, 12, 1));
}

TEST_F(BinDatabaseTest, ReadPastTheEndOfTheDataFileFails) {
  OpenWith(EntryBytes(1, 0, 4) + EntryBytes(2, 4, 100), "abcdefgh");
  EXPECT_EQ(Get(1), "abcd");
  std::string out = "junk";
  EXPECT_FALSE(store.GetString(2, out));
  EXPECT_EQ(out, "");
  EntryView view;
  EXPECT_FALSE(store.ViewEntry(2, view));
}

TEST_F(BinDatabaseTest, UnknownIdsDeletesAndClosedStore) {
  std::string out;
  std::int32_t id = -1;
  // Closed: everything fails.
  EXPECT_FALSE(store.PutString(id, 0, 0, "x"));
  EXPECT_FALSE(store.GetString(1, out));
  EXPECT_FALSE(store.DeleteEntry(1));

  ASSERT_TRUE(store.Open(base));
  PutNew("abc");
  EXPECT_FALSE(store.GetString(9, out));
  EXPECT_FALSE(store.GetString(0, out));
  EXPECT_FALSE(store.GetString(-1, out));
  EXPECT_FALSE(store.DeleteEntry(9));
  EXPECT_TRUE(store.DeleteEntry(0));
  EXPECT_TRUE(store.DeleteEntry(-1));

  // An empty string deletes the entry.
  id = 1;
  EXPECT_TRUE(store.PutString(id, 0, 0, ""));
  EXPECT_FALSE(store.GetString(1, out));
  EXPECT_EQ(Shapes(store), (std::vector<Shape>{{0, 0, 3}}));
}

TEST_F(BinDatabaseTest, CallersOwnIdIsKeptAndNeverGivenOutAgain) {
  ASSERT_TRUE(store.Open(base));
  std::int32_t id = 5;
  ASSERT_TRUE(store.PutString(id, 0, 0, "five"));
  EXPECT_EQ(id, 5);
  EXPECT_EQ(PutNew("next"), 6);
  EXPECT_EQ(Get(5), "five");
  EXPECT_EQ(Get(6), "next");
}

TEST_F(BinDatabaseTest, OffsetsReachingTheLimitAreRefused) {
  constexpr std::int32_t kLimit = INT32_MAX;
  OpenWith(EntryBytes(1, 0, kLimit - 100), "");
  StoreEntry fits{7, 0, 0, 0, 99}; // ends at 2^31 - 2
  StoreEntry reaches{7, 0, 0, 0, 100};
  EXPECT_FALSE(store.AppendEntry(reaches));
  EXPECT_TRUE(store.AppendEntry(fits));
  EXPECT_EQ(fits.offset, kLimit - 100);

  // Through PutString: refused, index unchanged, but the id counter has moved on.
  const auto before = Shapes(store);
  std::int32_t id = -1;
  EXPECT_FALSE(store.PutString(id, 0, 0, "x"));
  EXPECT_EQ(Shapes(store), before);
  EXPECT_EQ(store.LastId(), 2);
}

TEST_F(BinDatabaseTest, FullDiskFailsThePutAndLeavesNoReadableEntry) {
  ASSERT_TRUE(store.Open(base));
  EXPECT_EQ(PutNew("first"), 1);
  // A file size limit makes the data file refuse to grow, as a full disk does.
  auto* old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::int32_t id = -1;
  const bool put = store.PutString(id, 0, 0, std::string(10000, 'z'));
  std::int32_t rewriteId = 1;
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);

  EXPECT_FALSE(put);
  EXPECT_EQ(id, 2);
  std::string out = "junk";
  EXPECT_FALSE(store.GetString(2, out)); // its partly written bytes are never handed out
  EXPECT_EQ(out, "");
  // The store goes on working, and its space is reused.
  EXPECT_EQ(Get(1), "first");
  EXPECT_TRUE(store.PutString(rewriteId, 0, 0, "again"));
  EXPECT_EQ(PutNew(std::string(10000, 'y')), 3);
  EXPECT_EQ(Shapes(store)[1], (Shape{3, 5, 10000}));
  EXPECT_EQ(Get(3), std::string(10000, 'y'));
}

TEST_F(BinDatabaseTest, OpenCreatesMissingFoldersAndFailsWhereItCannot) {
  EXPECT_TRUE(store.Open(dir.Path("a/b/c/store")));
  EXPECT_TRUE(FileExists(dir.Path("a/b/c/store.hbi")));
  EXPECT_TRUE(FileExists(dir.Path("a/b/c/store.hbd")));
  store.Close();

  dir.WriteFile("plain", "x");
  EXPECT_FALSE(store.Open(dir.Path("plain/sub/store")));
  EXPECT_FALSE(store.IsOpen());
  std::int32_t id = -1;
  EXPECT_FALSE(store.PutString(id, 0, 0, "x"));

  // A data file that cannot be opened closes the index again.
  dir.MakeDir("d.hbd");
  EXPECT_FALSE(store.Open(dir.Path("d")));
  EXPECT_FALSE(store.IsOpen());
}

TEST_F(BinDatabaseTest, SymbolicLinksAndTakenNamesAreRefused) {
  const std::string victim = dir.WriteFile("victim", "keep me");
  ASSERT_EQ(::symlink(victim.c_str(), (base + ".hbd").c_str()), 0);
  EXPECT_FALSE(store.Open(base));
  EXPECT_EQ(ReadFileBytes(victim), "keep me");

  dir.WriteFile("t.hbi", "");
  EXPECT_FALSE(store.OpenNew(dir.Path("t")));
  EXPECT_TRUE(store.OpenNew(dir.Path("u")));
}

TEST_F(BinDatabaseTest, CloseKeepsFilesCloseAndDeleteRemovesThem) {
  ASSERT_TRUE(store.Open(base));
  PutNew("abc");
  store.Close();
  EXPECT_TRUE(FileExists(base + ".hbi"));
  EXPECT_TRUE(FileExists(base + ".hbd"));
  ASSERT_TRUE(store.Open(base));
  store.CloseAndDelete();
  EXPECT_FALSE(FileExists(base + ".hbi"));
  EXPECT_FALSE(FileExists(base + ".hbd"));
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.BaseName(), "");
}

TEST_F(BinDatabaseTest, ViewsSeeDataWrittenAfterTheMapWasMade) {
  ASSERT_TRUE(store.Open(base));
  const std::string first(5000, 'a');
  std::string second(70000, 'b');
  second[69999] = 'z';
  PutNew(first);
  EntryView view;
  ASSERT_TRUE(store.ViewEntry(1, view));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), view.size), first);
  PutNew(second);
  EntryView later;
  ASSERT_TRUE(store.ViewEntry(2, later));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(later.data), later.size), second);
  // The earlier view is still valid after the file grew.
  EXPECT_EQ(view.data[4999], 'a');
}

} // namespace
} // namespace vellamor
