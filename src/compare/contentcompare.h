// Content comparison of two files for the pair passes: byte-for-byte identity with a cached head
// checksum as pre-test, block similarity as a whole-number percentage, and the size bound.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellamor {

class ReadOnlyFile;

// Size of each raw compare buffer and of the chunks FilesIdentical reads.
inline constexpr std::size_t kRawBufferSize = 524288;
// The head that HeadChecksum sums and that FilesIdentical compares first on large files.
inline constexpr std::int64_t kHeadBytes = 30720;
// Files larger than this are first compared over the head only.
inline constexpr std::int64_t kShortHeadMinSize = 204800;
// ContentSimilarity reads the larger file in chunks of this size; its window holds two of them.
inline constexpr std::size_t kSimilarityChunk = 262144;
// Two thirds of a similarity chunk: no block (but the last) is longer.
inline constexpr std::int64_t kBlockSpan = 174762;
inline constexpr std::int64_t kMinBlockCount = 20;
inline constexpr std::int64_t kMinBlockLength = 10;

// Which argument of ContentSimilarity could not be opened or read.
inline constexpr std::uint8_t kNoFileFailed = 0;
inline constexpr std::uint8_t kFirstFileFailed = 1;
inline constexpr std::uint8_t kSecondFileFailed = 2;

// One block of the smaller file in ContentSimilarity.
struct SimilarityBlock {
  std::int64_t offset = 0; // position in the smaller file
  std::int64_t length = 0;
  bool found = false;
};

// A key of ContentSimilarity's lookup table: the rolling hash of the bytes of a search unit (a
// block, or one end of the longer last block) that start `offset` bytes into it.
struct SimilarityKey {
  std::uint64_t hash = 0;
  std::uint32_t unit = 0;
  std::uint32_t offset = 0;
  std::uint64_t edges = 0; // fingerprint of the unit's first and last bytes
};

// The long-lived buffers of the unit, so that a comparison run does not allocate per pair.
struct CompareBuffersState {
  // Raw compare buffers (kRawBufferSize each): HeadChecksum uses raw1, FilesIdentical both.
  std::unique_ptr<unsigned char[]> raw1;
  std::unique_ptr<unsigned char[]> raw2;
  // Similarity buffers: the search window (previous chunk + current chunk) and the block buffer.
  std::vector<unsigned char> window;
  std::vector<unsigned char> block;
  // Work tables of ContentSimilarity, kept to reuse their memory from pair to pair.
  std::vector<SimilarityBlock> blocks;
  std::vector<std::uint32_t> pending;   // blocks still to be found, in block order
  std::vector<SimilarityKey> keys;      // sorted by hash, offset and edges
  std::vector<std::uint64_t> unitKeys;  // the key hashes of each search unit
  std::vector<unsigned char> unitEdges; // the first and last bytes of each search unit
  std::vector<std::uint64_t> unitEdgeFingerprints;
  std::vector<std::int16_t> unitUniform;   // the byte value of a unit made of one value, else -1
  std::vector<std::uint32_t> uniformUnits; // those units, grouped by value
  std::vector<std::uint64_t> filter;       // one bit per hash bucket that holds a pending key
  std::vector<std::uint64_t> segments;     // hashes of the window's fixed-size segments
  std::vector<std::int64_t> lastStarts;    // window positions where the last block may start
  // The message queue runs inside a comparison: a release asked for meanwhile waits until the
  // outermost comparison ends, and a nested ContentSimilarity is refused (it would overwrite the
  // window of the running one).
  int runsInProgress = 0;
  bool similarityRunning = false;
  bool releaseCompareLater = false;
  bool releaseSimilarityLater = false;
};

CompareBuffersState& CompareBuffers();
// Releases every buffer (for tests and program end).
void ResetCompareBuffers();

// Upper bound of ContentSimilarity judged by sizes alone: 0 when either size is below 200,
// otherwise trunc(smaller / larger * 100).
int SizeRatio(std::int64_t size1, std::int64_t size2);

// True when both raw buffers exist (already or now); false on out-of-memory (both released).
bool AllocCompareBuffers();
// Releases the raw buffers (at the end of the running comparison when called inside one).
void FreeCompareBuffers();
// True when the window already has a length or both similarity buffers could be sized to
// 512 KiB; false on out-of-memory (both emptied again).
bool AllocSimilarityBuffers();
// Empties the similarity buffers (at the end of the running comparison when called inside one).
void FreeSimilarityBuffers();

// Marks a comparison as running for as long as it lives; the outermost one carries out the
// releases asked for meanwhile.
class CompareRunScope {
public:
  explicit CompareRunScope(CompareBuffersState& st) : st_(st) { ++st_.runsInProgress; }
  CompareRunScope(const CompareRunScope&) = delete;
  CompareRunScope& operator=(const CompareRunScope&) = delete;
  ~CompareRunScope() {
    if (--st_.runsInProgress > 0) return;
    if (st_.releaseCompareLater) FreeCompareBuffers();
    if (st_.releaseSimilarityLater) FreeSimilarityBuffers();
  }

private:
  CompareBuffersState& st_;
};

// Wrapping sum of the little-endian 32-bit words of the first 30,720 bytes; never 0 or -1.
// -1 when the file cannot be opened or read, or the raw buffers cannot be had.
std::int32_t HeadChecksum(const std::string& path);
// The same sum over n bytes already read (the head of a file): never 0 or -1.
std::int32_t HeadChecksumOfBytes(const unsigned char* data, std::size_t n);

// Byte-for-byte identity. False also on any open or read failure and on cancel.
bool FilesIdentical(const std::string& path1, const std::string& path2);
// The same over two open files, read from their start; a cancel stops it (false) only when
// cancellable.
bool SameContents(const ReadOnlyFile& file1, const ReadOnlyFile& file2, bool cancellable);

// Share (0..100) of the larger file covered by fixed blocks of the smaller file found anywhere
// in the larger one. -1 when the pair cannot be judged (smaller file below 200 bytes, a failure,
// or cancel); which names the argument (1 or 2) that could not be opened or read, else 0.
// A call made while another ContentSimilarity runs (from the message queue) gives -1, which 0.
int ContentSimilarity(const std::string& path1, const std::string& path2, std::uint8_t& which);

// The same comparison with the caller's own work tables and without letting the message queue
// run, for a thread of its own (each thread its own scratch); -1 also when stop becomes true.
int ContentSimilarityWith(const std::string& path1, const std::string& path2, std::uint8_t& which,
                          CompareBuffersState& scratch, const std::atomic<bool>* stop = nullptr);
// The same comparison of two byte strings held in memory (first in the place of path1).
int ContentSimilarityOfBytes(const unsigned char* first, std::size_t firstSize,
                             const unsigned char* second, std::size_t secondSize,
                             CompareBuffersState& scratch, const std::atomic<bool>* stop = nullptr);

} // namespace vellamor
