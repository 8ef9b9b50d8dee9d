// Content comparison.
//
// ContentSimilarity cuts the smaller file S into c equal blocks of d bytes (the last one takes
// the remainder) and reads the larger file L in 256 KiB chunks. Each chunk is searched together
// with the chunk before it (the "window"), so a block is found wherever it stands in L, also
// across a chunk border. The result is the share of L covered by the blocks that were found.
//
// Which blocks are found depends only on whether their bytes occur somewhere in a window, so
// instead of searching every block in every window one by one, each window is scanned once:
//
// - Only every s-th window position q (s <= 32) is looked at. A block standing at p covers the
//   next such position q = p + o with 0 <= o < s, so each block is indexed by s keys: the
//   polynomial hashes (mod 2^64) of its k bytes starting at o = 0..s-1, with k a multiple of s
//   and o + k <= d. The hash of the k window bytes at q rolls from sample to sample segment by
//   segment, so the window's bytes are hashed once.
// - A key hit at q names a block and o; the block's first and last s bytes (kept in memory) are
//   compared at p = q - o, which together with the k hashed bytes covers the whole block. Only
//   then the block is read from S again and compared byte for byte, so the answer is exact; the
//   hashes only make the scan linear.
// - The longer last block (d + r bytes) is searched as two units of d bytes, its head and its
//   tail; the head standing at p and the tail at p + r make the whole block.
// - Repetitive contents (runs of zeros) give one hash to the keys of many blocks: such keys are
//   narrowed by offset and an edge fingerprint, and inside a run of equal bytes only blocks made
//   of that byte are tried, so the scan stays linear.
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
constexpr std::size_t kMaxStep = 32;

std::uint64_t PowBase(std::uint64_t exponent) {
  std::uint64_t result = 1;
  std::uint64_t base = kHashBase;
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result *= base;
    base *= base;
  }
  return result;
}

// kPowTable[j][x] = x * B^j: hashing eight bytes takes eight look-ups and one multiply.
struct PowTable {
  std::uint64_t v[8][256];
  constexpr PowTable() : v() {
    std::uint64_t power = 1;
    for (int j = 0; j < 8; ++j) {
      for (unsigned x = 0; x < 256; ++x)
        v[j][x] = x * power;
      power *= kHashBase;
    }
  }
};
constexpr PowTable kPowTable;

constexpr std::uint64_t kBase8 = [] {
  std::uint64_t p = 1;
  for (int i = 0; i < 8; ++i)
    p *= kHashBase;
  return p;
}();

// The hash of eight bytes (see HashBytes).
[[gnu::always_inline]] inline std::uint64_t HashEight(const unsigned char* x) {
  const auto& t = kPowTable.v;
  return (t[7][x[0]] + t[6][x[1]] + t[5][x[2]] + t[4][x[3]]) +
         (t[3][x[4]] + t[2][x[5]] + t[1][x[6]] + x[7]);
}

// Sum of data[i] * B^(len-1-i) mod 2^64.
std::uint64_t HashBytes(const unsigned char* data, std::size_t len) {
  std::uint64_t h = 0;
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8)
    h = h * kBase8 + HashEight(data + i);
  for (; i < len; ++i)
    h = h * kHashBase + data[i];
  return h;
}

// trunc(part / whole * 100) computed exactly (a double quotient would give 28 for 290/1000).
int Percent(std::int64_t part, std::int64_t whole) {
  return static_cast<int>(static_cast<unsigned __int128>(part) * 100 /
                          static_cast<unsigned __int128>(whole));
}

// What a comparison reads: an opened file, or bytes held in memory.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual std::int64_t Size() const = 0;
  // The size now; a file may shrink while it is being compared.
  virtual std::int64_t CurrentSize() const = 0;
  virtual bool ReadAt(void* buffer, std::size_t len, std::int64_t offset) const = 0;
  virtual void AdviseSequential() const {}
};

class FileSource : public ByteSource {
public:
  explicit FileSource(const ReadOnlyFile& file) : file_(file) {}
  std::int64_t Size() const override { return file_.Size(); }
  std::int64_t CurrentSize() const override { return file_.CurrentSize(); }
  bool ReadAt(void* buffer, std::size_t len, std::int64_t offset) const override {
    return file_.ReadAt(buffer, len, offset);
  }
  void AdviseSequential() const override { file_.AdviseSequential(); }

private:
  const ReadOnlyFile& file_;
};

class MemorySource : public ByteSource {
public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(size_); }
  std::int64_t CurrentSize() const override { return Size(); }
  bool ReadAt(void* buffer, std::size_t len, std::int64_t offset) const override {
    if (offset < 0 || static_cast<std::size_t>(offset) > size_ ||
        len > size_ - static_cast<std::size_t>(offset)) {
      return false;
    }
    std::memcpy(buffer, data_ + offset, len);
    return true;
  }

private:
  const unsigned char* data_;
  std::size_t size_;
};

// How a comparison stays responsive: on the window thread it lets the message queue run and
// reads the cancel flag; elsewhere it only watches a stop flag (or nothing).
struct Pacing {
  bool pump = true;
  const std::atomic<bool>* stop = nullptr;
  // The message queue (when pumping), then whether to stop.
  bool Poll() const {
    if (pump) ProcessMessages();
    return Cancelled();
  }
  bool Cancelled() const {
    if (pump) return CancelRequested();
    return stop != nullptr && stop->load(std::memory_order_relaxed);
  }
};

// One ContentSimilarity call over the opened sources. Returns -1 or the percentage; sets which.
class BlockMatcher {
public:
  BlockMatcher(CompareBuffersState& st, const ByteSource& large, const ByteSource& small,
               std::uint8_t largeCode, std::uint8_t smallCode, std::uint8_t& which, Pacing pacing)
      : st_(st), large_(large), small_(small), largeCode_(largeCode), smallCode_(smallCode),
        which_(which), pacing_(pacing) {}

  int Run();

private:
  bool BuildBlocks();
  bool ReadAllBlocks();
  void TakeUnit(std::size_t unit, const unsigned char* bytes);
  bool CheckSmallStillCovers();
  void BuildLookup();
  bool Scan(std::size_t from, std::size_t windowLen);
  // A key with hash h may start at window position q; false on a read error of S.
  bool Lookup(std::uint64_t h, std::size_t q);
  bool EdgesMatch(std::size_t unit, std::size_t pos) const;
  std::uint64_t EdgeFingerprint(const unsigned char* unitStart) const;
  // A unit may stand at window position pos; headsOnly: note the last block's head only, else
  // everything but it. False on a read error of S.
  bool TryUnit(std::size_t unit, std::size_t pos, bool headsOnly);
  // True when every block that a key at sample q could place lies in one run of equal bytes.
  bool InsideRun(std::size_t q);
  // Lookup for a sample inside a run: only blocks made of that one byte value can stand there.
  bool LookupInRun(std::size_t q);
  // Confirms block index at window position pos; false only on a read error of S.
  bool Confirm(std::size_t index, std::size_t pos);
  void DropUnit(std::size_t unit);
  void FillFilter();

  // Units: one per block; with a longer last block, its head is unit c-1 and its tail unit c.
  std::size_t BlockOf(std::size_t unit) const { return std::min(unit, st_.blocks.size() - 1); }
  bool IsLastHead(std::size_t unit) const { return lastSeparate_ && unit + 1 == st_.blocks.size(); }
  bool IsLastTail(std::size_t unit) const { return lastSeparate_ && unit == st_.blocks.size(); }
  bool UnitPending(std::size_t unit) const { return !st_.blocks[BlockOf(unit)].found; }

  CompareBuffersState& st_;
  const ByteSource& large_;
  const ByteSource& small_;
  std::uint8_t largeCode_;
  std::uint8_t smallCode_;
  std::uint8_t& which_;
  Pacing pacing_;

  std::size_t blockLen_ = 0;  // d: the length of every block but the last
  std::size_t lastLen_ = 0;   // d + r
  bool lastSeparate_ = false; // r > 0
  std::size_t units_ = 0;
  std::size_t step_ = 0;   // s: distance of the sampled window positions
  std::size_t keyLen_ = 0; // k: hashed bytes per key, a multiple of s
  std::size_t pendingKeys_ = 0;
  std::size_t filterKeys_ = 0; // pending keys when the filter was last filled
  unsigned filterShift_ = 0;
  std::size_t windowLen_ = 0;
  std::uint64_t powStep_ = 0; // B^s
  std::uint64_t powKey_ = 0;  // B^k
  // x * B^k for every byte x, to roll a key one byte on.
  std::array<std::uint64_t, 256> outPow_{};
  // Units made of one byte value, grouped by that value: uniformUnits[uniformStart_[v] ..
  // uniformStart_[v + 1]).
  std::array<std::uint32_t, 257> uniformStart_{};
  // The run of equal window bytes around the last sample that asked (window positions).
  std::size_t runStart_ = 0;
  std::size_t runEnd_ = 0;
};

bool BlockMatcher::BuildBlocks() {
  const std::int64_t sizeS = small_.Size();
  const std::int64_t count = std::max(sizeS / kBlockSpan + 1, kMinBlockCount);
  if (sizeS / count < kMinBlockLength) return false;
  blockLen_ = static_cast<std::size_t>(sizeS / count);
  auto& blocks = st_.blocks;
  blocks.assign(static_cast<std::size_t>(count), SimilarityBlock{});
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].offset = static_cast<std::int64_t>(blockLen_ * i);
    blocks[i].length = static_cast<std::int64_t>(blockLen_);
  }
  blocks.back().length += sizeS - count * static_cast<std::int64_t>(blockLen_);
  lastLen_ = static_cast<std::size_t>(blocks.back().length);
  lastSeparate_ = lastLen_ != blockLen_;
  units_ = blocks.size() + (lastSeparate_ ? 1 : 0);
  st_.pending.resize(blocks.size());
  for (std::uint32_t i = 0; i < blocks.size(); ++i)
    st_.pending[i] = i;

  step_ = kMaxStep;
  while (2 * step_ > blockLen_ + 1)
    step_ /= 2; // d >= 10 keeps s >= 4
  keyLen_ = (blockLen_ - step_ + 1) / step_ * step_;
  powStep_ = PowBase(step_);
  powKey_ = PowBase(keyLen_);
  for (unsigned x = 0; x < 256; ++x)
    outPow_[x] = x * powKey_;
  st_.unitKeys.resize(units_ * step_);
  st_.unitEdges.resize(units_ * 2 * step_);
  st_.unitEdgeFingerprints.resize(units_);
  st_.unitUniform.resize(units_);
  return true;
}

// The s keys and the edges of a unit of d bytes.
void BlockMatcher::TakeUnit(std::size_t unit, const unsigned char* bytes) {
  unsigned char* edges = st_.unitEdges.data() + unit * 2 * step_;
  std::memcpy(edges, bytes, step_);
  std::memcpy(edges + step_, bytes + blockLen_ - step_, step_);
  st_.unitEdgeFingerprints[unit] = EdgeFingerprint(bytes);
  const bool uniform = std::memcmp(bytes, bytes + 1, blockLen_ - 1) == 0;
  st_.unitUniform[unit] = uniform ? static_cast<std::int16_t>(bytes[0]) : std::int16_t{-1};
  std::uint64_t* keys = st_.unitKeys.data() + unit * step_;
  std::uint64_t h = HashBytes(bytes, keyLen_);
  keys[0] = h;
  for (std::size_t o = 1; o < step_; ++o) {
    h = h * kHashBase + bytes[o - 1 + keyLen_] - outPow_[bytes[o - 1]];
    keys[o] = h;
  }
}

// First window: every block is read once, and its keys are taken.
bool BlockMatcher::ReadAllBlocks() {
  auto& blocks = st_.blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (pacing_.Poll()) return true;
    const auto len = static_cast<std::size_t>(blocks[i].length);
    if (!small_.ReadAt(st_.block.data(), len, blocks[i].offset)) {
      which_ = smallCode_;
      return false;
    }
    TakeUnit(i, st_.block.data());
    if (len != blockLen_) TakeUnit(i + 1, st_.block.data() + (len - blockLen_));
  }
  return true;
}

// Later windows: one message-queue turn per pending block. S is not read again here, but it
// must still reach the end of every pending block, as reading that block again would need.
bool BlockMatcher::CheckSmallStillCovers() {
  std::int64_t neededEnd = 0;
  for (std::uint32_t index : st_.pending) {
    if (pacing_.Poll()) return true;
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
  auto& keys = st_.keys;
  keys.clear();
  for (std::size_t u = 0; u < units_; ++u) {
    for (std::size_t o = 0; o < step_; ++o) {
      keys.push_back({st_.unitKeys[u * step_ + o], static_cast<std::uint32_t>(u),
                      static_cast<std::uint32_t>(o), st_.unitEdgeFingerprints[u]});
    }
  }
  std::sort(keys.begin(), keys.end(), [](const SimilarityKey& a, const SimilarityKey& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return a.offset != b.offset ? a.offset < b.offset : a.edges < b.edges;
  });
  pendingKeys_ = keys.size();

  auto& uniform = st_.uniformUnits;
  uniform.clear();
  uniformStart_.fill(0);
  for (std::size_t u = 0; u < units_; ++u) {
    if (st_.unitUniform[u] >= 0) ++uniformStart_[static_cast<std::size_t>(st_.unitUniform[u]) + 1];
  }
  for (std::size_t v = 0; v < 256; ++v)
    uniformStart_[v + 1] += uniformStart_[v];
  uniform.resize(uniformStart_[256]);
  std::array<std::uint32_t, 256> next{};
  for (std::size_t u = 0; u < units_; ++u) {
    if (st_.unitUniform[u] < 0) continue;
    const auto v = static_cast<std::size_t>(st_.unitUniform[u]);
    uniform[uniformStart_[v] + next[v]++] = static_cast<std::uint32_t>(u);
  }

  // About 32 filter bits per key keep false hits rare; at least 64 Ki bits (8 KiB).
  unsigned bits = 16;
  while (bits < 36 && (std::uint64_t{1} << bits) < std::uint64_t{32} * keys.size())
    ++bits;
  filterShift_ = 64 - bits;
  st_.filter.assign(std::size_t{1} << (bits - 6), 0);
  FillFilter();
  if (lastSeparate_) st_.lastStarts.resize(lastLen_ - blockLen_ + step_ + 1);
}

// The filter's bits for the keys of the pending units.
void BlockMatcher::FillFilter() {
  std::fill(st_.filter.begin(), st_.filter.end(), 0);
  for (const auto& key : st_.keys) {
    if (!UnitPending(key.unit)) continue;
    const std::uint64_t slot = key.hash >> filterShift_;
    st_.filter[slot >> 6] |= std::uint64_t{1} << (slot & 63);
  }
  filterKeys_ = pendingKeys_;
}

// A found unit's keys leave the filter when half of the keys it was filled with are found: a
// bit of a found key only costs a look-up that finds the unit done.
void BlockMatcher::DropUnit(std::size_t) {
  pendingKeys_ -= step_;
  if (pendingKeys_ > 0 && 2 * pendingKeys_ <= filterKeys_) FillFilter();
}

bool BlockMatcher::EdgesMatch(std::size_t unit, std::size_t pos) const {
  if (pos + blockLen_ > windowLen_) return false;
  const unsigned char* at = st_.window.data() + pos;
  const unsigned char* edges = st_.unitEdges.data() + unit * 2 * step_;
  return std::memcmp(at, edges, step_) == 0 &&
         std::memcmp(at + blockLen_ - step_, edges + step_, step_) == 0;
}

bool BlockMatcher::Confirm(std::size_t index, std::size_t pos) {
  auto& b = st_.blocks[index];
  const auto len = static_cast<std::size_t>(b.length);
  if (pos + len > windowLen_) return true;
  if (!small_.ReadAt(st_.block.data(), len, b.offset)) {
    which_ = smallCode_;
    return false;
  }
  if (std::memcmp(st_.block.data(), st_.window.data() + pos, len) != 0) return true;
  b.found = true;
  DropUnit(index);
  if (lastSeparate_ && index + 1 == st_.blocks.size()) DropUnit(index + 1);
  return true;
}

std::uint64_t BlockMatcher::EdgeFingerprint(const unsigned char* unitStart) const {
  return HashBytes(unitStart, step_) * 0xD1B54A32D192ED03ULL +
         HashBytes(unitStart + blockLen_ - step_, step_);
}

bool BlockMatcher::TryUnit(std::size_t unit, std::size_t pos, bool headsOnly) {
  if (IsLastHead(unit) != headsOnly || !UnitPending(unit) || !EdgesMatch(unit, pos)) return true;
  if (headsOnly) {
    auto& starts = st_.lastStarts;
    starts[pos % starts.size()] = static_cast<std::int64_t>(pos);
    return true;
  }
  if (!IsLastTail(unit)) return Confirm(unit, pos);
  // The tail of the last block: the whole block stands r bytes before, if its head does.
  const std::size_t r = lastLen_ - blockLen_;
  const auto& starts = st_.lastStarts;
  if (pos < r || starts[(pos - r) % starts.size()] != static_cast<std::int64_t>(pos - r)) {
    return true;
  }
  return Confirm(BlockOf(unit), pos - r);
}

bool BlockMatcher::Lookup(std::uint64_t h, std::size_t q) {
  const auto& keys = st_.keys;
  const auto [first, last] = std::equal_range(
      keys.begin(), keys.end(), SimilarityKey{h, 0, 0, 0},
      [](const SimilarityKey& a, const SimilarityKey& b) { return a.hash < b.hash; });
  if (last - first > 8 && InsideRun(q)) return LookupInRun(q);
  // The last block's head is noted first, so that its tail can be matched at the same q.
  for (const bool headsOnly : {true, false}) {
    if (headsOnly && !lastSeparate_) continue;
    if (last - first <= 8) {
      for (auto it = first; it != last; ++it) {
        if (q >= it->offset && !TryUnit(it->unit, q - it->offset, headsOnly)) return false;
      }
      continue;
    }
    // Many keys share this hash (repetitive contents, such as blocks of zeros): per offset, only
    // the keys whose edge fingerprint matches the window's are tried, so a long run of equal
    // bytes in L does not try every such block at every position.
    for (auto group = first; group != last;) {
      const std::uint32_t offset = group->offset;
      const auto groupEnd = std::partition_point(
          group, last, [offset](const SimilarityKey& k) { return k.offset == offset; });
      const std::size_t pos = q - offset;
      if (q >= offset && pos + blockLen_ <= windowLen_) {
        const std::uint64_t fingerprint = EdgeFingerprint(st_.window.data() + pos);
        const auto [a, b] = std::equal_range(
            group, groupEnd, SimilarityKey{h, 0, offset, fingerprint},
            [](const SimilarityKey& x, const SimilarityKey& y) { return x.edges < y.edges; });
        for (auto it = a; it != b; ++it) {
          if (!TryUnit(it->unit, pos, headsOnly)) return false;
        }
      }
      group = groupEnd;
    }
  }
  return true;
}

bool BlockMatcher::InsideRun(std::size_t q) {
  const unsigned char* w = st_.window.data();
  if (q < runStart_ || q >= runEnd_) {
    runStart_ = q;
    while (runStart_ > 0 && w[runStart_ - 1] == w[q])
      --runStart_;
    runEnd_ = q + 1;
    while (runEnd_ < windowLen_ && w[runEnd_] == w[q])
      ++runEnd_;
  }
  // Keys at q place units at q - s + 1 .. q, each d bytes long.
  const std::size_t low = q >= step_ - 1 ? q - (step_ - 1) : 0;
  return runStart_ <= low && runEnd_ >= std::min(q + blockLen_, windowLen_);
}

bool BlockMatcher::LookupInRun(std::size_t q) {
  const unsigned value = st_.window[q];
  const std::size_t low = q >= step_ - 1 ? q - (step_ - 1) : 0;
  for (const bool headsOnly : {true, false}) {
    for (std::uint32_t i = uniformStart_[value]; i < uniformStart_[value + 1]; ++i) {
      const std::size_t unit = st_.uniformUnits[i];
      for (std::size_t pos = low; pos <= q && pos + blockLen_ <= windowLen_; ++pos) {
        if (!UnitPending(unit)) break;
        if (!TryUnit(unit, pos, headsOnly)) return false;
      }
    }
  }
  return true;
}

// Looks at the window positions q = from rounded up to s, q + s, ... while k bytes fit.
bool BlockMatcher::Scan(std::size_t from, std::size_t windowLen) {
  const std::size_t s = step_;
  const std::size_t k = keyLen_;
  const std::size_t q0 = (from + s - 1) / s * s;
  if (windowLen < k || q0 > windowLen - k) return true;
  windowLen_ = windowLen;
  runStart_ = runEnd_ = 0;
  if (lastSeparate_) std::fill(st_.lastStarts.begin(), st_.lastStarts.end(), -1);
  const std::size_t lastQ = (windowLen - k) / s * s;
  const std::size_t perKey = k / s;
  // Segment hashes: segment t covers window bytes [q0 + t*s, q0 + (t+1)*s).
  const std::size_t segmentCount = (lastQ - q0) / s + perKey;
  auto& seg = st_.segments;
  if (seg.size() < segmentCount) seg.resize(segmentCount);
  const unsigned char* w = st_.window.data() + q0;
  if (s % 8 != 0) {
    for (std::size_t t = 0; t < segmentCount; ++t)
      seg[t] = HashBytes(w + t * s, s);
  } else {
    for (std::size_t t = 0; t < segmentCount; ++t) {
      const unsigned char* x = w + t * s;
      std::uint64_t g = HashEight(x);
      for (std::size_t i = 8; i < s; i += 8)
        g = g * kBase8 + HashEight(x + i);
      seg[t] = g;
    }
  }

  std::uint64_t h = 0;
  for (std::size_t j = 0; j < perKey; ++j)
    h = h * powStep_ + seg[j];
  const std::uint64_t* filter = st_.filter.data();
  const unsigned shift = filterShift_;
  for (std::size_t t = 0;; ++t) {
    const std::uint64_t slot = h >> shift;
    if (filter[slot >> 6] >> (slot & 63) & 1) {
      if (!Lookup(h, q0 + t * s)) return false;
      if (pendingKeys_ == 0) return true;
    }
    if (q0 + t * s == lastQ) break;
    h = h * powStep_ - seg[t] * powKey_ + seg[t + perKey];
  }
  return true;
}

int BlockMatcher::Run() {
  if (!BuildBlocks()) return -1;
  auto& window = st_.window;
  if (window.size() < 2 * kSimilarityChunk) window.resize(2 * kSimilarityChunk);
  if (st_.block.size() < lastLen_) {
    st_.block.clear(); // grow without copying the old contents
    st_.block.resize(lastLen_);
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
      if (pacing_.Cancelled()) return -1;
      if (firstWindow) BuildLookup();
      // Start positions whose occurrence ends inside the new chunk; the last block reaches
      // further back while it is pending.
      const bool lastPending = !st_.blocks.back().found;
      const std::size_t reach = lastPending ? lastLen_ : blockLen_;
      const std::size_t from = previous >= reach ? previous - reach + 1 : 0;
      if (!Scan(from, windowLen)) return -1;
      std::erase_if(st_.pending, [&](std::uint32_t i) { return st_.blocks[i].found; });
    }
    firstWindow = false;
    if (pacing_.Cancelled()) return -1;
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

bool AllocSimilarityBuffers() {
  auto& st = CompareBuffers();
  st.releaseSimilarityLater = false;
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
  st.releaseSimilarityLater = st.runsInProgress > 0;
  if (st.releaseSimilarityLater) return;
  st.window = {};
  st.block = {};
  st.blocks = {};
  st.pending = {};
  st.keys = {};
  st.unitKeys = {};
  st.unitEdges = {};
  st.unitEdgeFingerprints = {};
  st.unitUniform = {};
  st.uniformUnits = {};
  st.filter = {};
  st.segments = {};
  st.lastStarts = {};
}

namespace {

// The larger source is searched for blocks of the smaller; equal sizes keep the first as the
// larger. which names the argument that failed.
int MatchSources(CompareBuffersState& st, const ByteSource& first, const ByteSource& second,
                 std::uint8_t& which, Pacing pacing) {
  const bool firstIsLarge = first.Size() >= second.Size();
  const ByteSource& large = firstIsLarge ? first : second;
  const ByteSource& small = firstIsLarge ? second : first;
  const std::uint8_t largeCode = firstIsLarge ? kFirstFileFailed : kSecondFileFailed;
  const std::uint8_t smallCode = firstIsLarge ? kSecondFileFailed : kFirstFileFailed;
  try {
    BlockMatcher matcher(st, large, small, largeCode, smallCode, which, pacing);
    return matcher.Run();
  } catch (const std::bad_alloc&) {
    return -1; // the block table or a buffer did not fit: cannot judge this pair
  }
}

int MatchFiles(CompareBuffersState& st, const std::string& path1, const std::string& path2,
               std::uint8_t& which, Pacing pacing) {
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
  return MatchSources(st, FileSource(file1), FileSource(file2), which, pacing);
}

} // namespace

int ContentSimilarity(const std::string& path1, const std::string& path2, std::uint8_t& which) {
  which = kNoFileFailed;
  auto& st = CompareBuffers();
  if (st.similarityRunning) return -1;
  CompareRunScope run(st);
  st.similarityRunning = true;
  struct Done {
    CompareBuffersState& st;
    ~Done() { st.similarityRunning = false; }
  } done{st};
  return MatchFiles(st, path1, path2, which, Pacing{});
}

int ContentSimilarityWith(const std::string& path1, const std::string& path2, std::uint8_t& which,
                          CompareBuffersState& scratch, const std::atomic<bool>* stop) {
  which = kNoFileFailed;
  return MatchFiles(scratch, path1, path2, which, Pacing{false, stop});
}

int ContentSimilarityOfBytes(const unsigned char* first, std::size_t firstSize,
                             const unsigned char* second, std::size_t secondSize,
                             CompareBuffersState& scratch, const std::atomic<bool>* stop) {
  std::uint8_t which = kNoFileFailed;
  return MatchSources(scratch, MemorySource(first, firstSize), MemorySource(second, secondSize),
                      which, Pacing{false, stop});
}

} // namespace vellamor
