// BMP files written by hand for the tests: BuildBmp writes any header version, depth,
// compression, palette and bit masks around pixel bytes given as stored; Bmp24 draws a plain
// 24-bit picture from a pixel function.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellamor::testing {

struct BmpSpec {
  std::uint32_t headerSize = 40; // 12 (OS/2 core), 40, 108, 124
  std::int32_t width = 0;
  std::int32_t height = 0; // negative: rows top-down
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> palette; // 0xRRGGBB
  std::vector<std::uint32_t> masks;   // red, green, blue (, alpha)
  std::string pixels;                 // the pixel data as stored
  std::string trailing;               // bytes after the pixels, counted in the file size
  // False: the image size field holds 0, as writers may leave it for uncompressed pictures.
  bool storeImageSize = true;
  std::uint32_t pixelsPerMetre = 2835; // both resolution fields (72 dpi)
};

// Appends the low `bytes` bytes of v, least significant first.
void PutLe(std::string& s, std::uint32_t v, int bytes);

// The file: file header, info header, bit masks and palette as the header version stores them,
// then the pixels and the trailing bytes.
std::string BuildBmp(const BmpSpec& spec);

// A pixel as blue, green, red.
using Bgr = std::array<std::uint8_t, 3>;
// For column x of row y, rows counted from the bottom as the file stores them.
using BmpPixelFn = std::function<Bgr(int x, int y)>;

// A 24-bit bottom-up picture (rows padded to 4 bytes). pixel is called in file order, row by
// row from the bottom, so it may draw on a random generator.
BmpSpec Bmp24Spec(int width, int height, const BmpPixelFn& pixel);
// Its file, with trailing bytes after the pixels (the picture stays the same, the file grows).
std::string Bmp24(int width, int height, const BmpPixelFn& pixel, std::string_view trailing = {});

} // namespace vellamor::testing
