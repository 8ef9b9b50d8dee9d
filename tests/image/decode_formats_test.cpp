// Format details of image loading: grey, 16-bit and alpha pictures in PNG and TIFF, TIFF
// orientation, tiles, pages and bands, GIF frames, palettes and transparency, grey and CMYK
// JPEG.
#include "image/decode.h"

#include "image/decode_fixtures.h"
#include "image/imagecompare.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vellamor {
namespace {

using testing::GifFrame;
using testing::GifSpec;
using testing::IndexedPicture;
using testing::Picture;
using testing::PngSpec;
using testing::SamePicture;
using testing::TiffPage;

Bitmap24Ptr Decode(const std::string& bytes) {
  return DecodeImageBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class DecodeFormatsTest : public ::testing::Test {
protected:
  void SetUp() override { ResetGdiPlus(); }
  void TearDown() override { ResetGdiPlus(); }

  Bitmap24Ptr DecodeTiff(const std::vector<TiffPage>& pages) {
    const std::string path = dir.Path("t.tif");
    testing::WriteTiff(path, pages);
    return LoadImageAsBitmap(path);
  }

  testing::TempDir dir;
};

Picture Grey(int width, int height, const std::vector<std::uint8_t>& values) {
  Picture p(width, height);
  for (std::size_t i = 0; i < values.size(); ++i) {
    p.bgr[i * 3] = p.bgr[i * 3 + 1] = p.bgr[i * 3 + 2] = values[i];
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// PNG and TIFF

TEST_F(DecodeFormatsTest, GreyPicturesBecomeEqualChannels) {
  const std::vector<std::uint8_t> values = {0, 17, 128, 200, 254, 255};
  PngSpec png;
  png.width = 3;
  png.height = 2;
  png.colorType = PNG_COLOR_TYPE_GRAY;
  png.rows = {{0, 17, 128}, {200, 254, 255}};
  EXPECT_TRUE(SamePicture(Grey(3, 2, values), Decode(testing::EncodePng(png)).get()));

  // Low bit depths are widened: 1 bit gives 0 / 255, 2 bits 0 / 85 / 170 / 255.
  PngSpec bits = png;
  bits.bitDepth = 1;
  bits.rows = {{0b10100000}, {0b01100000}};
  EXPECT_TRUE(
      SamePicture(Grey(3, 2, {255, 0, 255, 0, 255, 255}), Decode(testing::EncodePng(bits)).get()));
  bits.bitDepth = 2;
  bits.rows = {{0b00011011}, {0b11100100}};
  EXPECT_TRUE(
      SamePicture(Grey(3, 2, {0, 85, 170, 255, 170, 85}), Decode(testing::EncodePng(bits)).get()));

  TiffPage tif;
  tif.width = 3;
  tif.height = 2;
  tif.samplesPerPixel = 1;
  tif.photometric = PHOTOMETRIC_MINISBLACK;
  tif.samples = values;
  EXPECT_TRUE(SamePicture(Grey(3, 2, values), DecodeTiff({tif}).get()));
  // White is zero.
  tif.photometric = PHOTOMETRIC_MINISWHITE;
  std::vector<std::uint8_t> inverted;
  for (auto v : values)
    inverted.push_back(static_cast<std::uint8_t>(255 - v));
  EXPECT_TRUE(SamePicture(Grey(3, 2, inverted), DecodeTiff({tif}).get()));
}

// 16-bit samples are rounded to 8 bits, the same in colour PNG and TIFF and in grey PNG. (For
// grey TIFF libtiff keeps the high byte: at most 1 lower.)
TEST_F(DecodeFormatsTest, SixteenBitSamplesAreRoundedToEightBits) {
  const std::vector<std::uint16_t> samples = {0,     1,     128,   129,   257,   385,   386,
                                              32767, 32896, 33024, 65278, 65407, 65408, 65535};
  // Grey: one row of all samples.
  const int n = static_cast<int>(samples.size());
  PngSpec png;
  png.width = n;
  png.height = 1;
  png.colorType = PNG_COLOR_TYPE_GRAY;
  png.bitDepth = 16;
  png.rows.emplace_back();
  TiffPage tif;
  tif.width = n;
  tif.height = 1;
  tif.samplesPerPixel = 1;
  tif.bitsPerSample = 16;
  tif.photometric = PHOTOMETRIC_MINISBLACK;
  std::vector<std::uint8_t> expected;
  for (std::uint16_t v : samples) {
    png.rows[0].push_back(static_cast<std::uint8_t>(v >> 8));
    png.rows[0].push_back(static_cast<std::uint8_t>(v));
    tif.samples.push_back(static_cast<std::uint8_t>(v)); // native little-endian
    tif.samples.push_back(static_cast<std::uint8_t>(v >> 8));
    expected.push_back(static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u));
  }
  const Bitmap24Ptr fromPng = Decode(testing::EncodePng(png));
  const Bitmap24Ptr fromTif = DecodeTiff({tif});
  ASSERT_NE(fromPng, nullptr);
  ASSERT_NE(fromTif, nullptr);
  EXPECT_TRUE(SamePicture(Grey(n, 1, expected), fromPng.get()));
  EXPECT_LE(testing::MaxDifference(Grey(n, 1, expected), *fromTif), 1);

  // Colour: each sample once as red, green and blue of different pixels.
  png.colorType = PNG_COLOR_TYPE_RGB;
  png.rows.assign(1, {});
  tif.samplesPerPixel = 3;
  tif.photometric = PHOTOMETRIC_RGB;
  tif.samples.clear();
  Picture colour(n, 1);
  for (int i = 0; i < n; ++i) {
    const std::uint16_t rgb[3] = {samples[i], samples[(i + 5) % n], samples[(i + 9) % n]};
    for (std::uint16_t v : rgb) {
      png.rows[0].push_back(static_cast<std::uint8_t>(v >> 8));
      png.rows[0].push_back(static_cast<std::uint8_t>(v));
      tif.samples.push_back(static_cast<std::uint8_t>(v));
      tif.samples.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    colour.At(i, 0)[2] = expected[static_cast<std::size_t>(i)];
    colour.At(i, 0)[1] = expected[static_cast<std::size_t>((i + 5) % n)];
    colour.At(i, 0)[0] = expected[static_cast<std::size_t>((i + 9) % n)];
  }
  EXPECT_TRUE(SamePicture(colour, Decode(testing::EncodePng(png)).get()));
  EXPECT_TRUE(SamePicture(colour, DecodeTiff({tif}).get()));
}

// Alpha is dropped and the stored colour kept, also where the pixel is fully transparent: no
// blending with any background.
TEST_F(DecodeFormatsTest, AlphaIsDroppedAndStoredColoursKept) {
  // Pixels (r, g, b, a): opaque, half, and fully transparent with a colour.
  const std::vector<std::uint8_t> rgba = {200, 10, 50, 255, 30, 140, 250, 128, 90, 91, 92, 0};
  Picture expected(3, 1);
  expected.Set(0, 0, 0xC80A32);
  expected.Set(1, 0, 0x1E8CFA);
  expected.Set(2, 0, 0x5A5B5C);

  PngSpec png;
  png.width = 3;
  png.height = 1;
  png.colorType = PNG_COLOR_TYPE_RGBA;
  png.rows = {rgba};
  EXPECT_TRUE(SamePicture(expected, Decode(testing::EncodePng(png)).get()));

  PngSpec palette = png;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {0xC80A32, 0x1E8CFA, 0x5A5B5C};
  palette.paletteAlpha = {255, 128, 0};
  palette.rows = {{0, 1, 2}};
  EXPECT_TRUE(SamePicture(expected, Decode(testing::EncodePng(palette)).get()));

  PngSpec greyAlpha = png;
  greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  greyAlpha.rows = {{7, 0, 99, 128, 250, 255}};
  EXPECT_TRUE(SamePicture(Grey(3, 1, {7, 99, 250}), Decode(testing::EncodePng(greyAlpha)).get()));

  for (std::uint16_t kind :
       {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED}) {
    SCOPED_TRACE(kind);
    TiffPage tif;
    tif.width = 3;
    tif.height = 1;
    tif.samplesPerPixel = 4;
    tif.extraSamples = {kind};
    tif.samples = rgba;
    EXPECT_TRUE(SamePicture(expected, DecodeTiff({tif}).get()));
  }
}

TEST_F(DecodeFormatsTest, InterlacedPngEqualsPlainPng) {
  const Picture p = testing::MakeIndexed(19, 17, 200).Expand();
  EXPECT_TRUE(SamePicture(p, Decode(testing::EncodePngRgb(p, true)).get()));
}

// The stored orientation is honoured (libtiff's RGBA interface flips), with several strips per
// band and a band that ends inside the picture.
TEST_F(DecodeFormatsTest, TiffOrientationTilesPagesAndCompression) {
  const Picture p = testing::MakeIndexed(37, 29, 200).Expand();
  Picture flippedV(p.width, p.height);
  Picture flippedBoth(p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      flippedV.Set(x, p.height - 1 - y, p.Rgb(x, y));
      flippedBoth.Set(p.width - 1 - x, p.height - 1 - y, p.Rgb(x, y));
    }
  }
  struct Case {
    const char* name;
    TiffPage page;
    const Picture* stored; // the rows as the file holds them
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, const Picture& stored, auto change) {
    TiffPage page = testing::TiffRgbPage(stored);
    change(page);
    cases.push_back({name, page, &stored});
  };
  add("strips of 4 rows", p, [](TiffPage& t) { t.rowsPerStrip = 4; });
  add("bottom-left, strips of 3", flippedV, [](TiffPage& t) {
    t.orientation = ORIENTATION_BOTLEFT;
    t.rowsPerStrip = 3;
  });
  add("bottom-right", flippedBoth, [](TiffPage& t) { t.orientation = ORIENTATION_BOTRIGHT; });
  add("tiles of 16", p, [](TiffPage& t) { t.tileSize = 16; });
  add("bottom-left tiles", flippedV, [](TiffPage& t) {
    t.tileSize = 16;
    t.orientation = ORIENTATION_BOTLEFT;
  });
  add("LZW", p, [](TiffPage& t) { t.compression = COMPRESSION_LZW; });
  add("Deflate", p, [](TiffPage& t) { t.compression = COMPRESSION_ADOBE_DEFLATE; });
  add("PackBits", p, [](TiffPage& t) { t.compression = COMPRESSION_PACKBITS; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SamePicture(p, DecodeTiff({c.page}).get()));
  }

  // Only the first page counts.
  const Picture second = testing::MakeIndexed(5, 5, 3).Expand();
  EXPECT_TRUE(
      SamePicture(p, DecodeTiff({testing::TiffRgbPage(p), testing::TiffRgbPage(second)}).get()));
}

// Pictures larger than one band of the RGBA raster (16 MiB) are read band by band.
TEST_F(DecodeFormatsTest, TallTiffIsReadInBandsInBothRowOrders) {
  const int width = 600;
  const int height = 7500; // bands of 6986 rows with strips of 7: the second band is short
  Picture p(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      p.Set(x, y, (static_cast<std::uint32_t>(y) << 8) ^ (x * 0x010203u));
  }
  Picture flipped(width, height);
  for (int y = 0; y < height; ++y) {
    std::copy_n(p.At(0, y), width * 3, flipped.At(0, height - 1 - y));
  }
  TiffPage down = testing::TiffRgbPage(p);
  down.rowsPerStrip = 7;
  EXPECT_TRUE(SamePicture(p, DecodeTiff({down}).get()));
  TiffPage up = testing::TiffRgbPage(flipped);
  up.rowsPerStrip = 7;
  up.orientation = ORIENTATION_BOTLEFT;
  EXPECT_TRUE(SamePicture(p, DecodeTiff({up}).get()));
}

TEST_F(DecodeFormatsTest, PaletteTiff) {
  const IndexedPicture indexed = testing::MakeIndexed(11, 7, 200);
  TiffPage tif;
  tif.width = indexed.width;
  tif.height = indexed.height;
  tif.samplesPerPixel = 1;
  tif.photometric = PHOTOMETRIC_PALETTE;
  tif.samples = indexed.index;
  tif.colormap.assign(3 * 256, 0);
  for (std::size_t i = 0; i < indexed.palette.size(); ++i) {
    const std::uint32_t c = indexed.palette[i];
    tif.colormap[i] = static_cast<std::uint16_t>(((c >> 16) & 0xFF) * 257);
    tif.colormap[256 + i] = static_cast<std::uint16_t>(((c >> 8) & 0xFF) * 257);
    tif.colormap[512 + i] = static_cast<std::uint16_t>((c & 0xFF) * 257);
  }
  EXPECT_TRUE(SamePicture(indexed.Expand(), DecodeTiff({tif}).get()));
}

// ---------------------------------------------------------------------------------------------
// GIF

TEST_F(DecodeFormatsTest, InterlacedGifEqualsPlainGif) {
  const IndexedPicture p = testing::MakeIndexed(13, 21, 100);
  EXPECT_TRUE(SamePicture(p.Expand(), Decode(testing::EncodeGifIndexed(p, true)).get()));
}

// The first frame on its logical screen: a local palette wins over the global one, the
// transparent index shows its palette colour, uncovered screen shows the background colour, a
// frame reaching past the screen widens the picture, later frames are ignored.
TEST_F(DecodeFormatsTest, GifFirstFrameOnItsScreen) {
  GifSpec spec;
  spec.width = 4;
  spec.height = 3;
  spec.background = 1;
  spec.globalPalette = {0x000000, 0x102030, 0xFFFFFF, 0x0000FF};
  GifFrame frame;
  frame.left = 1;
  frame.top = 1;
  frame.width = 2;
  frame.height = 2;
  frame.transparent = 3;
  frame.localPalette = {0xAA0000, 0x00BB00, 0x0000CC, 0x445566};
  frame.index = {0, 1, 2, 3};
  spec.frames.push_back(frame);
  GifFrame later;
  later.width = 4;
  later.height = 3;
  later.index.assign(12, 2);
  spec.frames.push_back(later);

  Picture expected(4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x)
      expected.Set(x, y, 0x102030);
  }
  expected.Set(1, 1, 0xAA0000);
  expected.Set(2, 1, 0x00BB00);
  expected.Set(1, 2, 0x0000CC);
  expected.Set(2, 2, 0x445566); // transparent: the stored colour
  EXPECT_TRUE(SamePicture(expected, Decode(testing::EncodeGif(spec)).get()));

  // Global palette only, transparent index, frame beyond the screen.
  spec.frames.resize(1);
  spec.frames[0].localPalette.clear();
  spec.frames[0].left = 3;
  spec.frames[0].top = 2;
  const Bitmap24Ptr wide = Decode(testing::EncodeGif(spec));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->Width(), 5);
  EXPECT_EQ(wide->Height(), 4);
  Picture widened(5, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x)
      widened.Set(x, y, 0x102030);
  }
  widened.Set(3, 2, 0x000000);
  widened.Set(4, 2, 0x102030);
  widened.Set(3, 3, 0xFFFFFF);
  widened.Set(4, 3, 0x0000FF);
  EXPECT_TRUE(SamePicture(widened, wide.get()));
}

TEST_F(DecodeFormatsTest, GifWithoutAnyPaletteOrFrameGivesNull) {
  // The encoder insists on a palette: take its file and remove the global colour table.
  const std::string withPalette = testing::EncodeGifIndexed(testing::MakeIndexed(2, 1, 2));
  ASSERT_NE(Decode(withPalette), nullptr);
  std::string noPalette = withPalette;
  ASSERT_TRUE(noPalette[10] & 0x80);
  const std::size_t tableBytes = 3u << ((noPalette[10] & 7) + 1);
  noPalette[10] = static_cast<char>(noPalette[10] & 0x7F);
  noPalette.erase(13, tableBytes);
  EXPECT_EQ(Decode(noPalette), nullptr);

  GifSpec noFrame;
  noFrame.width = 2;
  noFrame.height = 1;
  noFrame.globalPalette = {0, 0xFFFFFF};
  EXPECT_EQ(Decode(testing::EncodeGif(noFrame)), nullptr);
}

// ---------------------------------------------------------------------------------------------
// JPEG

TEST_F(DecodeFormatsTest, GreyJpegGivesEqualChannels) {
  const int w = 32, h = 16;
  std::vector<std::uint8_t> grey;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      grey.push_back(static_cast<std::uint8_t>(x * 8));
  }
  testing::JpegOptions options;
  options.input = JCS_GRAYSCALE;
  const Bitmap24Ptr b = Decode(testing::EncodeJpegSamples(w, h, grey, options));
  ASSERT_NE(b, nullptr);
  Picture expected = Grey(w, h, grey);
  for (std::size_t i = 0; i < b->Pixels().size(); i += 3) {
    ASSERT_EQ(b->Pixels()[i], b->Pixels()[i + 1]);
    ASSERT_EQ(b->Pixels()[i], b->Pixels()[i + 2]);
  }
  EXPECT_LE(testing::MaxDifference(expected, *b), 6);
}

// CMYK JPEGs (written with the Adobe marker, so samples are stored inverted) become RGB.
TEST_F(DecodeFormatsTest, CmykJpegBecomesColours) {
  const int w = 16, h = 16;
  // Stored (inverted) values: left half red (no cyan ink), right half half-grey.
  std::vector<std::uint8_t> cmyk;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool left = x < 8;
      const std::uint8_t px[4] = {
          static_cast<std::uint8_t>(left ? 255 : 255), static_cast<std::uint8_t>(left ? 0 : 255),
          static_cast<std::uint8_t>(left ? 0 : 255), static_cast<std::uint8_t>(left ? 255 : 128)};
      cmyk.insert(cmyk.end(), px, px + 4);
    }
  }
  testing::JpegOptions options;
  options.input = JCS_CMYK;
  const Bitmap24Ptr b = Decode(testing::EncodeJpegSamples(w, h, cmyk, options));
  ASSERT_NE(b, nullptr);
  Picture expected(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      expected.Set(x, y, x < 8 ? 0xFF0000 : 0x808080);
  }
  EXPECT_LE(testing::MaxDifference(expected, *b), 8);
}

// The similar pass decodes on several threads at once. Every decoder keeps its state in its own
// handle: pictures of each format, and damaged files that take each library's error path, give
// on four threads at once exactly the fingerprints they give one after another, silently.
TEST_F(DecodeFormatsTest, DecodersWorkOnSeveralThreadsAtOnce) {
  const Picture p = testing::MakeSmooth(61, 47);
  testing::BmpSpec bmp;
  bmp.width = p.width;
  bmp.height = p.height;
  for (int y = p.height - 1; y >= 0; --y) {
    bmp.pixels.append(reinterpret_cast<const char*>(p.At(0, y)),
                      static_cast<std::size_t>(p.width) * 3);
    bmp.pixels.append((4 - p.width * 3 % 4) % 4, '\0');
  }
  testing::WriteTiff(dir.Path("a.tif"), {testing::TiffRgbPage(p)});
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"a.jpg", testing::EncodeJpeg(p)},
      {"a.png", testing::EncodePngRgb(p)},
      {"a.gif", testing::EncodeGifIndexed(testing::MakeIndexed(40, 30, 16))},
      {"a.tif", testing::ReadBytes(dir.Path("a.tif"))},
      {"a.bmp", testing::BuildBmp(bmp)}};
  std::vector<std::string> files;
  for (const auto& [name, bytes] : pictures) {
    files.push_back(dir.WriteFile(name, bytes));
    files.push_back(dir.WriteFile("cut-" + name, bytes.substr(0, bytes.size() * 2 / 3)));
  }
  ASSERT_TRUE(StartGdiPlus()); // the process-wide set-up, as the pass does before its workers
  std::vector<std::string> expected;
  for (const auto& f : files)
    expected.push_back(FingerprintBytesOfFile(f));
  for (std::size_t k = 0; k < files.size(); k += 2)
    EXPECT_FALSE(expected[k].empty()) << files[k];

  testing::StderrCapture capture;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t k = 0; k < files.size(); ++k) {
          const std::size_t f = (k * 3 + static_cast<std::size_t>(t + round)) % files.size();
          if (FingerprintBytesOfFile(files[f]) != expected[f]) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(capture.Finish(), "");
}

} // namespace
} // namespace vellamor
