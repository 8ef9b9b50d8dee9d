// The BMP reader: every bit depth, RLE4 and RLE8, bit fields, both row orders, the OS/2 core
// header, and damaged files.
#include "image/bmpreader.h"
#include "image/decode.h"

#include "image/decode_fixtures.h"

#include <gtest/gtest.h>

namespace vellamor {
namespace {

using testing::BmpSpec;
using testing::BuildBmp;
using testing::IndexedPicture;
using testing::Picture;
using testing::PutLe;
using testing::SamePicture;

Bitmap24Ptr Read(const std::string& bytes) {
  return ReadBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Rows of palette indices packed at bpp bits, padded to 4 bytes, bottom-up unless topDown.
std::string PackIndices(const IndexedPicture& p, int bpp, bool topDown = false) {
  std::string out;
  const std::size_t stride = (static_cast<std::size_t>(p.width) * bpp + 31) / 32 * 4;
  for (int r = 0; r < p.height; ++r) {
    const int y = topDown ? r : p.height - 1 - r;
    std::string row(stride, '\0');
    for (int x = 0; x < p.width; ++x) {
      const unsigned v = p.index[static_cast<std::size_t>(y) * p.width + x];
      const std::size_t bit = static_cast<std::size_t>(x) * bpp;
      row[bit / 8] = static_cast<char>(row[bit / 8] | (v << (8 - bpp - bit % 8)));
    }
    out += row;
  }
  return out;
}

// Rows of whole pixels made by pixel(x, y) as `bytes` little-endian bytes each.
std::string PackPixels(const Picture& p, int bytes, bool topDown,
                       const std::function<std::uint32_t(const std::uint8_t* bgr)>& pixel) {
  std::string out;
  const std::size_t stride = (static_cast<std::size_t>(p.width) * bytes + 3) / 4 * 4;
  for (int r = 0; r < p.height; ++r) {
    const int y = topDown ? r : p.height - 1 - r;
    std::string row;
    for (int x = 0; x < p.width; ++x)
      PutLe(row, pixel(p.At(x, y)), bytes);
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

// A channel of `bits` bits widened to 8 the way the reader does it (rounded).
std::uint8_t Widen(unsigned v, int bits) {
  const unsigned max = (1u << bits) - 1;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// The picture as a 16-bit BMP would hold it: each channel cut to its bits and widened again.
Picture Quantised(const Picture& p, int rBits, int gBits, int bBits) {
  Picture q = p;
  for (std::size_t i = 0; i < q.bgr.size(); i += 3) {
    q.bgr[i] = Widen(p.bgr[i] >> (8 - bBits), bBits);
    q.bgr[i + 1] = Widen(p.bgr[i + 1] >> (8 - gBits), gBits);
    q.bgr[i + 2] = Widen(p.bgr[i + 2] >> (8 - rBits), rBits);
  }
  return q;
}

std::uint32_t Pack555(const std::uint8_t* c) {
  return ((c[2] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[0] >> 3);
}
std::uint32_t Pack565(const std::uint8_t* c) {
  return ((c[2] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[0] >> 3);
}

// RLE8 / RLE4 as an encoder writes it: runs of equal pixels, literal stretches of at least
// three pixels, an end-of-row mark after every row and the end mark.
std::string EncodeRle(const IndexedPicture& p, bool rle4) {
  std::string out;
  for (int y = p.height - 1; y >= 0; --y) {
    const std::uint8_t* row = p.index.data() + static_cast<std::size_t>(y) * p.width;
    int x = 0;
    while (x < p.width) {
      int run = 1;
      while (x + run < p.width && run < 255 && row[x + run] == row[x])
        ++run;
      if (run >= 2) {
        out.push_back(static_cast<char>(run));
        out.push_back(static_cast<char>(rle4 ? (row[x] << 4) | row[x] : row[x]));
        x += run;
        continue;
      }
      int lit = 1;
      while (x + lit < p.width && lit < 255 && row[x + lit] != row[x + lit - 1])
        ++lit;
      if (lit < 3) {
        out.push_back(1);
        out.push_back(static_cast<char>(rle4 ? row[x] << 4 : row[x]));
        ++x;
        continue;
      }
      out.push_back(0);
      out.push_back(static_cast<char>(lit));
      std::string data;
      for (int i = 0; i < lit; ++i) {
        if (!rle4) {
          data.push_back(static_cast<char>(row[x + i]));
        } else if (i % 2 == 0) {
          data.push_back(static_cast<char>(row[x + i] << 4));
        } else {
          data.back() = static_cast<char>(data.back() | row[x + i]);
        }
      }
      if (data.size() % 2) data.push_back(0);
      out += data;
      x += lit;
    }
    out += std::string("\0\0", 2);
  }
  out += std::string("\0\1", 2);
  return out;
}

BmpSpec IndexedSpec(const IndexedPicture& p, int bpp) {
  BmpSpec spec;
  spec.width = p.width;
  spec.height = p.height;
  spec.bpp = static_cast<std::uint16_t>(bpp);
  spec.palette = p.palette;
  spec.colorsUsed = static_cast<std::uint32_t>(p.palette.size());
  spec.pixels = PackIndices(p, bpp);
  return spec;
}

TEST(BmpReaderTest, EveryVariantDecodesToItsPixels) {
  // Width 13: rows of every depth need padding.
  const IndexedPicture two = testing::MakeIndexed(13, 6, 2);
  const IndexedPicture sixteen = testing::MakeIndexed(13, 6, 16);
  const IndexedPicture many = testing::MakeIndexed(13, 6, 200);
  const Picture colour = many.Expand();

  struct Case {
    std::string name;
    BmpSpec spec;
    Picture expected;
  };
  std::vector<Case> cases;
  cases.push_back({"1 bit", IndexedSpec(two, 1), two.Expand()});
  cases.push_back({"4 bits", IndexedSpec(sixteen, 4), sixteen.Expand()});
  cases.push_back({"8 bits", IndexedSpec(many, 8), colour});
  {
    // colorsUsed 0 means 256 entries, but only 200 are stored: the data offset tells.
    BmpSpec s = IndexedSpec(many, 8);
    s.colorsUsed = 0;
    cases.push_back({"8 bits, short palette", s, colour});
  }
  {
    BmpSpec s = IndexedSpec(many, 8);
    s.height = -many.height;
    s.pixels = PackIndices(many, 8, true);
    cases.push_back({"8 bits top-down", s, colour});
  }
  {
    BmpSpec s;
    s.width = colour.width;
    s.height = -colour.height;
    s.pixels = PackPixels(colour, 3, true,
                          [](const std::uint8_t* c) { return c[0] | (c[1] << 8) | (c[2] << 16); });
    cases.push_back({"24 bits top-down", s, colour});
  }
  {
    BmpSpec s;
    s.width = colour.width;
    s.height = colour.height;
    s.bpp = 16;
    s.pixels = PackPixels(colour, 2, false, Pack555);
    cases.push_back({"16 bits 5-5-5", s, Quantised(colour, 5, 5, 5)});
  }
  {
    BmpSpec s;
    s.width = colour.width;
    s.height = colour.height;
    s.bpp = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = PackPixels(colour, 2, false, Pack565);
    cases.push_back({"16 bits 5-6-5 bit fields", s, Quantised(colour, 5, 6, 5)});
  }
  {
    // The fourth byte holds alpha (here 0 = fully transparent): colours stay as stored.
    BmpSpec s;
    s.width = colour.width;
    s.height = colour.height;
    s.bpp = 32;
    s.pixels = PackPixels(colour, 4, false,
                          [](const std::uint8_t* c) { return c[0] | (c[1] << 8) | (c[2] << 16); });
    cases.push_back({"32 bits", s, colour});
  }
  {
    BmpSpec s;
    s.width = colour.width;
    s.height = colour.height;
    s.bpp = 32;
    s.compression = 3;
    s.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};
    s.pixels = PackPixels(colour, 4, false, [](const std::uint8_t* c) {
      return (std::uint32_t{c[2]} << 8) | (std::uint32_t{c[1]} << 16) |
             (std::uint32_t{c[0]} << 24) | 0x55;
    });
    cases.push_back({"32 bits, bit fields in another order", s, colour});
  }
  {
    // 10 bits per channel, as some scanners write.
    BmpSpec s;
    s.width = colour.width;
    s.height = colour.height;
    s.bpp = 32;
    s.compression = 6;
    s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    s.pixels = PackPixels(colour, 4, false, [](const std::uint8_t* c) {
      auto ten = [](std::uint32_t v) { return (v << 2) | (v >> 6); };
      return (ten(c[2]) << 20) | (ten(c[1]) << 10) | ten(c[0]);
    });
    cases.push_back({"32 bits, 10-bit alpha bit fields", s, colour});
  }
  {
    BmpSpec s;
    s.headerSize = 108;
    s.width = colour.width;
    s.height = colour.height;
    s.bpp = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F, 0};
    s.pixels = PackPixels(colour, 2, false, Pack565);
    cases.push_back({"version 4 header, masks inside", s, Quantised(colour, 5, 6, 5)});
  }
  {
    BmpSpec s = IndexedSpec(many, 8);
    s.headerSize = 124;
    cases.push_back({"version 5 header, 8 bits", s, colour});
  }
  {
    BmpSpec s;
    s.headerSize = 12;
    s.width = colour.width;
    s.height = colour.height;
    s.pixels = PackPixels(colour, 3, false,
                          [](const std::uint8_t* c) { return c[0] | (c[1] << 8) | (c[2] << 16); });
    cases.push_back({"OS/2 core header, 24 bits", s, colour});
  }
  {
    BmpSpec s = IndexedSpec(sixteen, 4);
    s.headerSize = 12;
    cases.push_back({"OS/2 core header, 4 bits, 3-byte palette", s, sixteen.Expand()});
  }
  {
    BmpSpec s = IndexedSpec(many, 8);
    s.compression = 1;
    s.pixels = EncodeRle(many, false);
    cases.push_back({"RLE8", s, colour});
  }
  {
    BmpSpec s = IndexedSpec(sixteen, 4);
    s.compression = 2;
    s.pixels = EncodeRle(sixteen, true);
    cases.push_back({"RLE4", s, sixteen.Expand()});
  }
  {
    // Long runs and literal stretches on a wide row.
    IndexedPicture wide = testing::MakeIndexed(300, 3, 16);
    for (int x = 0; x < 280; ++x)
      wide.index[static_cast<std::size_t>(x)] = 5;
    BmpSpec s = IndexedSpec(wide, 8);
    s.compression = 1;
    s.pixels = EncodeRle(wide, false);
    cases.push_back({"RLE8 wide", s, wide.Expand()});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SamePicture(c.expected, Read(BuildBmp(c.spec)).get()));
  }
}

TEST(BmpReaderTest, RleDeltasSkipPixelsAndRunsAreClippedAtTheEdge) {
  // 4 x 3, palette 0 = red, 1 = green, 2 = blue. File rows from the bottom:
  // row 0: a run of 6 greens (2 beyond the edge are dropped), end of row;
  // delta (2, 1) to x 2 of row 2; a literal blue, green, blue (the last beyond the edge)... and
  // the end mark. Row 1 and the start of row 2 are never written and stay black.
  BmpSpec s;
  s.width = 4;
  s.height = 3;
  s.bpp = 8;
  s.compression = 1;
  s.palette = {0xFF0000, 0x00FF00, 0x0000FF};
  s.pixels = std::string("\x06\x01\x00\x00\x00\x02\x02\x01\x00\x03\x02\x01\x02\x00\x00\x01", 16);
  Picture expected(4, 3);
  expected.Set(2, 0, 0x0000FF);
  expected.Set(3, 0, 0x00FF00);
  for (int x = 0; x < 4; ++x)
    expected.Set(x, 2, 0x00FF00);
  EXPECT_TRUE(SamePicture(expected, Read(BuildBmp(s)).get()));
}

TEST(BmpReaderTest, OutOfRangePaletteIndexGivesBlack) {
  BmpSpec s;
  s.width = 2;
  s.height = 1;
  s.bpp = 8;
  s.palette = {0x123456};
  s.colorsUsed = 1;
  s.pixels = std::string("\x00\x07\x00\x00", 4);
  Picture expected(2, 1);
  expected.Set(0, 0, 0x123456);
  EXPECT_TRUE(SamePicture(expected, Read(BuildBmp(s)).get()));
}

TEST(BmpReaderTest, DamagedOrUnsupportedFilesGiveNull) {
  const IndexedPicture many = testing::MakeIndexed(13, 6, 200);
  const std::string good8 = BuildBmp(IndexedSpec(many, 8));
  BmpSpec rle = IndexedSpec(many, 8);
  rle.compression = 1;
  rle.pixels = EncodeRle(many, false);
  const std::string goodRle = BuildBmp(rle);
  ASSERT_NE(Read(good8), nullptr);
  ASSERT_NE(Read(goodRle), nullptr);

  auto patched = [](std::string bytes, std::size_t at, const std::string& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  BmpSpec holes;
  holes.width = 2;
  holes.height = 2;
  holes.bpp = 32;
  holes.compression = 3;
  holes.masks = {0x00F0F000, 0x0000FF00, 0x000000FF}; // red mask with a gap
  holes.pixels = std::string(16, '\0');
  BmpSpec topDownRle = rle;
  topDownRle.height = -rle.height;

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"file header only", good8.substr(0, 14)},
      {"not BM", patched(good8, 0, "BA")},
      {"info header cut", good8.substr(0, 30)},
      {"palette cut", good8.substr(0, 14 + 40 + 100)},
      {"last row cut", good8.substr(0, good8.size() - 8)},
      {"RLE without its end", goodRle.substr(0, goodRle.size() - 40)},
      {"width 0", patched(good8, 18, std::string(4, '\0'))},
      {"height 0", patched(good8, 22, std::string(4, '\0'))},
      {"negative width", patched(good8, 18, "\xf3\xff\xff\xff")},
      {"height -2^31", patched(good8, 22, std::string("\x00\x00\x00\x80", 4))},
      {"2 bits per pixel", patched(good8, 28, std::string("\x02\x00", 2))},
      {"64 bits per pixel", patched(good8, 28, std::string("\x40\x00", 2))},
      {"RLE8 at 4 bits", patched(goodRle, 28, std::string("\x04\x00", 2))},
      {"embedded JPEG", patched(good8, 30, std::string("\x04\x00\x00\x00", 4))},
      {"unknown compression", patched(good8, 30, std::string("\x09\x00\x00\x00", 4))},
      {"header size 20", patched(good8, 14, std::string("\x14\x00\x00\x00", 4))},
      {"header size beyond the file", patched(good8, 14, std::string("\x00\x00\x01\x00", 4))},
      {"mask with a gap", BuildBmp(holes)},
      {"top-down RLE", BuildBmp(topDownRle)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.bytes), nullptr);
  }
}

TEST(BmpReaderTest, SizeBoundIsCheckedBeforeTheDataIsLookedAt) {
  // A compressed picture may be small on disk yet huge in memory: the RLE header below claims
  // 60,000 x 60,000 pixels (3.6e9) over four bytes of data.
  BmpSpec s;
  s.width = 60000;
  s.height = 60000;
  s.bpp = 8;
  s.compression = 1;
  s.palette = {0xFFFFFF};
  s.pixels = std::string("\x00\x01", 2);
  EXPECT_EQ(Read(BuildBmp(s)), nullptr);
  s.width = 70000; // beyond the side bound although only 1 row high
  s.height = 1;
  EXPECT_EQ(Read(BuildBmp(s)), nullptr);
}

} // namespace
} // namespace vellamor
