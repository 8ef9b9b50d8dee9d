// Content sketches: a few hundred bytes per file, made in one read, from which an upper bound of
// ContentSimilarity follows for any pair inside the size-ratio window, without reading either file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellamor {

// The lowest threshold of a similar search: sketches serve every pair whose SizeRatio reaches it.
inline constexpr int kSketchMinPercent = 60;
// Files below this size are never compared by blocks (their block length would be below 10).
inline constexpr std::int64_t kSketchMinSize = 200;

// What a sketch of a file of a given size holds, derived from the size alone. Grams are 4, 8,
// 16 or 32 bytes long (gram class 0..3).
struct SketchLayout {
  bool usable = false;         // the size is at least kSketchMinSize
  int keptClass = 0;           // gram class of the kept hashes
  std::int64_t window = 0;     // w: grams per winnowing window
  int firstBlockClass = 0;     // gram classes of the block hashes: first, first + 1, ...
  int blockClasses = 0;        // ... this many (1 or 2)
  std::int64_t blockCount = 0; // ContentSimilarity's blocks when this file is the smaller one
  std::int64_t blockLength = 0;
  std::int64_t lastLength = 0; // the last block takes the remainder
};
SketchLayout SketchLayoutFor(std::int64_t size);
inline constexpr int GramLength(int gramClass) {
  return 4 << gramClass;
}

// A sketch as a self-contained value that can be stored and read back: a version byte, the
// file size, the layout, the sorted kept hashes and the block hashes of each block class.
// Empty bytes: no sketch (the file could not be read, or changed size).
struct ContentSketch {
  static constexpr std::uint8_t kVersion = 1;
  std::string bytes;
  bool Empty() const { return bytes.empty(); }
};

// The fields of a sketch, read in place.
class SketchView {
public:
  SketchView() = default;
  // False (and an empty view) when the bytes are no sketch of this version.
  bool Parse(const std::string& bytes);
  bool Valid() const { return data_ != nullptr; }
  std::int64_t Size() const { return size_; }
  int KeptClass() const { return keptClass_; }
  std::uint32_t KeptCount() const { return keptCount_; }
  std::uint32_t Kept(std::uint32_t i) const { return Load(kept_ + 4 * i); }
  bool HasKept(std::uint32_t hash) const;
  int FirstBlockClass() const { return firstBlockClass_; }
  int BlockClasses() const { return blockClasses_; }
  std::uint32_t BlockCount() const { return blockCount_; }
  bool HasBlockClass(int gramClass) const {
    return gramClass >= firstBlockClass_ && gramClass < firstBlockClass_ + blockClasses_;
  }
  // The hash of block b for the given gram class (HasBlockClass must hold).
  std::uint32_t BlockHash(int gramClass, std::uint32_t b) const {
    return Load(blocks_ +
                4 * (static_cast<std::size_t>(gramClass - firstBlockClass_) * blockCount_ + b));
  }
  std::int64_t BlockLength(std::uint32_t b) const {
    return b + 1 == blockCount_ ? lastLength_ : blockLength_;
  }

private:
  static std::uint32_t Load(const unsigned char* p);
  const unsigned char* data_ = nullptr;
  const unsigned char* kept_ = nullptr;
  const unsigned char* blocks_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t blockLength_ = 0;
  std::int64_t lastLength_ = 0;
  std::uint32_t keptCount_ = 0;
  std::uint32_t blockCount_ = 0;
  int keptClass_ = 0;
  int firstBlockClass_ = 0;
  int blockClasses_ = 0;
};

// Upper bound of ContentSimilarity for the pair whose smaller file (in ContentSimilarity's sense:
// with equal sizes, the second argument) has sketch `smaller`: trunc(100 * C / larger size), C
// the total length of the smaller file's blocks whose hash is among the larger file's kept
// hashes. 100 when the sketches share no gram class (no bound known).
int ContentSimilarityBound(const SketchView& smaller, const SketchView& larger);

// Reusable memory of one sketching thread.
struct SketchScratch {
  std::vector<unsigned char> ring; // the last two chunks of the file
  std::vector<std::uint32_t> kept;
  struct Point {
    std::int64_t pos;
    std::uint32_t value;
  };
  std::vector<Point> sparse;
  std::vector<Point> dense;
  std::vector<Point> first; // points of the first and the second half of a chunk
  std::vector<Point> later;
  std::vector<std::uint64_t> blockMin[2];
};

// Sketches bytes held in memory (the whole file).
ContentSketch SketchOfBytes(const unsigned char* data, std::size_t size, SketchScratch& scratch);

// Reads the file at path once and sketches it. The file must have expectedSize bytes; otherwise,
// or when it cannot be opened or read, or stop becomes true, the sketch is empty. When keep is
// given and the file has at most keepLimit bytes, *keep receives its bytes.
ContentSketch SketchFile(const std::string& path, std::int64_t expectedSize, SketchScratch& scratch,
                         const std::atomic<bool>& stop, std::string* keep = nullptr,
                         std::int64_t keepLimit = 0);

} // namespace vellamor
