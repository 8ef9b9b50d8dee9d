// Content sketches and the upper bound of ContentSimilarity they give.
//
// What ContentSimilarity counts. The smaller file S is cut into c >= 20 blocks of d bytes, the
// last one d + r bytes; the layout depends on |S| alone. A block is marked found only after its
// bytes, read from S, compared equal to bytes of the larger file L standing in a window of L
// (two chunks, so also across a chunk border). Its sampled hashes, the checks of a block's
// first and last bytes and the search of the longer last block as a head and a tail are only
// ways to reach that byte-for-byte confirmation sooner. So a found block is a substring of L;
// nothing else about the search is needed here. The result is trunc(100 * F / |L|), F the
// total length of the found blocks, or -1 (a file below 200 bytes, a read error, cancel).
//
// The sketch. A gram is the k bytes starting at a position; g(t) is a hash of the gram at t
// that depends on those k bytes only (a gear hash that forgets a byte after k steps, top 32
// bits). For a window size w, the kept hashes of a file are K = { min g over w consecutive
// grams : every such run of the file }, a set of values, not of positions (winnowing). The hash
// of a block is m(b) = min g over the grams lying wholly inside the block.
//
// The bound. Let block b of S be found. Its bytes stand at some P in L, so L's grams P ..
// P + len(b) - k are b's grams, all >= m(b), one equal to it. When len(b) - k + 1 >= w, a run of
// w of these grams contains that one, and its minimum is m(b): m(b) is in K(L). So every found
// block has its hash in K(L), and F <= C = the total length of the blocks whose hash is in K(L):
// ContentSimilarity <= trunc(100 * C / |L|). A block whose hash is missing from K(L) is certainly
// not found; a block whose hash is there may or may not be.
//
// Choosing k and w so that len(b) - k + 1 >= w holds. d(x) = x div 20 for x < 3,495,240; above,
// c = x div 174,762 + 1 >= 21 and d = x div c >= 174,762 * 20 / 21 = 166,440. So D(x) =
// min(x div 20, 166,440) <= d(x), and D never falls as x grows. Every pair the passes compare
// has SizeRatio >= 60, so |S| >= t(L) = max(200, ceil(0.6 |L|)). L keeps hashes with a window of
// w = D(t(L)) - k + 1, so len(b) - k + 1 >= d(S) - k + 1 >= D(|S|) - k + 1 >= D(t(L)) - k + 1 = w.
// The gram length grows with D(t(L)) (4, 8, 16 or 32 bytes; at most D / 4 from 32 on, so w stays
// near D): small files get short grams and small windows, so they are sketched as well. S hashes
// its blocks with every gram length that a partner L of its size window may use (one or two).
//
// Edge cases. The last, longer block has more grams: the same argument. A file whose last
// block would not fit into the two chunks the sketcher keeps (above 15 GB) gets no sketch. The
// shortest blocks (10 bytes, files of 200 to 219 bytes) use 4-byte grams and w = 7. Equal sizes: L
// is the first argument of ContentSimilarity; the caller passes the roles. A run of equal grams
// (zeros, a repeated short pattern) gives every window the same minimum, and that value is kept:
// keeping values, not positions, never thins such runs out. Two different grams with one 32-bit
// value only add hashes to K or let a block's hash appear in K: the bound can only grow. A pair the
// caller skips by the bound is one whose comparison would give less than the threshold; a file
// whose sketch failed (unreadable, changed size) has no sketch and its pairs are compared.
//
// Computing K in one pass. The gram at t is the minimum of some window exactly when the run of
// grams >= g(t) around it, bounded by the nearest strictly smaller grams, holds at least w
// grams; a monotone stack finds those neighbours (ties pop each other, which leaves the last
// gram of equal value in a run with the whole run, so the set of values is exact). Only grams
// below a threshold (about 8 per window) go on the stack: a window holding one of them has its
// minimum among them, as every other gram is larger. A window holding none lies in a gap of at
// least w grams between two of them; such a gap is hashed again from the last two chunks
// (which the reader keeps) on a stack of its own. A block's hash is likewise the least of its
// thresholded grams, and a block that holds none is hashed again when it ends.
#include "compare/contentsketch.h"

#include "compare/contentcompare.h"
#include "compare/readonlyfile.h"

#include <algorithm>
#include <cstring>

namespace vellamor {

namespace {

constexpr std::size_t kChunk = 262144; // bytes per read; the ring keeps the last two
constexpr std::uint64_t kRingMask = 2 * kChunk - 1;
constexpr std::uint64_t kEveryGram = std::uint64_t{1} << 32; // threshold in a long gap
constexpr std::uint64_t kNoHash = std::uint64_t{1} << 32;
// Grams below the threshold, per window on average: enough that a window without one (whose
// minimum needs every gram looked at) stays rare even where half the grams are runs of one
// value, few enough that small windows do not send most grams down the slow path.
std::uint64_t PointsPerWindow(std::int64_t span) {
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(span / 128, 8, 32));
}
constexpr std::size_t kHeaderSize = 24;
// The least block length of a file with more than kMinBlockCount blocks.
constexpr std::int64_t kLongBlockFloor = kBlockSpan * kMinBlockCount / (kMinBlockCount + 1);

struct GearTable {
  std::uint64_t v[256];
  constexpr GearTable() : v() {
    std::uint64_t x = 0x5EED5EED5EED5EEDULL;
    for (auto& entry : v) {
      x += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      entry = z ^ (z >> 31);
    }
  }
};
constexpr GearTable kGear;

// D(x): a block length no file of x or more bytes goes below.
std::int64_t BlockFloor(std::int64_t size) {
  return std::min(size / kMinBlockCount, kLongBlockFloor);
}
int GramClassFor(std::int64_t blockFloor) {
  return blockFloor < 32 ? 0 : blockFloor < 64 ? 1 : blockFloor < 128 ? 2 : 3;
}
// The smallest and the largest size t with SizeRatio(t, size) >= kSketchMinPercent.
std::int64_t SmallestPartner(std::int64_t size) {
  const auto t =
      static_cast<std::int64_t>((static_cast<__int128>(size) * kSketchMinPercent + 99) / 100);
  return std::max(kSketchMinSize, t);
}
std::int64_t LargestPartner(std::int64_t size) {
  return static_cast<std::int64_t>(static_cast<__int128>(size) * 100 / kSketchMinPercent);
}
int KeptClassFor(std::int64_t size) {
  return GramClassFor(BlockFloor(SmallestPartner(size)));
}

void Store32(std::string& out, std::size_t at, std::uint32_t v) {
  std::memcpy(out.data() + at, &v, 4);
}

// One gram stream: the gear hash of one gram length, with the kept hashes (the first stream) and
// the block hashes of that gram length.
struct Stream {
  int k = 0;
  unsigned shift = 0; // 64 / k: a byte leaves the hash after k steps
  std::uint64_t h = 0;
  std::uint64_t threshold = 0; // grams below it are points
  std::uint64_t now = 0;       // the threshold in force (every gram inside a long gap)
  bool kept = false;
  std::int64_t lastPoint = -1;
  bool inGap = false;
  std::int64_t gapLeft = -1; // the gram before the gap being replayed
  // A periodic stretch inside a gap (a run of zeros, a short pattern repeated): the gram
  // values of the last 32 grams, the period p, how many grams in a row equal the gram p
  // before, and the gram after which the stack stopped being updated.
  std::uint32_t recent[32] = {};
  std::int64_t lastSeen[64] = {}; // a gram that had a value, by the value's low bits
  std::int64_t period = 0;
  std::int64_t periodRun = 0;
  bool skipping = false;
  std::int64_t skipFrom = 0;
  std::vector<std::uint64_t>* blockMin = nullptr;
  std::size_t nextBlock = 0; // the first block not yet checked for a hash
  // The block of the last point: its index, and its first and last whole gram.
  std::int64_t pointBlock = 0;
  std::int64_t pointBlockFirst = 0;
  std::int64_t pointBlockLast = -1;
  std::uint32_t lastValue = 0; // the value of the last point
};

class SketchBuilder {
public:
  SketchBuilder(std::int64_t size, const SketchLayout& layout, SketchScratch& scratch)
      : size_(size), layout_(layout), sc_(scratch) {
    sc_.kept.clear();
    sc_.sparse.clear();
    sc_.dense.clear();
    for (int i = 0; i < layout.blockClasses; ++i) {
      Stream& s = streams_[i];
      s.k = GramLength(layout.firstBlockClass + i);
      s.shift = static_cast<unsigned>(64 / s.k);
      s.kept = i == 0;
      // Block hashes need points in every block; kept hashes in every window (w <= blocks).
      const std::int64_t span =
          s.kept ? layout.window : layout.blockLength - static_cast<std::int64_t>(s.k) + 1;
      s.threshold = std::min<std::uint64_t>(kEveryGram, PointsPerWindow(span) * kEveryGram /
                                                            static_cast<std::uint64_t>(span));
      s.now = s.threshold;
      s.blockMin = &sc_.blockMin[i];
      s.blockMin->assign(static_cast<std::size_t>(layout.blockCount), kNoHash);
    }
  }

  // Bytes [from, to) are next; base[x & mask] holds byte x for the last two chunks.
  void Feed(const unsigned char* base, std::uint64_t mask, std::int64_t from, std::int64_t to) {
    base_ = base;
    mask_ = mask;
    for (int i = 0; i < layout_.blockClasses; ++i) {
      Run(streams_[i], from, to);
      ChunkEnd(streams_[i], to);
    }
  }

  ContentSketch Finish();

  // Every gram below the threshold in force, in order (see PointTaker).
  void Slow(Stream& s, std::int64_t t, std::uint32_t g);
  SketchScratch::Point& SparseTop() { return sc_.sparse.back(); }

private:
  unsigned char Byte(std::int64_t x) const { return base_[static_cast<std::uint64_t>(x) & mask_]; }
  void Run(Stream& s, std::int64_t from, std::int64_t to);
  template <unsigned Shift> void RunShift(Stream& s, std::int64_t from, std::int64_t to);
  void ChunkEnd(Stream& s, std::int64_t bytesDone);
  // Calls fn(t, g) for the grams a..b, hashed again from the kept bytes.
  template <class Fn> void Grams(const Stream& s, std::int64_t a, std::int64_t b, Fn fn) const;
  void Push(std::vector<SketchScratch::Point>& stack, std::int64_t left, std::int64_t t,
            std::uint32_t g);
  void Drain(std::vector<SketchScratch::Point>& stack, std::int64_t left, std::int64_t right);
  void Keep(std::uint32_t value) {
    if (sc_.kept.empty() || sc_.kept.back() != value) sc_.kept.push_back(value);
  }
  void StartGap(Stream& s, std::int64_t a, std::int64_t b);
  void EndGap(Stream& s, std::int64_t right);
  void GapGram(Stream& s, std::int64_t t, std::uint32_t g);
  void EndSkip(Stream& s, std::int64_t next);
  void BlockPoint(Stream& s, std::int64_t t, std::uint32_t g);
  std::int64_t BlockEnd(std::size_t b) const {
    return b + 1 == static_cast<std::size_t>(layout_.blockCount)
               ? size_
               : static_cast<std::int64_t>(b + 1) * layout_.blockLength;
  }

  std::int64_t size_;
  SketchLayout layout_;
  SketchScratch& sc_;
  Stream streams_[2];
  const unsigned char* base_ = nullptr;
  std::uint64_t mask_ = 0;
};

void SketchBuilder::Run(Stream& s, std::int64_t from, std::int64_t to) {
  switch (s.k) {
  case 4:
    return RunShift<16>(s, from, to);
  case 8:
    return RunShift<8>(s, from, to);
  case 16:
    return RunShift<4>(s, from, to);
  default:
    return RunShift<2>(s, from, to);
  }
}

// Points in order. The next point of a run of one value inside one block changes nothing but
// the position of the last point (the stack's top): such runs (zeros) are followed in registers
// and written back when they end.
class PointTaker {
public:
  PointTaker(SketchBuilder& builder, Stream& s) : b_(builder), s_(s) {}
  ~PointTaker() { Flush(); }
  void Take(std::int64_t t, std::uint32_t g) {
    if (t == runEnd_ + 1 && g == value_ && t <= blockLast_) {
      runEnd_ = t;
      return;
    }
    Flush();
    b_.Slow(s_, t, g);
    // The run may go on while the point lies inside its block and no long gap is open.
    value_ = g;
    runEnd_ = committed_ = t;
    blockLast_ = !s_.inGap && t >= s_.pointBlockFirst ? s_.pointBlockLast : -1;
  }
  void Flush() {
    if (runEnd_ == committed_) return;
    s_.lastPoint = runEnd_;
    if (s_.kept) b_.SparseTop().pos = runEnd_;
    committed_ = runEnd_;
  }

private:
  SketchBuilder& b_;
  Stream& s_;
  std::uint32_t value_ = 0;
  std::int64_t runEnd_ = -2;
  std::int64_t committed_ = -2;
  std::int64_t blockLast_ = -1;
};

// The gear hash is one shift and one add per byte, a chain the processor cannot overlap; two
// chains over the two halves of the bytes run side by side. The second half's points wait until
// the first half's are taken, as the stacks need them in order; the threshold stays the same
// meanwhile, since only the end of a chunk starts a long gap.
template <unsigned Shift>
void SketchBuilder::RunShift(Stream& s, std::int64_t from, std::int64_t to) {
  const unsigned char* bytes = base_ + (static_cast<std::uint64_t>(from) & mask_);
  const auto n = static_cast<std::size_t>(to - from);
  constexpr std::int64_t k = 64 / Shift;
  std::uint64_t h = s.h;
  std::size_t i = 0;
  // The first k - 1 bytes of the file end no gram.
  for (; i < n && from + static_cast<std::int64_t>(i) < k - 1; ++i)
    h = (h << Shift) + kGear.v[bytes[i]];
  const std::uint64_t threshold = s.now;
  const std::size_t half = (n - i) / 2;
  if (!s.inGap && half >= static_cast<std::size_t>(k)) {
    const std::size_t second = i + half; // the second chain starts here
    std::uint64_t h2 = 0;
    for (std::size_t j = second - (k - 1); j < second; ++j)
      h2 = (h2 << Shift) + kGear.v[bytes[j]];
    // The loop only notes the points (where the gram ends), so that it keeps to registers.
    if (sc_.first.size() < half) sc_.first.resize(half); // grows once per thread
    if (sc_.later.size() < half) sc_.later.resize(half);
    SketchScratch::Point* first = sc_.first.data();
    SketchScratch::Point* later = sc_.later.data();
    std::size_t firstCount = 0;
    std::size_t laterCount = 0;
    for (std::size_t a = i, b = second; a < second; ++a, ++b) {
      h = (h << Shift) + kGear.v[bytes[a]];
      h2 = (h2 << Shift) + kGear.v[bytes[b]];
      if ((h >> 32) < threshold) [[unlikely]] {
        first[firstCount++] = {static_cast<std::int64_t>(a), static_cast<std::uint32_t>(h >> 32)};
      }
      if ((h2 >> 32) < threshold) [[unlikely]] {
        later[laterCount++] = {static_cast<std::int64_t>(b), static_cast<std::uint32_t>(h2 >> 32)};
      }
    }
    const std::int64_t gramOffset = from - k + 1;
    PointTaker taker(*this, s);
    for (std::size_t p = 0; p < firstCount; ++p)
      taker.Take(gramOffset + first[p].pos, first[p].value);
    for (std::size_t p = 0; p < laterCount; ++p)
      taker.Take(gramOffset + later[p].pos, later[p].value);
    h = h2;
    i = second + half;
  }
  std::uint64_t now = s.now;
  PointTaker taker(*this, s);
  for (; i < n; ++i) {
    h = (h << Shift) + kGear.v[bytes[i]];
    if ((h >> 32) >= now) continue;
    const std::int64_t t = from + static_cast<std::int64_t>(i) - k + 1;
    const auto g = static_cast<std::uint32_t>(h >> 32);
    if (g >= s.threshold && s.skipping && s.recent[(t - s.period) & 31] == g) {
      s.recent[t & 31] = g; // a periodic stretch of a long gap goes on
      continue;
    }
    taker.Take(t, g);
    now = s.now;
  }
  taker.Flush();
  s.h = h;
}

void SketchBuilder::Slow(Stream& s, std::int64_t t, std::uint32_t g) {
  if (g >= s.threshold) { // inside a long gap: every gram
    GapGram(s, t, g);
    return;
  }
  if (t == s.lastPoint + 1 && g == s.lastValue && s.lastPoint >= 0) {
    // A run of one value: the stack's top is the last point; it only moves on.
    if (s.kept && !s.inGap) sc_.sparse.back().pos = t;
  } else if (s.kept) {
    if (s.inGap) {
      EndGap(s, t);
    } else if (t - s.lastPoint - 1 >= layout_.window) {
      StartGap(s, s.lastPoint + 1, t - 1);
      EndGap(s, t);
    }
    Push(sc_.sparse, -1, t, g);
  }
  BlockPoint(s, t, g);
  s.lastPoint = t;
  s.lastValue = g;
}

void SketchBuilder::BlockPoint(Stream& s, std::int64_t t, std::uint32_t g) {
  // Points come in order: move on to the block that holds t.
  while (s.pointBlock + 1 < layout_.blockCount && t >= (s.pointBlock + 1) * layout_.blockLength) {
    ++s.pointBlock;
  }
  if (s.pointBlockLast < 0 || s.pointBlockFirst != s.pointBlock * layout_.blockLength) {
    s.pointBlockFirst = s.pointBlock * layout_.blockLength;
    s.pointBlockLast = BlockEnd(static_cast<std::size_t>(s.pointBlock)) - s.k;
  }
  if (t > s.pointBlockLast) return; // the gram reaches into the next block
  auto& m = (*s.blockMin)[static_cast<std::size_t>(s.pointBlock)];
  m = std::min<std::uint64_t>(m, g);
}

void SketchBuilder::Push(std::vector<SketchScratch::Point>& stack, std::int64_t left,
                         std::int64_t t, std::uint32_t g) {
  // A run of equal values (zeros, a repeated byte): only the run's last gram matters, as its
  // run of grams >= g reaches furthest; the earlier ones would pop each other unkept or kept.
  if (!stack.empty() && stack.back().value == g) {
    stack.back().pos = t;
    return;
  }
  while (!stack.empty() && stack.back().value >= g) {
    const std::uint32_t value = stack.back().value;
    stack.pop_back();
    const std::int64_t below = stack.empty() ? left : stack.back().pos;
    if (t - below - 1 >= layout_.window) Keep(value);
  }
  stack.push_back({t, g});
}

void SketchBuilder::Drain(std::vector<SketchScratch::Point>& stack, std::int64_t left,
                          std::int64_t right) {
  while (!stack.empty()) {
    const std::uint32_t value = stack.back().value;
    stack.pop_back();
    const std::int64_t below = stack.empty() ? left : stack.back().pos;
    if (right - below - 1 >= layout_.window) Keep(value);
  }
}

template <class Fn>
void SketchBuilder::Grams(const Stream& s, std::int64_t a, std::int64_t b, Fn fn) const {
  std::uint64_t h = 0;
  for (std::int64_t x = a; x < a + s.k - 1; ++x)
    h = (h << s.shift) + kGear.v[Byte(x)];
  for (std::int64_t t = a; t <= b; ++t) {
    h = (h << s.shift) + kGear.v[Byte(t + s.k - 1)];
    fn(t, static_cast<std::uint32_t>(h >> 32));
  }
}

// Grams a..b (none of them a point) start a gap that holds whole windows.
void SketchBuilder::StartGap(Stream& s, std::int64_t a, std::int64_t b) {
  s.inGap = true;
  s.now = kEveryGram;
  s.gapLeft = a - 1;
  s.period = 0;
  s.periodRun = 0;
  s.skipping = false;
  std::fill(std::begin(s.lastSeen), std::end(s.lastSeen), s.gapLeft);
  sc_.dense.clear();
  Grams(s, a, b, [&](std::int64_t t, std::uint32_t g) { GapGram(s, t, g); });
}

// A gram inside a gap. Where the values repeat with a period p < w, the stack repeats too: after
// two whole periods its part above the last minimum of a period (R) is the same one period
// later, shifted by p, and what one period pops lies within that period, shorter than a window,
// so nothing is kept meanwhile. Such a stretch is skipped and R shifted when it ends.
void SketchBuilder::GapGram(Stream& s, std::int64_t t, std::uint32_t g) {
  const std::int64_t p = s.period;
  if (p > 0 && s.recent[(t - p) & 31] == g) {
    ++s.periodRun;
    s.recent[t & 31] = g;
    if (s.skipping) return;
    if (s.periodRun >= 2 * p && p < layout_.window) {
      s.skipping = true;
      s.skipFrom = t - 1;
      return;
    }
  } else {
    if (s.skipping) EndSkip(s, t);
    // The last gram with this value, if it is recent, proposes the period.
    const std::int64_t q = t - s.lastSeen[g & 63];
    const bool repeats = q > 0 && q < 32 && t - q > s.gapLeft && s.recent[(t - q) & 31] == g;
    s.period = repeats ? q : 0;
    s.periodRun = repeats ? 1 : 0;
    s.recent[t & 31] = g;
  }
  s.lastSeen[g & 63] = t;
  Push(sc_.dense, s.gapLeft, t, g);
}

// Brings the stack to where the grams skipped up to next - 1 would have left it.
void SketchBuilder::EndSkip(Stream& s, std::int64_t next) {
  s.skipping = false;
  const std::int64_t p = s.period;
  const std::int64_t skipped = next - 1 - s.skipFrom;
  const std::int64_t shift = skipped / p * p;
  for (auto it = sc_.dense.rbegin(); it != sc_.dense.rend() && it->pos > s.skipFrom - p; ++it)
    it->pos += shift;
  for (std::int64_t t = s.skipFrom + shift + 1; t < next; ++t)
    Push(sc_.dense, s.gapLeft, t, s.recent[t & 31]);
}

void SketchBuilder::EndGap(Stream& s, std::int64_t right) {
  if (s.skipping) EndSkip(s, right);
  Drain(sc_.dense, s.gapLeft, right);
  s.inGap = false;
  s.now = s.threshold;
}

void SketchBuilder::ChunkEnd(Stream& s, std::int64_t bytesDone) {
  const std::int64_t grams = bytesDone - s.k + 1;
  if (s.kept && !s.inGap && grams - s.lastPoint - 1 >= layout_.window) {
    StartGap(s, s.lastPoint + 1, grams - 1);
  }
  auto& blockMin = *s.blockMin;
  for (; s.nextBlock < blockMin.size() && BlockEnd(s.nextBlock) <= bytesDone; ++s.nextBlock) {
    if (blockMin[s.nextBlock] != kNoHash) continue;
    // No point inside: the least gram of the block, hashed again.
    const std::int64_t first = static_cast<std::int64_t>(s.nextBlock) * layout_.blockLength;
    std::uint64_t least = kNoHash;
    Grams(s, first, BlockEnd(s.nextBlock) - s.k,
          [&](std::int64_t, std::uint32_t g) { least = std::min<std::uint64_t>(least, g); });
    blockMin[s.nextBlock] = least;
  }
}

ContentSketch SketchBuilder::Finish() {
  Stream& s = streams_[0];
  const std::int64_t grams = size_ - s.k + 1;
  if (s.inGap) {
    EndGap(s, grams);
  } else if (grams - s.lastPoint - 1 >= layout_.window) {
    StartGap(s, s.lastPoint + 1, grams - 1);
    EndGap(s, grams);
  }
  Drain(sc_.sparse, -1, grams);
  auto& kept = sc_.kept;
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

  const auto blocks = static_cast<std::size_t>(layout_.blockCount);
  const std::size_t classes = static_cast<std::size_t>(layout_.blockClasses);
  ContentSketch sketch;
  std::string& out = sketch.bytes;
  out.assign(kHeaderSize + 4 * (kept.size() + classes * blocks), '\0');
  out[0] = static_cast<char>(ContentSketch::kVersion);
  out[1] = static_cast<char>(layout_.keptClass);
  out[2] = static_cast<char>(layout_.firstBlockClass);
  out[3] = static_cast<char>(layout_.blockClasses);
  Store32(out, 4, static_cast<std::uint32_t>(kept.size()));
  std::memcpy(out.data() + 8, &size_, 8);
  Store32(out, 16, static_cast<std::uint32_t>(blocks));
  std::size_t at = kHeaderSize;
  for (std::uint32_t v : kept) {
    Store32(out, at, v);
    at += 4;
  }
  for (std::size_t c = 0; c < classes; ++c) {
    for (std::uint64_t v : sc_.blockMin[c]) {
      Store32(out, at, static_cast<std::uint32_t>(v));
      at += 4;
    }
  }
  return sketch;
}

// A layout the ring of two chunks can serve: every block fits into one chunk.
bool Sketchable(const SketchLayout& layout) {
  return layout.usable && layout.lastLength + GramLength(3) < static_cast<std::int64_t>(kChunk);
}

} // namespace

SketchLayout SketchLayoutFor(std::int64_t size) {
  SketchLayout layout;
  if (size < kSketchMinSize) return layout;
  layout.usable = true;
  const std::int64_t floor = BlockFloor(SmallestPartner(size));
  layout.keptClass = GramClassFor(floor);
  layout.window = floor - GramLength(layout.keptClass) + 1;
  layout.firstBlockClass = layout.keptClass;
  layout.blockClasses = KeptClassFor(LargestPartner(size)) - layout.keptClass + 1;
  layout.blockCount = std::max(size / kBlockSpan + 1, kMinBlockCount);
  layout.blockLength = size / layout.blockCount;
  layout.lastLength = size - (layout.blockCount - 1) * layout.blockLength;
  return layout;
}

std::uint32_t SketchView::Load(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool SketchView::Parse(const std::string& bytes) {
  *this = SketchView{};
  if (bytes.size() < kHeaderSize) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (p[0] != ContentSketch::kVersion) return false;
  std::int64_t size = 0;
  std::memcpy(&size, p + 8, 8);
  const SketchLayout layout = SketchLayoutFor(size);
  if (!layout.usable || p[1] != layout.keptClass || p[2] != layout.firstBlockClass ||
      p[3] != layout.blockClasses || Load(p + 16) != layout.blockCount) {
    return false;
  }
  const std::uint32_t keptCount = Load(p + 4);
  const std::size_t expected =
      kHeaderSize + 4 * (static_cast<std::size_t>(keptCount) +
                         static_cast<std::size_t>(layout.blockClasses * layout.blockCount));
  if (bytes.size() != expected) return false;
  data_ = p;
  kept_ = p + kHeaderSize;
  blocks_ = kept_ + 4 * static_cast<std::size_t>(keptCount);
  size_ = size;
  blockLength_ = layout.blockLength;
  lastLength_ = layout.lastLength;
  keptCount_ = keptCount;
  blockCount_ = static_cast<std::uint32_t>(layout.blockCount);
  keptClass_ = layout.keptClass;
  firstBlockClass_ = layout.firstBlockClass;
  blockClasses_ = layout.blockClasses;
  return true;
}

bool SketchView::HasKept(std::uint32_t hash) const {
  std::uint32_t low = 0;
  std::uint32_t high = keptCount_;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (Kept(mid) < hash) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < keptCount_ && Kept(low) == hash;
}

int ContentSimilarityBound(const SketchView& smaller, const SketchView& larger) {
  const int gramClass = larger.KeptClass();
  if (!smaller.Valid() || !larger.Valid() || !smaller.HasBlockClass(gramClass)) return 100;
  std::int64_t covered = 0;
  for (std::uint32_t b = 0; b < smaller.BlockCount(); ++b) {
    if (larger.HasKept(smaller.BlockHash(gramClass, b))) covered += smaller.BlockLength(b);
  }
  return static_cast<int>(static_cast<unsigned __int128>(covered) * 100 /
                          static_cast<unsigned __int128>(larger.Size()));
}

ContentSketch SketchOfBytes(const unsigned char* data, std::size_t size, SketchScratch& scratch) {
  const auto n = static_cast<std::int64_t>(size);
  const SketchLayout layout = SketchLayoutFor(n);
  if (!Sketchable(layout)) return {};
  SketchBuilder builder(n, layout, scratch);
  for (std::int64_t from = 0; from < n; from += static_cast<std::int64_t>(kChunk)) {
    builder.Feed(data, ~std::uint64_t{0}, from,
                 std::min(n, from + static_cast<std::int64_t>(kChunk)));
  }
  return builder.Finish();
}

ContentSketch SketchFile(const std::string& path, std::int64_t expectedSize, SketchScratch& scratch,
                         const std::atomic<bool>& stop, std::string* keep, std::int64_t keepLimit) {
  const SketchLayout layout = SketchLayoutFor(expectedSize);
  if (!Sketchable(layout)) return {};
  ReadOnlyFile file;
  if (!file.Open(path) || file.Size() != expectedSize) return {};
  if (keep != nullptr && expectedSize <= keepLimit) {
    keep->resize(static_cast<std::size_t>(expectedSize));
    if (!file.ReadAt(keep->data(), keep->size(), 0)) {
      keep->clear();
      return {};
    }
    return SketchOfBytes(reinterpret_cast<const unsigned char*>(keep->data()), keep->size(),
                         scratch);
  }
  if (expectedSize > static_cast<std::int64_t>(kChunk)) file.AdviseSequential();
  scratch.ring.resize(2 * kChunk);
  unsigned char* ring = scratch.ring.data();
  SketchBuilder builder(expectedSize, layout, scratch);
  for (std::int64_t from = 0; from < expectedSize; from += static_cast<std::int64_t>(kChunk)) {
    if (stop.load(std::memory_order_relaxed)) return {};
    const std::int64_t to = std::min(expectedSize, from + static_cast<std::int64_t>(kChunk));
    if (!file.ReadAt(ring + (static_cast<std::uint64_t>(from) & kRingMask),
                     static_cast<std::size_t>(to - from), from)) {
      return {};
    }
    builder.Feed(ring, kRingMask, from, to);
  }
  return builder.Finish();
}

} // namespace vellamor
