/*
 * Builds BMP bytes by hand. BuildBmp lays out the 14-byte file header, an info header whose fields
 * depend on headerSize, the masks and palette, then the pixels and trailing bytes unchanged.
 * Bmp24Spec fills padded 24-bit rows from a callback, and Bmp24 adds the trailing bytes and builds
 * the file. Every multi-byte field goes through PutLe, least significant byte first.
 */
#include "support/bmpwriter.h"

#include <cstddef>

namespace vellamor::testing {

void PutLe(std::string& s, std::uint32_t v, int bytes) {
  // For v = 0x01020304 and 2 bytes this appends 0x04 then 0x03.
  for (int i = 0; i < bytes; ++i)
    s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string BuildBmp(const BmpSpec& spec) {
  std::string info;
  PutLe(info, spec.headerSize, 4);
  // The 12-byte core header stores 16-bit width and height and has no compression or colour
  // fields.
  if (spec.headerSize == 12) {
    PutLe(info, static_cast<std::uint32_t>(spec.width), 2);
    PutLe(info, static_cast<std::uint32_t>(spec.height), 2);
    PutLe(info, 1, 2);
    PutLe(info, spec.bpp, 2);
  } else {
    PutLe(info, static_cast<std::uint32_t>(spec.width), 4);
    PutLe(info, static_cast<std::uint32_t>(spec.height), 4);
    PutLe(info, 1, 2);
    PutLe(info, spec.bpp, 2);
    PutLe(info, spec.compression, 4);
    PutLe(info, spec.storeImageSize ? static_cast<std::uint32_t>(spec.pixels.size()) : 0, 4);
    PutLe(info, spec.pixelsPerMetre, 4);
    PutLe(info, spec.pixelsPerMetre, 4);
    PutLe(info, spec.colorsUsed, 4);
    PutLe(info, 0, 4);
    // Headers longer than 40 store four masks in the header itself; missing masks are written as
    // 0.
    if (spec.headerSize > 40) {
      for (std::size_t i = 0; i < 4; ++i)
        PutLe(info, i < spec.masks.size() ? spec.masks[i] : 0, 4);
    }
    info.resize(spec.headerSize, '\0');
  }
  std::string extra;
  // With the 40-byte header the masks follow it as separate fields, before the palette.
  if (spec.headerSize == 40) {
    for (std::uint32_t m : spec.masks)
      PutLe(extra, m, 4);
  }
  for (std::uint32_t c : spec.palette) {
    PutLe(extra, c & 0xFF, 1);
    PutLe(extra, (c >> 8) & 0xFF, 1);
    PutLe(extra, (c >> 16) & 0xFF, 1);
    // Core-header palette entries take 3 bytes, the others 4 with a zero fourth byte.
    if (spec.headerSize != 12) PutLe(extra, 0, 1);
  }
  // For a 40-byte header without palette or masks the pixels start at 14 + 40 = 54.
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + extra.size());
  std::string file = "BM";
  PutLe(file, static_cast<std::uint32_t>(offset + spec.pixels.size() + spec.trailing.size()), 4);
  PutLe(file, 0, 4);
  PutLe(file, offset, 4);
  return file + info + extra + spec.pixels + spec.trailing;
}

BmpSpec Bmp24Spec(int width, int height, const BmpPixelFn& pixel) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  // Each row is rounded up to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  spec.pixels.assign(stride * static_cast<std::size_t>(height), '\0');
  for (int y = 0; y < height; ++y) {
    char* row = spec.pixels.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      const Bgr bgr = pixel(x, y);
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = static_cast<char>(bgr[c]);
    }
  }
  return spec;
}

std::string Bmp24(int width, int height, const BmpPixelFn& pixel, std::string_view trailing) {
  BmpSpec spec = Bmp24Spec(width, height, pixel);
  spec.trailing = trailing;
  return BuildBmp(spec);
}

} // namespace vellamor::testing
