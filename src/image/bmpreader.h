// The program's own BMP reader: Windows and OS/2 bitmap files become Bitmap24 pictures (1, 4, 8,
// 16, 24, 32 bits per pixel, RLE4, RLE8, bit fields, both row orders). The decoder for any
// source and target is DecodeBmp of image/decoders.h.
#pragma once

#include "image/bitmap24.h"

#include <cstddef>
#include <cstdint>

namespace vellamor {

// Reads a whole BMP file (starting with its "BM" file header) from memory. Null when the data is
// damaged, truncated, of an unsupported kind, or larger than ImageSizeAcceptable allows; the
// size is checked before pixel memory is allocated.
Bitmap24Ptr ReadBmp(const std::uint8_t* data, std::size_t size);

} // namespace vellamor
