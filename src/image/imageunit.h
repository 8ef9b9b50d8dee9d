// ImageUnit: fit-to-box shrinking of 24-bit pictures, in place: a 2x2 box filter for large
// reductions and point sampling with neighbour blending for the last factor of at most 2:1.
#pragma once

#include <cstdint>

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

// Shrinks the bitmap to fit maxWidth x maxHeight; true if it was changed.
bool FitBitmap(Bitmap24& bitmap, std::int32_t maxWidth, std::int32_t maxHeight);

} // namespace vellamor
