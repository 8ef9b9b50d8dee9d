// Content comparison.
//
// ContentSimilarity cuts the smaller file S into c equal blocks of d bytes (the last one takes
// the remainder) and reads the larger file L in 256 KiB chunks. Each chunk is searched together
// with the chunk before it (the "window"), so a block is found wherever it stands in L, also
// across a chunk border. The result is the share of L covered by the blocks that were found.
//
// Which blocks are found depends only on whether their bytes occur somewhere in a window, so
// instead of searching every block in every window one by one, each window is scanned once with
// a rolling polynomial hash (mod 2^64) of d bytes, looked up in a small bit filter and a table of
// the pending blocks' hashes. A hash hit is confirmed by reading the block from S again and
// comparing it byte for byte, so the answer is exact; the hash only makes the scan linear.
// The longer last block (d + r bytes) has two keys, its first d and its last d bytes: both
// matching at p and p + r cover the whole block, so it needs no second scan.
//
// A window only needs the start positions whose occurrence ends in its new chunk: an occurrence
// that lies wholly in the previous chunk was already seen by the previous window.
//
// The message queue runs and the cancel flag is polled once per pending block and window, and
// L is read in the same chunks and order, as in a block-by-block search.

#include "compare/contentcompare.h"

#include "compare/readonlyfile.h"
#include "util/runcontrol.h"

#include <algorithm>
#include <array>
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

// Sum of data[i] * B^(len-1-i): four bytes per step keep the multiply chain short.
std::uint64_t HashBytes(const unsigned char* data, std::size_t len) {
  constexpr std::uint64_t b1 = kHashBase;
  constexpr std::uint64_t b2 = b1 * b1;
  constexpr std::uint64_t b3 = b2 * b1;
  constexpr std::uint64_t b4 = b2 * b2;
  std::uint64_t h = 0;
  std::size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    h = h * b4 + (data[i] * b3 + data[i + 1] * b2 + data[i + 2] * b1 + data[i + 3]);
  }
  for (; i < len; ++i)
    h = h * b1 + data[i];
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
  bool Scan(std::size_t from, std::size_t windowLen);
  // The filter said the hash h at window position pos may be a key; false on a read error.
  bool Lookup(std::uint64_t h, std::size_t pos);
  // Confirms block index at window position pos; false only on a read error of S.
  bool Confirm(std::uint32_t index, std::size_t pos);
  void DropKey(std::uint64_t hash);
  bool IsSeparateLast(std::uint32_t index) const {
    return lastSeparate_ && index + 1 == st_.blocks.size();
  }

  CompareBuffersState& st_;
  const ReadOnlyFile& large_;
  const ReadOnlyFile& small_;
  std::uint8_t largeCode_;
  std::uint8_t smallCode_;
  std::uint8_t& which_;

  std::int64_t blockLen_ = 0; // d: the length of every block but the last
  std::int64_t lastLen_ = 0;  // d + remainder
  bool lastSeparate_ = false; // the last block is longer than d
  std::size_t pendingKeys_ = 0;
  unsigned filterShift_ = 0;
  std::size_t windowLen_ = 0;
  // x * B^d, x * B^(d+1) and x * B for every byte x: the rolling step needs no multiply by x.
  std::array<std::uint64_t, 256> outPow_{};
  std::array<std::uint64_t, 256> outPow1_{};
  std::array<std::uint64_t, 256> inPow_{};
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

  const std::uint64_t powD = PowBase(blockLen_);
  for (unsigned x = 0; x < 256; ++x) {
    outPow_[x] = x * powD;
    outPow1_[x] = x * powD * kHashBase;
    inPow_[x] = x * kHashBase;
  }
  return true;
}

// First window: every block is read once, and its keys are taken.
bool BlockMatcher::ReadAllBlocks() {
  const auto d = static_cast<std::size_t>(blockLen_);
  for (auto& b : st_.blocks) {
    ProcessMessages();
    if (CancelRequested()) return true;
    const auto len = static_cast<std::size_t>(b.length);
    if (!small_.ReadAt(st_.block.data(), len, b.offset)) {
      which_ = smallCode_;
      return false;
    }
    b.head = LoadWord64(st_.block.data());
    b.hash = HashBytes(st_.block.data(), d);
    if (len != d) b.suffixHash = HashBytes(st_.block.data() + (len - d), d);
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
  auto& keys = st_.keys;
  keys.clear();
  for (std::uint32_t i = 0; i < blocks.size(); ++i) {
    keys.push_back({blocks[i].hash, i, false});
    if (IsSeparateLast(i)) keys.push_back({blocks[i].suffixHash, i, true});
  }
  std::sort(keys.begin(), keys.end(),
            [](const SimilarityKey& a, const SimilarityKey& b) { return a.hash < b.hash; });
  pendingKeys_ = keys.size();

  // About 32 filter bits per key keep false hits rare; at least 64 Ki bits (8 KiB).
  unsigned bits = 16;
  while (bits < 40 && (std::uint64_t{1} << bits) < std::uint64_t{32} * keys.size())
    ++bits;
  filterShift_ = 64 - bits;
  st_.filter.assign(std::size_t{1} << (bits - 6), 0);
  st_.bucketCount.assign(std::size_t{1} << bits, 0);
  for (const auto& key : keys) {
    const std::uint64_t slot = key.hash >> filterShift_;
    st_.filter[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    ++st_.bucketCount[slot];
  }
  if (lastSeparate_) st_.lastStarts.assign(static_cast<std::size_t>(lastLen_ - blockLen_ + 1), -1);
}

void BlockMatcher::DropKey(std::uint64_t hash) {
  --pendingKeys_;
  const std::uint64_t slot = hash >> filterShift_;
  if (--st_.bucketCount[slot] == 0) st_.filter[slot >> 6] &= ~(std::uint64_t{1} << (slot & 63));
}

bool BlockMatcher::Confirm(std::uint32_t index, std::size_t pos) {
  auto& b = st_.blocks[index];
  const auto len = static_cast<std::size_t>(b.length);
  const unsigned char* at = st_.window.data() + pos;
  if (pos + len > windowLen_ || LoadWord64(at) != b.head) return true;
  if (!small_.ReadAt(st_.block.data(), len, b.offset)) {
    which_ = smallCode_;
    return false;
  }
  if (std::memcmp(st_.block.data(), at, len) != 0) return true;
  b.found = true;
  DropKey(b.hash);
  if (IsSeparateLast(index)) DropKey(b.suffixHash);
  return true;
}

bool BlockMatcher::Lookup(std::uint64_t h, std::size_t pos) {
  const auto& keys = st_.keys;
  auto it = std::lower_bound(keys.begin(), keys.end(), h,
                             [](const SimilarityKey& k, std::uint64_t v) { return k.hash < v; });
  for (; it != keys.end() && it->hash == h; ++it) {
    const std::uint32_t index = it->block;
    if (st_.blocks[index].found) continue;
    if (!IsSeparateLast(index)) {
      if (!Confirm(index, pos)) return false;
      continue;
    }
    // The last block: remember where its first d bytes stand; when its last d bytes stand r
    // bytes further on, the whole block may stand there.
    auto& starts = st_.lastStarts;
    const std::size_t r = starts.size() - 1;
    if (!it->lastBlockEnd) {
      starts[pos % starts.size()] = static_cast<std::int64_t>(pos);
      continue;
    }
    if (pos < r) continue;
    const std::size_t start = pos - r;
    if (starts[start % starts.size()] != static_cast<std::int64_t>(start)) continue;
    if (!Confirm(index, start)) return false;
  }
  return true;
}

// Rolls the hash of d bytes over window positions from..windowLen-d, two positions per step.
bool BlockMatcher::Scan(std::size_t from, std::size_t windowLen) {
  const auto d = static_cast<std::size_t>(blockLen_);
  if (windowLen < d || from > windowLen - d) return true;
  windowLen_ = windowLen;
  if (lastSeparate_) std::fill(st_.lastStarts.begin(), st_.lastStarts.end(), -1);
  const unsigned char* w = st_.window.data();
  const std::uint64_t* filter = st_.filter.data();
  const unsigned shift = filterShift_;
  const std::uint64_t base2 = kHashBase * kHashBase;
  const std::size_t last = windowLen - d;
  auto maybeKey = [&](std::uint64_t h, std::size_t pos) {
    const std::uint64_t slot = h >> shift;
    if ((filter[slot >> 6] >> (slot & 63) & 1) == 0) return true;
    return Lookup(h, pos);
  };
  std::uint64_t h = HashBytes(w + from, d);
  std::size_t p = from;
  if (!maybeKey(h, p)) return false;
  while (p + 2 <= last) {
    const unsigned char out0 = w[p];
    const unsigned char out1 = w[p + 1];
    const unsigned char in0 = w[p + d];
    const unsigned char in1 = w[p + d + 1];
    const std::uint64_t h1 = h * kHashBase + in0 - outPow_[out0];
    const std::uint64_t h2 = h * base2 + inPow_[in0] - outPow1_[out0] + in1 - outPow_[out1];
    if (!maybeKey(h1, p + 1) || !maybeKey(h2, p + 2)) return false;
    if (pendingKeys_ == 0) return true;
    h = h2;
    p += 2;
  }
  if (p + 1 <= last) {
    h = h * kHashBase + w[p + d] - outPow_[w[p]];
    if (!maybeKey(h, p + 1)) return false;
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
      // Start positions whose occurrence ends inside the new chunk; the last block reaches
      // further back when it is still pending.
      const bool lastPending = lastSeparate_ && !st_.blocks.back().found;
      const auto reach = static_cast<std::size_t>(lastPending ? lastLen_ : blockLen_);
      const std::size_t from = previous >= reach ? previous - reach + 1 : 0;
      if (!Scan(from, windowLen)) return -1;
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
  st.keys = {};
  st.filter = {};
  st.bucketCount = {};
  st.lastStarts = {};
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
