// Content comparison.
//
// ContentSimilarity cuts the smaller file S into c equal blocks (the last one takes the
// remainder) and reads the larger file L in 256 KiB chunks. Each chunk is searched together with
// the chunk before it (the "window"), so a block is found wherever it stands in L, also across a
// chunk border. The result is the share of L covered by the blocks that were found.
//
// Which blocks are found depends only on whether their bytes occur somewhere in L, so instead of
// searching every block in every window one by one, each window is scanned once with a rolling
// polynomial hash (mod 2^64) over the block length, looked up in a small bit filter and a table
// of the pending blocks' hashes. A hash hit is confirmed by reading the block from S again and
// comparing it byte for byte, so the answer is exact; the hash only makes the scan linear. The
// longer last block gets its own rolling hash of its full length.
//
// A window only needs the start positions whose occurrence ends in its new chunk: an occurrence
// that lies wholly in the previous chunk was already seen by the previous window.
//
// The message queue runs and the cancel flag is polled once per pending block and window, and
// the files are read in the same chunks and order, as in a block-by-block search.

#include "compare/contentcompare.h"

#include "compare/readonlyfile.h"
#include "util/runcontrol.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace vellamor {

namespace {

constexpr std::uint64_t kHashBase = 0x9E3779B97F4A7C15ULL; // odd, so no power of it is 0

std::uint64_t PowBase(std::int64_t exponent) {
  std::uint64_t result = 1;
  std::uint64_t base = kHashBase;
  for (auto e = static_cast<std::uint64_t>(exponent); e > 0; e >>= 1) {
    if (e & 1) result *= base;
    base *= base;
  }
  return result;
}

std::uint64_t HashBytes(const unsigned char* data, std::size_t len) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < len; ++i)
    h = h * kHashBase + data[i];
  return h;
}

std::uint64_t LoadWord64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// trunc(part / whole * 100) computed exactly (a double quotient would give 28 for 290/1000).
int Percent(std::int64_t part, std::int64_t whole) {
  return static_cast<int>(static_cast<unsigned __int128>(part) * 100 /
                          static_cast<unsigned __int128>(whole));
}

// One ContentSimilarity call over the opened files. Returns -1 or the percentage; sets which.
class BlockMatcher {
public:
  BlockMatcher(CompareBuffersState& st, const ReadOnlyFile& large, const ReadOnlyFile& small,
               std::uint8_t largeCode, std::uint8_t smallCode, std::uint8_t& which)
      : st_(st), large_(large), small_(small), largeCode_(largeCode), smallCode_(smallCode),
        which_(which) {}

  int Run();

private:
  bool BuildBlocks();
  bool ReadAllBlocks();
  bool CheckSmallStillCovers();
  void BuildLookup();
  bool ScanRegular(std::size_t from, std::size_t windowLen);
  bool ScanLast(std::size_t from, std::size_t windowLen);
  // Confirms block index at window position pos; false only on a read error of S.
  bool Confirm(std::uint32_t index, const unsigned char* at);
  void MarkFound(std::uint32_t index);

  CompareBuffersState& st_;
  const ReadOnlyFile& large_;
  const ReadOnlyFile& small_;
  std::uint8_t largeCode_;
  std::uint8_t smallCode_;
  std::uint8_t& which_;

  std::int64_t blockLen_ = 0; // d: the length of every block but the last
  std::int64_t lastLen_ = 0;  // d + remainder
  std::uint32_t regularPending_ = 0;
  bool lastSeparate_ = false; // the last block is longer than d and hashed on its own
  unsigned filterShift_ = 0;
};

bool BlockMatcher::BuildBlocks() {
  const std::int64_t sizeS = small_.Size();
  const std::int64_t count = std::max(sizeS / kBlockSpan + 1, kMinBlockCount);
  blockLen_ = sizeS / count;
  if (blockLen_ < kMinBlockLength) return false;
  auto& blocks = st_.blocks;
  blocks.assign(static_cast<std::size_t>(count), SimilarityBlock{});
  for (std::int64_t i = 0; i < count; ++i) {
    blocks[static_cast<std::size_t>(i)].offset = blockLen_ * i;
    blocks[static_cast<std::size_t>(i)].length = blockLen_;
  }
  blocks.back().length += sizeS - count * blockLen_;
  lastLen_ = blocks.back().length;
  lastSeparate_ = lastLen_ != blockLen_;
  st_.pending.resize(static_cast<std::size_t>(count));
  for (std::uint32_t i = 0; i < count; ++i)
    st_.pending[i] = i;
  return true;
}

// First window: every block is read once, and its hashes are taken.
bool BlockMatcher::ReadAllBlocks() {
  auto& blocks = st_.blocks;
  const auto d = static_cast<std::size_t>(blockLen_);
  for (auto& b : blocks) {
    ProcessMessages();
    if (CancelRequested()) return true;
    const auto len = static_cast<std::size_t>(b.length);
    if (!small_.ReadAt(st_.block.data(), len, b.offset)) {
      which_ = smallCode_;
      return false;
    }
    b.head = LoadWord64(st_.block.data());
    b.hash = HashBytes(st_.block.data(), &b == &blocks.back() && lastSeparate_ ? len : d);
  }
  return true;
}

// Later windows: one message-queue turn per pending block. S is not read again here, but it
// must still reach the end of every pending block, as reading that block again would need.
bool BlockMatcher::CheckSmallStillCovers() {
  std::int64_t neededEnd = 0;
  for (std::uint32_t index : st_.pending) {
    ProcessMessages();
    if (CancelRequested()) return true;
    const auto& b = st_.blocks[index];
    neededEnd = std::max(neededEnd, b.offset + b.length);
  }
  if (neededEnd > 0 && small_.CurrentSize() < neededEnd) {
    which_ = smallCode_;
    return false;
  }
  return true;
}

void BlockMatcher::BuildLookup() {
  const auto& blocks = st_.blocks;
  auto& byHash = st_.byHash;
  byHash.clear();
  const std::size_t regular = lastSeparate_ ? blocks.size() - 1 : blocks.size();
  for (std::uint32_t i = 0; i < regular; ++i)
    byHash.push_back(i);
  std::sort(byHash.begin(), byHash.end(), [&](std::uint32_t a, std::uint32_t b) {
    return blocks[a].hash != blocks[b].hash ? blocks[a].hash < blocks[b].hash : a < b;
  });
  regularPending_ = static_cast<std::uint32_t>(regular);

  // About 32 filter bits per block keep false hits rare; at least 64 Ki bits (8 KiB).
  unsigned bits = 16;
  while (bits < 40 && (std::uint64_t{1} << bits) < std::uint64_t{32} * regular)
    ++bits;
  filterShift_ = 64 - bits;
  st_.filter.assign(std::size_t{1} << (bits - 6), 0);
  st_.bucketCount.assign(std::size_t{1} << bits, 0);
  for (std::uint32_t index : byHash) {
    const std::uint64_t slot = blocks[index].hash >> filterShift_;
    st_.filter[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    ++st_.bucketCount[slot];
  }
}

void BlockMatcher::MarkFound(std::uint32_t index) {
  auto& b = st_.blocks[index];
  b.found = true;
  if (lastSeparate_ && index + 1 == st_.blocks.size()) return;
  --regularPending_;
  const std::uint64_t slot = b.hash >> filterShift_;
  if (--st_.bucketCount[slot] == 0) st_.filter[slot >> 6] &= ~(std::uint64_t{1} << (slot & 63));
}

bool BlockMatcher::Confirm(std::uint32_t index, const unsigned char* at) {
  const auto& b = st_.blocks[index];
  if (LoadWord64(at) != b.head) return true;
  const auto len = static_cast<std::size_t>(b.length);
  if (!small_.ReadAt(st_.block.data(), len, b.offset)) {
    which_ = smallCode_;
    return false;
  }
  if (std::memcmp(st_.block.data(), at, len) == 0) MarkFound(index);
  return true;
}

bool BlockMatcher::ScanRegular(std::size_t from, std::size_t windowLen) {
  const auto d = static_cast<std::size_t>(blockLen_);
  if (windowLen < d || from > windowLen - d) return true;
  const unsigned char* w = st_.window.data();
  const std::uint64_t* filter = st_.filter.data();
  const std::uint64_t topPower = PowBase(blockLen_ - 1);
  const std::size_t last = windowLen - d;
  const auto& blocks = st_.blocks;
  const auto& byHash = st_.byHash;
  std::uint64_t h = HashBytes(w + from, d);
  for (std::size_t p = from;; ++p) {
    const std::uint64_t slot = h >> filterShift_;
    if (filter[slot >> 6] >> (slot & 63) & 1) {
      auto it =
          std::lower_bound(byHash.begin(), byHash.end(), h,
                           [&](std::uint32_t i, std::uint64_t v) { return blocks[i].hash < v; });
      for (; it != byHash.end() && blocks[*it].hash == h; ++it) {
        if (blocks[*it].found) continue;
        if (!Confirm(*it, w + p)) return false;
      }
      if (regularPending_ == 0) return true;
    }
    if (p == last) break;
    h = (h - w[p] * topPower) * kHashBase + w[p + d];
  }
  return true;
}

bool BlockMatcher::ScanLast(std::size_t from, std::size_t windowLen) {
  const auto m = static_cast<std::size_t>(lastLen_);
  if (windowLen < m || from > windowLen - m) return true;
  const std::uint32_t index = static_cast<std::uint32_t>(st_.blocks.size() - 1);
  const std::uint64_t target = st_.blocks[index].hash;
  const unsigned char* w = st_.window.data();
  const std::uint64_t topPower = PowBase(lastLen_ - 1);
  const std::size_t last = windowLen - m;
  std::uint64_t h = HashBytes(w + from, m);
  for (std::size_t p = from;; ++p) {
    if (h == target) {
      if (!Confirm(index, w + p)) return false;
      if (st_.blocks[index].found) return true;
    }
    if (p == last) break;
    h = (h - w[p] * topPower) * kHashBase + w[p + m];
  }
  return true;
}

int BlockMatcher::Run() {
  if (!BuildBlocks()) return -1;
  auto& window = st_.window;
  if (window.size() < 2 * kSimilarityChunk) window.resize(2 * kSimilarityChunk);
  const auto maxBlock = static_cast<std::size_t>(std::max(blockLen_, lastLen_));
  if (st_.block.size() < maxBlock) {
    st_.block.clear(); // grow without copying the old contents
    st_.block.resize(maxBlock);
  }
  large_.AdviseSequential();

  std::int64_t remaining = large_.Size();
  std::int64_t position = 0;
  std::size_t previous = 0;
  std::size_t windowLen = 0;
  bool firstWindow = true;
  while (remaining > 0) {
    if (previous > 0 && windowLen > previous) {
      std::memmove(window.data(), window.data() + windowLen - previous, previous);
    }
    const auto chunk =
        static_cast<std::size_t>(std::min<std::int64_t>(remaining, kSimilarityChunk));
    if (!large_.ReadAt(window.data() + previous, chunk, position)) {
      which_ = largeCode_;
      return -1;
    }
    windowLen = previous + chunk;
    position += static_cast<std::int64_t>(chunk);

    if (!st_.pending.empty()) {
      const bool ok = firstWindow ? ReadAllBlocks() : CheckSmallStillCovers();
      if (!ok) return -1;
      if (CancelRequested()) return -1;
      if (firstWindow) BuildLookup();
      // Start positions whose occurrence ends inside the new chunk.
      const std::size_t fromRegular = previous >= static_cast<std::size_t>(blockLen_)
                                          ? previous - static_cast<std::size_t>(blockLen_) + 1
                                          : 0;
      const std::size_t fromLast = previous >= static_cast<std::size_t>(lastLen_)
                                       ? previous - static_cast<std::size_t>(lastLen_) + 1
                                       : 0;
      if (regularPending_ > 0 && !ScanRegular(fromRegular, windowLen)) return -1;
      if (lastSeparate_ && !st_.blocks.back().found && !ScanLast(fromLast, windowLen)) return -1;
      std::erase_if(st_.pending, [&](std::uint32_t i) { return st_.blocks[i].found; });
    }
    firstWindow = false;
    if (CancelRequested()) return -1;
    remaining -= static_cast<std::int64_t>(chunk);
    previous = chunk;
  }

  std::int64_t covered = 0;
  for (const auto& b : st_.blocks) {
    if (b.found) covered += b.length;
  }
  return Percent(covered, large_.Size());
}

} // namespace

CompareBuffersState& CompareBuffers() {
  static CompareBuffersState state;
  return state;
}

void ResetCompareBuffers() {
  CompareBuffers() = CompareBuffersState{};
}

int SizeRatio(std::int64_t size1, std::int64_t size2) {
  if (size1 < 200 || size2 < 200) return 0;
  return Percent(std::min(size1, size2), std::max(size1, size2));
}

bool AllocCompareBuffers() {
  auto& st = CompareBuffers();
  if (st.raw1 && st.raw2) return true;
  if (!st.raw1) st.raw1.reset(new (std::nothrow) unsigned char[kRawBufferSize]);
  if (!st.raw2) st.raw2.reset(new (std::nothrow) unsigned char[kRawBufferSize]);
  if (st.raw1 && st.raw2) return true;
  FreeCompareBuffers();
  return false;
}

void FreeCompareBuffers() {
  auto& st = CompareBuffers();
  st.raw1.reset();
  st.raw2.reset();
}

bool AllocSimilarityBuffers() {
  auto& st = CompareBuffers();
  if (!st.window.empty()) return true;
  try {
    st.window.resize(2 * kSimilarityChunk);
    st.block.resize(2 * kSimilarityChunk);
  } catch (const std::bad_alloc&) {
    FreeSimilarityBuffers();
    return false;
  }
  return true;
}

void FreeSimilarityBuffers() {
  auto& st = CompareBuffers();
  st.window = {};
  st.block = {};
  st.blocks = {};
  st.pending = {};
  st.byHash = {};
  st.filter = {};
  st.bucketCount = {};
}

std::int32_t HeadChecksum(const std::string& path) {
  if (!AllocCompareBuffers()) return -1;
  ReadOnlyFile file;
  if (!file.Open(path)) return -1;
  const auto n = static_cast<std::size_t>(std::min(file.Size(), kHeadBytes));
  unsigned char* buffer = CompareBuffers().raw1.get();
  if (!file.ReadAt(buffer, n, 0)) return -1;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 <= n; i += 4)
    sum += LoadLittleEndian32(buffer + i);
  if (sum == 0 || sum == 0xFFFFFFFFu) return 1;
  return static_cast<std::int32_t>(sum);
}

bool FilesIdentical(const std::string& path1, const std::string& path2) {
  if (!AllocCompareBuffers()) return false;
  ReadOnlyFile file1;
  ReadOnlyFile file2;
  if (!file1.Open(path1) || !file2.Open(path2)) return false;
  const std::int64_t size = file1.Size();
  if (size != file2.Size()) return false;
  file1.AdviseSequential();
  file2.AdviseSequential();
  auto& st = CompareBuffers();
  std::int64_t remaining = size;
  std::int64_t done = 0;
  while (remaining > 0) {
    auto len = std::min<std::int64_t>(remaining, kRawBufferSize);
    if (done > 0) {
      ProcessMessages();
      if (CancelRequested()) return false;
    }
    // Most differing pairs of large files differ early: compare a short head first.
    if (done == 0 && size > kShortHeadMinSize && len > kHeadBytes) len = kHeadBytes;
    const auto n = static_cast<std::size_t>(len);
    if (!file1.ReadAt(st.raw1.get(), n, done) || !file2.ReadAt(st.raw2.get(), n, done)) {
      return false;
    }
    done += len;
    if (std::memcmp(st.raw1.get(), st.raw2.get(), n) != 0) return false;
    remaining -= len;
  }
  return true;
}

int ContentSimilarity(const std::string& path1, const std::string& path2, std::uint8_t& which) {
  which = kNoFileFailed;
  ReadOnlyFile file1;
  if (!file1.Open(path1)) {
    which = kFirstFileFailed;
    return -1;
  }
  ReadOnlyFile file2;
  if (!file2.Open(path2)) {
    which = kSecondFileFailed;
    return -1;
  }
  // The larger file is searched for blocks of the smaller; equal sizes keep path1 as the larger.
  const bool firstIsLarge = file1.Size() >= file2.Size();
  const ReadOnlyFile& large = firstIsLarge ? file1 : file2;
  const ReadOnlyFile& small = firstIsLarge ? file2 : file1;
  const std::uint8_t largeCode = firstIsLarge ? kFirstFileFailed : kSecondFileFailed;
  const std::uint8_t smallCode = firstIsLarge ? kSecondFileFailed : kFirstFileFailed;
  try {
    BlockMatcher matcher(CompareBuffers(), large, small, largeCode, smallCode, which);
    return matcher.Run();
  } catch (const std::bad_alloc&) {
    return -1; // the block table or a buffer did not fit: cannot judge this pair
  }
}

} // namespace vellamor
