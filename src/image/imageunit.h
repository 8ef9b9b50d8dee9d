// ImageUnit: fit-to-box shrinking of 24-bit pictures, in place: a 2x2 box filter for large
// reductions and point sampling with neighbour blending for the last factor of at most 2:1.
#pragma once

#include <cstdint>
#include <vector>

#include "image/bitmap24.h"

namespace vellamor {

// The scale factor that fits width x height into maxWidth x maxHeight: the smallest of 1,
// maxWidth / width and maxHeight / height.
double FitRatio(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                std::int32_t maxHeight);

// Shrinks one row of 3-byte pixels from sourceLength to newLength pixels; does nothing when
// newLength > sourceLength. source and destination may be the same row.
void ResampleRow(const std::uint8_t* source, std::uint8_t* destination, std::int32_t sourceLength,
                 std::int32_t newLength);

// destination = byte-wise (a + b) >> 1 over the first n pixels of two rows.
void AverageRows(const std::uint8_t* rowA, const std::uint8_t* rowB, std::uint8_t* destination,
                 std::int32_t n);

// Point-samples the bitmap down to fit maxWidth x maxHeight; a size one below the box edge
// is lifted to the edge. No change when the bitmap already fits.
void ResampleToFit(Bitmap24& bitmap, std::int32_t maxWidth, std::int32_t maxHeight);

// Halves both sides with a 2x2 box filter; no change when a half side would be below 2.
void HalveBitmap(Bitmap24& bitmap);

// true when HalveBitmap would change the bitmap.
bool CanHalveBitmap(const Bitmap24& bitmap);

// Applies HalveBitmap `times` times in one pass over the rows (the same bytes as one halving
// after the other, without writing and re-reading the intermediate pictures). Stops early
// when a picture can no longer be halved.
void HalveBitmapTimes(Bitmap24& bitmap, int times);

// How many halvings FitBitmap starts with for a picture of this size: those decided from the
// size alone (r <= 0.25 or r = 0.5, while the picture can still be halved).
int LeadingHalvings(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                    std::int32_t maxHeight);

// Halves a picture `levels` times over while its rows arrive from the top: one pending row
// per level, so the picture never has to be held at full size. The rows put out are those of
// `levels` successive HalveBitmap calls. Levels stop where a further halving is not possible.
class HalvingCascade {
public:
  HalvingCascade(std::int32_t width, std::int32_t height, int levels);
  int Levels() const { return static_cast<int>(levels_.size()); }
  std::int32_t OutWidth() const { return outWidth_; }
  std::int32_t OutHeight() const { return outHeight_; }
  // Takes source row y = 0, 1, ... (width x 3 bytes) in order; it must stay unchanged until
  // the next call. Finished rows go to the first OutWidth() pixels of target.Row(i), which may
  // be the source rows' own bitmap: row i is written only after every source row up to
  // (i + 1) x 2^levels - 1 has been read. Rows past the last one used are ignored.
  void PushRow(const std::uint8_t* row, Bitmap24& target);

private:
  struct Level {
    std::int32_t inWidth = 0;
    std::vector<std::uint8_t> rows[2]; // the level's input rows (unused at level 0)
    const std::uint8_t* pending = nullptr;
  };
  void Push(std::size_t level, const std::uint8_t* row, Bitmap24& target);

  std::vector<Level> levels_;
  std::vector<std::uint8_t> scratch_;
  std::int32_t outWidth_ = 0;
  std::int32_t outHeight_ = 0;
  std::int32_t nextOut_ = 0;
};

// Shrinks the bitmap to fit maxWidth x maxHeight; true if it was changed.
bool FitBitmap(Bitmap24& bitmap, std::int32_t maxWidth, std::int32_t maxHeight);

} // namespace vellamor
