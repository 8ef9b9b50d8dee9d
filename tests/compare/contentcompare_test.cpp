/*
 * Tests for the whole-file comparison routines: the size ratio, the head checksum, byte-for-byte
 * identity and block similarity, plus the shared buffers they read into. A fixture resets run
 * control and the compare buffers around each test. It also installs a message-queue hook, and
 * because the queue runs between chunks, that hook is how tests count chunk steps and inject a
 * cancel, a truncation, an unlink or nested work at a chosen point. ReferenceSimilarity recomputes
 * the block similarity from in-memory strings, and the similarity tests require both its
 * percentage and its count of queue calls.
 */
#include "compare/contentcompare.h"

#include "compare/comparefixtures.h"
#include "support/tempdir.h"
#include "util/runcontrol.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vellamor {
namespace {

using testing::RandomBytes;
using testing::TempDir;

// Shared fixture: a temporary directory for the files under test and a counter that the installed
// message hook increments.
class ContentCompareTest : public ::testing::Test {
protected:
  // Resetting before and after each test keeps one test's cancel flag, hook and freed or allocated
  // buffers from carrying into the next.
  void SetUp() override {
    ResetRunControl();
    ResetCompareBuffers();
  }
  void TearDown() override {
    ResetRunControl();
    ResetCompareBuffers();
  }

  // Installs a message-queue hook that counts its calls and runs action on call number `at`.
  void OnMessages(int at, std::function<void()> action) {
    // The counter is not reset here, so tests that install a hook more than once set messageCalls_
    // to 0 first. With at equal to 0 and no action, the hook only counts, because the
    // pre-incremented counter starts at 1.
    RunControl().processMessages = [this, at, action] {
      if (++messageCalls_ == at && action) action();
    };
  }

  TempDir dir_;
  // Number of times the installed hook has run since it was last zeroed; the tests compare it with
  // expected chunk or block counts.
  int messageCalls_ = 0;
};

// The block similarity done the plain way: every block of the smaller file is read
// and searched (first occurrence) in every window of two chunks until found. Counts the points
// where the message queue runs.
struct Reference {
  // Stays -1 when the smaller string is too short for blocks of at least 10 bytes, which is the
  // same refusal value the tested function returns.
  int percent = -1;
  int messageCalls = 0;
};

// The smaller string is cut into blocks and the larger is scanned in 262,144-byte chunks. Each
// window is the previous chunk plus the new one, so a block that crosses a chunk border is still
// found. The percentage is the total length of found blocks over the larger size.
Reference ReferenceSimilarity(const std::string& first, const std::string& second) {
  Reference ref;
  // On equal sizes the first argument is the searched one; the "equal sizes, first is searched"
  // case depends on this tie rule.
  const bool firstIsLarge = first.size() >= second.size();
  const std::string& large = firstIsLarge ? first : second;
  const std::string& small = firstIsLarge ? second : first;
  const std::int64_t sizeS = static_cast<std::int64_t>(small.size());
  // At least 20 blocks; more only once sizeS / 174762 reaches 20, that is from 3,495,240 bytes.
  // For 400,000 bytes: 400000 / 174762 = 2, plus 1 is 3, so 20 blocks of d = 20,000.
  const std::int64_t count = std::max<std::int64_t>(sizeS / 174762 + 1, 20);
  const std::int64_t d = sizeS / count;
  // With 20 blocks, d falls below 10 exactly when the smaller string is under 200 bytes (199 / 20
  // = 9).
  if (d < 10) return ref;
  struct Block {
    std::int64_t offset, length, found;
  };
  std::vector<Block> blocks;
  for (std::int64_t i = 0; i < count; ++i)
    blocks.push_back({d * i, d, -1});
  // The last block absorbs the remainder: 400,019 bytes give 19 blocks of 20,000 and a last block
  // of 20,019.
  blocks.back().length += sizeS - count * d;

  std::string window;
  std::size_t previous = 0;
  std::size_t position = 0;
  std::size_t remaining = large.size();
  while (remaining > 0) {
    // On the first pass previous is 0 and the window is still empty. After that only the last
    // chunk's bytes are kept, so the window never exceeds two chunks.
    if (previous > 0 && window.size() > previous) window = window.substr(window.size() - previous);
    const std::size_t chunk = std::min<std::size_t>(remaining, 262144);
    window += large.substr(position, chunk);
    position += chunk;
    // Blocks already found are skipped in later windows, so each window costs one queue call per
    // block still pending.
    for (auto& b : blocks) {
      if (b.found != -1) continue;
      ++ref.messageCalls;
      const std::string block =
          small.substr(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.length));
      const void* at = memmem(window.data(), window.size(), block.data(), block.size());
      // Only whether found is non-negative matters for the result; the offset itself is not used.
      if (at != nullptr) b.found = static_cast<const char*>(at) - window.data();
    }
    remaining -= chunk;
    previous = chunk;
  }
  std::int64_t sum = 0;
  for (const auto& b : blocks) {
    if (b.found >= 0) sum += b.length;
  }
  // Integer division truncates: 200,000 found bytes of a 1,200,000-byte file give 16, not 16.67.
  ref.percent = static_cast<int>(sum * 100 / static_cast<std::int64_t>(large.size()));
  return ref;
}

// ---- SizeRatio ----------------------------------------------------------------------------

TEST(SizeRatioTest, TruncatesTheQuotientAndNeedsTwoHundredBytes) {
  struct Case {
    std::int64_t a, b;
    int expected;
  };
  const Case cases[] = {
      {199, 1000, 0},
      {1000, 199, 0},
      {200, 200, 100},
      {300, 1000, 30},
      {999, 1000, 99},
      {1000, 999, 99},
      {0, 0, 0},
      {199, 199, 0},
      {290, 1000, 29},                   // 0.29 * 100 in double arithmetic is 28.999...
      {5000000000LL, 10000000000LL, 50}, // beyond 32-bit sizes
  };
  // The cases pin three rules: the result is 0 when the smaller size is below 200 bytes, the
  // quotient is truncated (999 of 1000 gives 99), and sizes beyond 32 bits still divide exactly.
  for (const auto& c : cases) {
    EXPECT_EQ(SizeRatio(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

// ---- HeadChecksum --------------------------------------------------------------------------

TEST_F(ContentCompareTest, HeadChecksumSumsLittleEndianWordsOfTheHead) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t expected;
  };
  // 30,720 bytes are exactly 7,680 four-byte words, a full head with no partial word.
  const std::string ff(30720, '\xFF');
  const Case cases[] = {
      {"empty", "", 1},
      {"one byte", "A", 1},
      {"three bytes", "ABC", 1},
      {"one word", std::string("\x01\x02\x03\x04", 4), 0x04030201},
      {"partial word ignored", std::string("\x01\x02\x03\x04\x05\x06", 6), 0x04030201},
      {"sum zero becomes 1", std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 8), 1},
      {"sum all ones becomes 1", std::string("\xFF\xFF\xFF\xFF", 4), 1},
      {"sum wraps around", std::string("\xFF\xFF\xFF\xFF\x03\x00\x00\x00", 8), 2},
      // 7680 words of 0xFFFFFFFF wrap to 2^32 - 7680.
      {"head of 0xFF", ff, -7680},
      {"bytes past the head do not count", ff + std::string(5000, '\x11'), -7680},
  };
  for (const auto& c : cases) {
    // Every case reuses the same file name, so each write replaces the previous case's contents.
    const std::string path = dir_.WriteFile("f.bin", c.bytes);
    EXPECT_EQ(HeadChecksum(path), c.expected) << c.name;
  }
}

// Every unreadable input, including an empty path and a directory, yields -1, which the mapping of
// sums 0 and -1 to 1 keeps apart from any real checksum.
TEST_F(ContentCompareTest, HeadChecksumIsMinusOneForWhatCannotBeRead) {
  EXPECT_EQ(HeadChecksum(dir_.Path("missing.bin")), -1);
  EXPECT_EQ(HeadChecksum(dir_.MakeDir("folder")), -1);
  EXPECT_EQ(HeadChecksum(""), -1);
  const std::string fifo = dir_.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(HeadChecksum(fifo), -1); // must not wait for a writer
}

// After the buffers are freed, the checksum still succeeds and both raw buffers exist afterwards,
// so the function allocates what it needs on demand.
TEST_F(ContentCompareTest, HeadChecksumAllocatesTheBuffersItNeeds) {
  const std::string path = dir_.WriteFile("f.bin", std::string("\x05\x00\x00\x00", 4));
  FreeCompareBuffers();
  EXPECT_EQ(HeadChecksum(path), 5);
  EXPECT_TRUE(CompareBuffers().raw1 && CompareBuffers().raw2);
}

// ---- FilesIdentical ------------------------------------------------------------------------

TEST_F(ContentCompareTest, FilesIdenticalComparesEveryByte) {
  const std::string big = RandomBytes(1200000, 1); // three chunks after the short head
  std::string lateDiff = big;
  lateDiff[1100000] ^= 1;
  std::string justPastHead = big;
  // Byte 30,720 is the first byte after the head, so this case catches a comparison that stops
  // after the head.
  justPastHead[30720] ^= 1;
  std::string lastByte = big;
  lastByte.back() ^= 1;
  struct Case {
    const char* name;
    std::string a, b;
    bool expected;
  };
  const Case cases[] = {
      {"two empty files", "", "", true},
      {"small equal", "hello", "hello", true},
      {"small differ", "hello", "hellO", false},
      {"sizes differ", "hello", "hello!", false},
      {"large equal", big, big, true},
      {"differs in the last chunk", big, lateDiff, false},
      {"differs just past the head", big, justPastHead, false},
      {"differs in the last byte", big, lastByte, false},
      {"exactly 204800 bytes, last byte", std::string(204800, 'x'), std::string(204799, 'x') + "y",
       false},
  };
  for (const auto& c : cases) {
    const std::string a = dir_.WriteFile("a.bin", c.a);
    const std::string b = dir_.WriteFile("b.bin", c.b);
    EXPECT_EQ(FilesIdentical(a, b), c.expected) << c.name;
    // Each case also runs with the arguments swapped, so the answer must not depend on argument
    // order.
    EXPECT_EQ(FilesIdentical(b, a), c.expected) << c.name << " (swapped)";
  }
}

// Sparse files: holes read as zeros, whether a stretch is a hole in one file and written zeros
// or data in the other. Where both have a hole nothing needs reading.
TEST_F(ContentCompareTest, FilesIdenticalSeesHolesAsZeros) {
  // Files of 64 MiB that are mostly holes. They are only practical because stretches that are
  // holes in both files need no reading.
  constexpr off_t kSize = 64 << 20;
  struct Piece {
    off_t offset;
    std::string bytes;
  };
  // ftruncate sets the full size without writing anything, and pwrite places each piece at its
  // offset, so every unwritten stretch stays a hole on file systems that support holes.
  const auto sparse = [&](const char* name, const std::vector<Piece>& pieces) {
    const std::string path = dir_.Path(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, kSize), 0);
    for (const Piece& p : pieces)
      EXPECT_EQ(pwrite(fd, p.bytes.data(), p.bytes.size(), p.offset),
                static_cast<ssize_t>(p.bytes.size()));
    close(fd);
    return path;
  };
  const std::string head = RandomBytes(5000, 7);
  const std::string middle = RandomBytes(70000, 8);
  const std::string tail = RandomBytes(3000, 9);
  const std::string zeros(3 << 20, '\0');
  const Piece h{0, head}, m{20 << 20, middle}, t{kSize - 3000, tail};
  Piece lastByte = t;
  lastByte.bytes.back() ^= 1;
  struct Case {
    const char* name;
    std::vector<Piece> a, b;
    bool expected;
  };
  const Case cases[] = {
      {"same layout", {h, m, t}, {h, m, t}, true},
      {"differs in the last byte", {h, m, t}, {h, m, lastByte}, false},
      {"data only in one file's middle", {h, t}, {h, m, t}, false},
      {"written zeros against a hole", {h, t}, {h, {30 << 20, zeros}, t}, true},
      {"all holes", {}, {}, true},
      {"one byte at the very end", {}, {{kSize - 1, "x"}}, false},
  };
  for (const auto& c : cases) {
    const std::string a = sparse("a.img", c.a);
    const std::string b = sparse("b.img", c.b);
    EXPECT_EQ(FilesIdentical(a, b), c.expected) << c.name;
    EXPECT_EQ(FilesIdentical(b, a), c.expected) << c.name << " (swapped)";
  }
}

TEST_F(ContentCompareTest, FilesIdenticalIsFalseWhenAFileCannotBeRead) {
  const std::string a = dir_.WriteFile("a.bin", "same");
  const std::string fifo = dir_.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir_.Path("link.bin");
  // A symbolic link to a itself is also answered false, even though it leads to the same bytes.
  ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
  for (const std::string& other : {dir_.Path("missing.bin"), dir_.MakeDir("folder"), fifo, link}) {
    EXPECT_FALSE(FilesIdentical(a, other)) << other;
    EXPECT_FALSE(FilesIdentical(other, a)) << other;
  }
}

// The message queue runs before every chunk after the first; the first chunk of a file larger
// than 204,800 bytes is the 30,720-byte head.
TEST_F(ContentCompareTest, FilesIdenticalLetsTheQueueRunBetweenChunks) {
  struct Case {
    std::size_t size;
    int calls;
  };
  // Worked counts: 204,801 bytes is the head plus 174,081 bytes in one chunk, so 1 call. 1,000,000
  // bytes is the head plus 969,280 bytes, which needs two 524,288-byte chunks, so 2 calls. Files
  // of 0 and 204,800 bytes are read in one go, so 0 calls.
  const Case cases[] = {{0, 0},
                        {204800, 0},
                        {204801, 1},
                        {524288, 1},
                        {1000000, 2},
                        {30720 + 2 * 524288, 2},
                        {30720 + 2 * 524288 + 1, 3}};
  for (const auto& c : cases) {
    const std::string bytes(c.size, 'q');
    const std::string a = dir_.WriteFile("a.bin", bytes);
    const std::string b = dir_.WriteFile("b.bin", bytes);
    messageCalls_ = 0;
    OnMessages(0, nullptr);
    EXPECT_TRUE(FilesIdentical(a, b)) << c.size;
    EXPECT_EQ(messageCalls_, c.calls) << c.size;
  }
}

TEST_F(ContentCompareTest, FilesIdenticalStopsOnCancel) {
  const std::string bytes = RandomBytes(2000000, 2);
  const std::string a = dir_.WriteFile("a.bin", bytes);
  const std::string b = dir_.WriteFile("b.bin", bytes);
  // The cancel is set at the first queue call; a count of exactly 1 shows that no further chunk is
  // started afterwards.
  OnMessages(1, [] { SetCancelRequested(true); });
  EXPECT_FALSE(FilesIdentical(a, b));
  EXPECT_EQ(messageCalls_, 1);
}

TEST_F(ContentCompareTest, FilesIdenticalFailsWhenAFileShrinksDuringTheComparison) {
  const std::string bytes = RandomBytes(2000000, 3);
  const std::string a = dir_.WriteFile("a.bin", bytes);
  const std::string b = dir_.WriteFile("b.bin", bytes);
  // b shrinks to 600,000 bytes after the first chunk, so a later read comes up short and the files
  // must not be reported identical.
  OnMessages(1, [&] { ASSERT_EQ(truncate(b.c_str(), 600000), 0); });
  EXPECT_FALSE(FilesIdentical(a, b));
}

TEST_F(ContentCompareTest, FilesIdenticalReadsOnWhenTheFilesVanishWhileOpen) {
  const std::string bytes = RandomBytes(2000000, 4);
  const std::string a = dir_.WriteFile("a.bin", bytes);
  const std::string b = dir_.WriteFile("b.bin", bytes);
  OnMessages(1, [&] {
    unlink(a.c_str());
    unlink(b.c_str());
  });
  // The open files stay readable, so the answer is still the true one.
  EXPECT_TRUE(FilesIdentical(a, b));
  // 2,000,000 bytes is the 30,720-byte head plus 1,969,280 bytes, which is four 524,288-byte
  // chunks, so the queue runs four times and the comparison runs to the end.
  EXPECT_EQ(messageCalls_, 4);
}

// ---- ContentSimilarity: sizes, roles and the which-code ------------------------------------

TEST_F(ContentCompareTest, SimilarityNeedsBlocksOfTenBytes) {
  const std::string big = RandomBytes(10000, 5);
  const std::string tiny = dir_.WriteFile("tiny.bin", big.substr(0, 199));
  const std::string large = dir_.WriteFile("large.bin", big);
  std::uint8_t which = 9;
  // A refusal for size is not a file failure: which is set to kNoFileFailed rather than naming an
  // argument.
  EXPECT_EQ(ContentSimilarity(tiny, large, which), -1);
  EXPECT_EQ(which, kNoFileFailed);
  EXPECT_EQ(ContentSimilarity(large, tiny, which), -1);
  EXPECT_EQ(which, kNoFileFailed);

  const std::string a = dir_.WriteFile("a200.bin", big.substr(0, 200));
  const std::string b = dir_.WriteFile("b200.bin", big.substr(0, 200));
  // 200 bytes is the smallest size that works: 20 blocks of exactly 10 bytes.
  EXPECT_EQ(ContentSimilarity(a, b, which), 100);
  EXPECT_EQ(which, kNoFileFailed);
}

TEST_F(ContentCompareTest, SimilarityOfTypicalShapes) {
  const std::string half = RandomBytes(300000, 6); // larger than one chunk
  const std::string other = RandomBytes(300000, 7);
  // 20 blocks of 1000 bytes and a last block of 1010: the middle (10,005) is inside block 10.
  const std::string a = RandomBytes(10005, 8);
  const std::string b = RandomBytes(10005, 9);
  // 20 blocks of 1000 bytes: the middle is a block border.
  const std::string wa = RandomBytes(10000, 10);
  const std::string wb = RandomBytes(10000, 11);
  struct Case {
    const char* name;
    std::string first, second;
    int expected;
  };
  const Case cases[] = {
      {"identical", half, half, 100},
      {"first half of the other", half, half + other, 50},
      {"other begins with it, larger first", half + other, half, 50},
      {"swapped halves of whole blocks", wa + wb, wb + wa, 100},
      // Block 10 straddles the middle and is missing: 19,010 of 20,010 bytes.
      {"swapped halves, one block straddles", a + b, b + a, 95},
      {"nothing shared", half, other, 0},
      {"blocks across chunk borders", half, RandomBytes(100001, 12) + half, 74},
  };
  for (const auto& c : cases) {
    const std::string p1 = dir_.WriteFile("first.bin", c.first);
    const std::string p2 = dir_.WriteFile("second.bin", c.second);
    std::uint8_t which = 9;
    EXPECT_EQ(ContentSimilarity(p1, p2, which), c.expected) << c.name;
    EXPECT_EQ(which, kNoFileFailed) << c.name;
    // Found blocks can never exceed the smaller file, so the similarity is bounded by the size
    // ratio.
    EXPECT_LE(ContentSimilarity(p1, p2, which),
              SizeRatio(static_cast<std::int64_t>(c.first.size()),
                        static_cast<std::int64_t>(c.second.size())))
        << c.name;
  }
}

TEST_F(ContentCompareTest, SimilarityNamesTheArgumentThatCannotBeOpened) {
  const std::string small = dir_.WriteFile("small.bin", RandomBytes(1000, 13));
  const std::string large = dir_.WriteFile("large.bin", RandomBytes(5000, 14));
  const std::string missing = dir_.Path("missing.bin");
  const std::string folder = dir_.MakeDir("folder");
  struct Case {
    std::string first, second;
    std::uint8_t which;
  };
  // When both paths are missing, the first argument is the one named.
  const Case cases[] = {
      {small, missing, kSecondFileFailed}, {missing, large, kFirstFileFailed},
      {missing, small, kFirstFileFailed},  {missing, missing, kFirstFileFailed},
      {large, folder, kSecondFileFailed},  {folder, small, kFirstFileFailed},
  };
  for (const auto& c : cases) {
    std::uint8_t which = 0;
    EXPECT_EQ(ContentSimilarity(c.first, c.second, which), -1) << c.first << " " << c.second;
    EXPECT_EQ(which, c.which) << c.first << " " << c.second;
  }
}

// ---- ContentSimilarity against the plain block search ---------------------------------------

TEST_F(ContentCompareTest, SimilarityEqualsThePlainBlockSearch) {
  const std::string s1 = RandomBytes(700000, 20);
  std::string shuffled; // s1's 35,000-byte pieces in another order, with stray bytes between
  // The stray bytes (k + 1 of them) between pieces shift every piece off its original offset.
  for (std::size_t k : {5, 2, 17, 0, 11, 3, 19, 8, 1, 14, 6}) {
    shuffled += s1.substr(k * 35000, 35000) + RandomBytes(k + 1, 100 + k);
  }
  std::string mutated = s1;
  for (std::size_t i = 0; i < mutated.size(); i += 97003)
    mutated[i] ^= 0x40;
  const std::string zeros(600000, '\0');
  std::string zerosThenOne = zeros.substr(0, 300000);
  zerosThenOne.back() = 1; // the long last block nearly matches a zero run everywhere
  std::string periodic;
  for (std::size_t i = 0; i < 800000; ++i)
    periodic.push_back(static_cast<char>("abcdefg"[i % 7]));
  std::string periodicEdit = periodic.substr(0, 400000);
  periodicEdit[200000] = 'x';
  const std::string chunkPlus = RandomBytes(262145, 21);
  std::string lastDiffers = s1.substr(0, 400019); // 20 blocks of 20,000 and a last of 20,019
  std::string lastTailChanged = lastDiffers;
  lastTailChanged.back() ^= 1;
  // Blocks of 20,030 bytes, each preceded by a different number of stray bytes, so that they
  // stand at every alignment.
  const std::string s3 = RandomBytes(20 * 20030, 28);
  std::string aligned;
  for (std::size_t i = 0; i < 20; ++i) {
    aligned += RandomBytes(i * 7 + 1, 200 + i) + s3.substr(i * 20030, 20030);
  }
  // Blocks of zeros that end in a marker byte (20 of 5,000 bytes and a last one of 5,013): many
  // keys share the hash of a zero run. Two of them stand in a long run of zeros.
  std::string nearlyZero;
  for (int i = 0; i < 20; ++i) {
    nearlyZero += std::string(i == 19 ? 5012 : 4999, '\0') + static_cast<char>(i + 1);
  }
  // The pieces taken are block 7 (offset 35,000) and the last block (offset 95,000, 5,013 bytes),
  // each surrounded by zero runs.
  const std::string zeroRun = std::string(300000, '\0') + nearlyZero.substr(7 * 5000, 5000) +
                              std::string(100000, '\0') + nearlyZero.substr(95000) +
                              std::string(300000, '\0');
  struct Case {
    const char* name;
    std::string first, second;
  };
  const Case cases[] = {
      {"shuffled pieces", s1, shuffled},
      {"blocks of zeros with a marker in a run of zeros", zeroRun, nearlyZero},
      // A longer last block of zeros; then one whose head is zeros and whose tail ends in 1.
      {"zeros with a long last block", zeros, zeros.substr(0, 250013)},
      {"last block of zeros ending in 1 within zeros",
       std::string(400000, '\0') + std::string(12512, '\0') + "\x01" + std::string(200000, '\0'),
       std::string(250012, '\0') + "\x01"},
      {"blocks at every alignment", aligned, s3},
      {"shuffled pieces, smaller first", shuffled, s1},
      {"scattered byte changes", s1, mutated},
      {"zero runs", zeros, zerosThenOne},
      {"zeros in both", zeros, zeros.substr(0, 250000)},
      {"periodic text with one edit", periodic, periodicEdit},
      {"one byte past a chunk", chunkPlus, chunkPlus.substr(1) + "z"},
      {"two chunks plus one", chunkPlus + chunkPlus.substr(0, 262144) + "k",
       chunkPlus.substr(1000, 200000)},
      {"last block differs at its end", lastDiffers + RandomBytes(300000, 22), lastTailChanged},
      {"last block intact", RandomBytes(300000, 23) + lastDiffers, lastDiffers},
      {"equal sizes, first is searched", mutated, s1},
      // Occurrences that end exactly one byte into the second chunk (blocks of 20,000 bytes,
      // a last block of 20,019).
      {"block ends one byte into a chunk",
       RandomBytes(262144 - 20000 + 1, 24) + s1.substr(0, 20000) + RandomBytes(200000, 25),
       s1.substr(0, 400000)},
      {"block of 20,001 bytes ends one byte into a chunk",
       RandomBytes(262144 - 20001 + 1, 29) + s1.substr(0, 20001) + RandomBytes(200000, 30),
       s1.substr(0, 20 * 20001)},
      {"last block ends one byte into a chunk",
       RandomBytes(262144 - 20019 + 1, 26) + lastDiffers.substr(380000) + RandomBytes(200000, 27),
       lastDiffers},
  };
  for (const auto& c : cases) {
    const std::string p1 = dir_.WriteFile("first.bin", c.first);
    const std::string p2 = dir_.WriteFile("second.bin", c.second);
    const Reference ref = ReferenceSimilarity(c.first, c.second);
    messageCalls_ = 0;
    OnMessages(0, nullptr);
    std::uint8_t which = 9;
    // Matching the message count as well requires one queue call per pending block per window, the
    // same as the reference's loop.
    EXPECT_EQ(ContentSimilarity(p1, p2, which), ref.percent) << c.name;
    EXPECT_EQ(which, kNoFileFailed) << c.name;
    EXPECT_EQ(messageCalls_, ref.messageCalls) << c.name;
  }
}

// Small files (blocks of 10 to a few hundred bytes) over a two- to four-letter alphabet: many
// repeats, partial matches and blocks that occur more than once.
TEST_F(ContentCompareTest, SimilarityEqualsThePlainBlockSearchOnSmallRepetitiveFiles) {
  std::uint64_t state = 12345;
  auto next = [&state](std::uint64_t bound) {
    // A fixed-seed generator makes every round reproducible. next returns the upper bits of the
    // state reduced modulo bound.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    const std::size_t letters = 2 + next(3);
    auto text = [&](std::size_t n) {
      std::string t(n, 'a');
      for (auto& ch : t)
        ch = static_cast<char>('a' + next(letters));
      return t;
    };
    // Between 200 and 2,999 bytes: 20 blocks of 10 to 149 bytes each.
    const std::string small = text(200 + next(2800));
    std::string large;
    // The condition draws a new random extra at every check. The loop still ends only once large
    // is at least as long as small, so large is always the searched file when given first.
    while (large.size() < small.size() + next(4000)) {
      if (next(3) == 0) {
        large += text(1 + next(50));
      } else {
        const std::size_t from = next(small.size());
        large += small.substr(from, 1 + next(small.size() - from));
      }
    }
    const std::string p1 = dir_.WriteFile("first.bin", large);
    const std::string p2 = dir_.WriteFile("second.bin", small);
    std::uint8_t which = 9;
    // ASSERT stops at the first round that differs, and the message reports the round and both
    // sizes.
    ASSERT_EQ(ContentSimilarity(p1, p2, which), ReferenceSimilarity(large, small).percent)
        << "round " << round << ", sizes " << large.size() << " and " << small.size();
  }
}

// ---- ContentSimilarity: cancel and files that change underneath ----------------------------

class SimilarityDisturbedTest : public ContentCompareTest {
protected:
  void SetUp() override {
    ContentCompareTest::SetUp();
    // The larger file holds the first half of the smaller one: blocks stay pending for all of
    // its five chunks.
    small_ = RandomBytes(400000, 30);
    // Worked numbers: 400,000 bytes gives 20 blocks of 20,000, and only the first 10 occur in the
    // 1,200,000-byte file. The first window therefore takes 20 queue calls, and each of the four
    // later windows takes 10, for 60 in all.
    large_ = small_.substr(0, 200000) + RandomBytes(1000000, 31);
    smallPath_ = dir_.WriteFile("small.bin", small_);
    largePath_ = dir_.WriteFile("large.bin", large_);
  }
  std::string small_, large_, smallPath_, largePath_;
};

TEST_F(SimilarityDisturbedTest, UndisturbedResult) {
  std::uint8_t which = 9;
  // Only the 200,000 shared bytes are found: 200,000 * 100 / 1,200,000 truncates to 16.
  EXPECT_EQ(ContentSimilarity(largePath_, smallPath_, which), 16); // 200,000 of 1,200,000
  EXPECT_EQ(ContentSimilarity(largePath_, smallPath_, which),
            ReferenceSimilarity(large_, small_).percent);
}

TEST_F(SimilarityDisturbedTest, CancelGivesMinusOneAndNoFile) {
  // Call 1 falls in the first window, 15 later in that window, and 45 in the fourth window (calls
  // 41 to 50).
  for (int at : {1, 15, 45}) {
    SetCancelRequested(false);
    messageCalls_ = 0;
    OnMessages(at, [] { SetCancelRequested(true); });
    std::uint8_t which = 9;
    EXPECT_EQ(ContentSimilarity(largePath_, smallPath_, which), -1) << at;
    EXPECT_EQ(which, kNoFileFailed) << at;
    EXPECT_EQ(messageCalls_, at) << "no block is searched after the cancel";
  }
  // Cancelled before the call starts.
  ResetRunControl();
  SetCancelRequested(true);
  std::uint8_t which = 9;
  // With the flag already set on entry, the result is -1 before any block is searched.
  EXPECT_EQ(ContentSimilarity(largePath_, smallPath_, which), -1);
}

TEST_F(SimilarityDisturbedTest, ShrinkingFileIsNamedByItsArgument) {
  struct Case {
    const char* name;
    bool largeFirst;
    bool shrinkLarge;
    int at; // message-queue call at which the file shrinks
  };
  const Case cases[] = {
      {"larger file, first window", true, true, 1},
      {"larger file given second", false, true, 1},
      {"smaller file before its blocks are read", true, false, 1},
      {"smaller file given first", false, false, 1},
      {"smaller file in a later window", true, false, 30},
  };
  for (const auto& c : cases) {
    // Both files are rewritten every case because the previous case truncated one of them.
    smallPath_ = dir_.WriteFile("small.bin", small_);
    largePath_ = dir_.WriteFile("large.bin", large_);
    const std::string victim = c.shrinkLarge ? largePath_ : smallPath_;
    messageCalls_ = 0;
    OnMessages(c.at, [&] { ASSERT_EQ(truncate(victim.c_str(), 100000), 0); });
    const std::string p1 = c.largeFirst ? largePath_ : smallPath_;
    const std::string p2 = c.largeFirst ? smallPath_ : largePath_;
    const bool victimIsFirst = victim == p1;
    std::uint8_t which = 0;
    EXPECT_EQ(ContentSimilarity(p1, p2, which), -1) << c.name;
    // The failure is reported by argument position, whichever file is the larger.
    EXPECT_EQ(which, victimIsFirst ? kFirstFileFailed : kSecondFileFailed) << c.name;
  }
}

TEST_F(SimilarityDisturbedTest, FilesThatVanishWhileOpenAreStillJudgedRightly) {
  OnMessages(1, [&] {
    unlink(smallPath_.c_str());
    unlink(largePath_.c_str());
  });
  std::uint8_t which = 9;
  // With the smaller file given first, the result is still 200,000 of 1,200,000 bytes truncated to
  // 16, read from the unlinked but still open files.
  EXPECT_EQ(ContentSimilarity(smallPath_, largePath_, which), 16);
  EXPECT_EQ(which, kNoFileFailed);
}

// Every file opened is closed again on every way out: success, cancel, read errors, refusals.
TEST_F(SimilarityDisturbedTest, NoFileStaysOpen) {
  // Counts this process's open descriptors. The iterator's own descriptor is counted in both
  // measurements, so it cancels out.
  auto openFiles = [] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++n;
    }
    return n;
  };
  const int before = openFiles();
  const std::string missing = dir_.Path("missing.bin");
  const std::string folder = dir_.MakeDir("folder");
  std::uint8_t which = 0;
  ContentSimilarity(largePath_, smallPath_, which);
  ContentSimilarity(largePath_, missing, which);
  ContentSimilarity(folder, smallPath_, which);
  FilesIdentical(largePath_, missing);
  FilesIdentical(largePath_, largePath_);
  HeadChecksum(folder);
  // The cancel falls on the third queue call of the next similarity; FilesIdentical then runs with
  // the cancel still requested.
  OnMessages(3, [] { SetCancelRequested(true); });
  ContentSimilarity(largePath_, smallPath_, which);
  FilesIdentical(largePath_, largePath_);
  ResetRunControl();
  messageCalls_ = 0;
  OnMessages(1, [&] { ASSERT_EQ(truncate(largePath_.c_str(), 100000), 0); });
  // The truncation happens mid-run, so this path leaves through a read failure with the files
  // open.
  EXPECT_EQ(ContentSimilarity(largePath_, smallPath_, which), -1);
  EXPECT_EQ(openFiles(), before);
}

// ---- Buffers --------------------------------------------------------------------------------

// The message queue may run anything, also the release of the buffers or another comparison.
// A release waits until the running comparison ends; a nested similarity is refused.
TEST_F(SimilarityDisturbedTest, WorkFromTheMessageQueueDoesNotDisturbARunningComparison) {
  const std::string same1 = dir_.WriteFile("same1.bin", large_);
  const std::string same2 = dir_.WriteFile("same2.bin", large_);
  int nested = 99;
  bool nestedIdentical = false;
  // At call 2, inside the first window of the outer similarity, the nested similarity must answer
  // -1. A nested FilesIdentical still works, and both frees are carried out only after the outer
  // call has ended.
  OnMessages(2, [&] {
    std::uint8_t innerWhich = 9;
    nested = ContentSimilarity(same1, same2, innerWhich);
    nestedIdentical = FilesIdentical(same1, same2);
    FreeSimilarityBuffers();
    FreeCompareBuffers();
  });
  // Allocating before the call shows that the window freed inside the hook is still present for
  // the rest of the outer comparison.
  AllocSimilarityBuffers();
  std::uint8_t which = 9;
  EXPECT_EQ(ContentSimilarity(largePath_, smallPath_, which), 16);
  EXPECT_EQ(which, kNoFileFailed);
  EXPECT_EQ(nested, -1);
  EXPECT_TRUE(nestedIdentical);
  EXPECT_TRUE(CompareBuffers().window.empty()) << "released when the comparison ended";
  EXPECT_FALSE(CompareBuffers().raw1);

  // The same inside FilesIdentical.
  messageCalls_ = 0;
  // Freeing during FilesIdentical likewise must not cut off its reads; raw1 is empty only once the
  // call has returned.
  OnMessages(1, [] { FreeCompareBuffers(); });
  EXPECT_TRUE(FilesIdentical(same1, same2));
  EXPECT_FALSE(CompareBuffers().raw1);
}

TEST_F(ContentCompareTest, BuffersCanBeFreedAndAreObtainedAgain) {
  const std::string bytes = RandomBytes(600000, 40);
  const std::string a = dir_.WriteFile("a.bin", bytes);
  const std::string b = dir_.WriteFile("b.bin", bytes);
  EXPECT_TRUE(AllocCompareBuffers());
  // A second allocation while the buffers are held still reports success.
  EXPECT_TRUE(AllocCompareBuffers());
  EXPECT_TRUE(AllocSimilarityBuffers());
  // The window is two chunks of 262,144 bytes.
  EXPECT_EQ(CompareBuffers().window.size(), 524288u);
  FreeCompareBuffers();
  FreeSimilarityBuffers();
  EXPECT_FALSE(CompareBuffers().raw1);
  EXPECT_TRUE(CompareBuffers().window.empty());
  // After both frees, both comparisons allocate again and still succeed.
  EXPECT_TRUE(FilesIdentical(a, b));
  std::uint8_t which = 9;
  EXPECT_EQ(ContentSimilarity(a, b, which), 100);
}

// Out of memory: in a child process whose address space is capped at what it already uses and
// whose heap is used up, the allocating operations answer false (or -1) instead of failing hard.
TEST_F(ContentCompareTest, OutOfMemoryIsAnsweredNotRaised) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator reserves its own address space";
#endif
  const std::string a = dir_.WriteFile("a.bin", RandomBytes(4000, 41));
  ResetCompareBuffers();
  // The limit is the current total size from /proc/self/statm, converted to bytes with the page
  // size, plus 128 KiB of room.
  auto capAddressSpace = [] {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 128 * 1024;
    const rlimit lim{limit, limit};
    if (setrlimit(RLIMIT_AS, &lim) != 0) return false;
    // Use up what the heap still holds, so that no large request can be met.
    static void* volatile sink = nullptr;
    do {
      // Allocating 16 KiB at a time until malloc returns null exhausts the heap; storing into a
      // volatile static keeps the allocations from being optimized away.
      sink = std::malloc(16384);
    } while (sink != nullptr);
    return true;
  };
  // The exit code has one bit per expectation that failed.
  EXPECT_EXIT(
      {
        if (!capAddressSpace()) _exit(64);
        int failed = 0;
        if (AllocCompareBuffers()) failed |= 1;
        if (CompareBuffers().raw1 || CompareBuffers().raw2) failed |= 2;
        if (AllocSimilarityBuffers()) failed |= 4;
        if (!CompareBuffers().window.empty()) failed |= 8;
        if (HeadChecksum(a) != -1) failed |= 16;
        _exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vellamor
