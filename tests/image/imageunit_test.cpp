// Fit-to-box shrinking: sizes for the box of fingerprints, rounding of the box filter, the
// blending of skipped pixels, and the in-place results against a plain out-of-place
// rendering of the same rules; a picture fitted while its rows arrive.
#include "image/imageunit.h"
#include "image/picturetarget.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vellamor {
namespace {

Bitmap24 RandomPicture(std::int32_t width, std::int32_t height, unsigned seed) {
  Bitmap24 bitmap(width, height);
  std::mt19937 random(seed);
  for (auto& byte : bitmap.Pixels())
    byte = static_cast<std::uint8_t>(random());
  return bitmap;
}

// Pixel x of a row gets the bytes 20x, 20x + 1, 20x + 2 (mod 256).
void FillRowByIndex(std::uint8_t* row, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    for (int k = 0; k < 3; ++k)
      row[3 * x + k] = static_cast<std::uint8_t>(20 * x + k);
  }
}

// --- A plain rendering of the rules, each step into a new picture -------------------------

std::vector<std::uint8_t> RefResampleRow(const std::uint8_t* src, int sourceLength, int newLength) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(newLength) * 3);
  const double step = static_cast<double>(sourceLength) / newLength;
  double position = 0.0;
  int previous = 0;
  for (int c = 0; c < newLength; ++c) {
    int d = static_cast<int>(position);
    if (d >= sourceLength) d = sourceLength - 1;
    for (int k = 0; k < 3; ++k) {
      out[3 * c + k] = d > previous + 1
                           ? static_cast<std::uint8_t>((src[3 * (d - 1) + k] + src[3 * d + k]) >> 1)
                           : src[3 * d + k];
    }
    previous = d;
    position += step;
  }
  return out;
}

Bitmap24 RefResampleToFit(const Bitmap24& in, int maxWidth, int maxHeight) {
  const double r = FitRatio(in.Width(), in.Height(), maxWidth, maxHeight);
  if (r >= 1.0) return in;
  int newWidth = static_cast<int>(r * in.Width());
  if (newWidth + 1 == maxWidth) newWidth = maxWidth;
  int newHeight = static_cast<int>(r * in.Height());
  if (newHeight + 1 == maxHeight) newHeight = maxHeight;
  newWidth = std::max(newWidth, 1);
  newHeight = std::max(newHeight, 1);
  std::vector<std::vector<std::uint8_t>> rows;
  for (int y = 0; y < in.Height(); ++y)
    rows.push_back(RefResampleRow(in.Row(y), in.Width(), newWidth));
  Bitmap24 out(newWidth, newHeight);
  const double step = static_cast<double>(in.Height()) / newHeight;
  double position = 0.0;
  int previous = 0;
  for (int i = 0; i < newHeight; ++i) {
    int l = static_cast<int>(position);
    if (l > in.Height() - 1) l = in.Height() - 1;
    for (int b = 0; b < newWidth * 3; ++b) {
      out.Row(i)[b] = l > previous + 1
                          ? static_cast<std::uint8_t>((rows[l - 1][b] + rows[l][b]) >> 1)
                          : rows[l][b];
    }
    previous = l;
    position += step;
  }
  return out;
}

Bitmap24 RefHalve(const Bitmap24& in) {
  const int halfWidth = in.Width() / 2;
  const int halfHeight = in.Height() / 2;
  if (halfWidth < 2 || halfHeight < 2) return in;
  const bool oddWidth = in.Width() % 2 != 0;
  Bitmap24 out(halfWidth, halfHeight);
  for (int y = 0; y < halfHeight; ++y) {
    for (int x = 0; x < halfWidth; ++x) {
      const int p = 2 * x;
      const int q = (oddWidth && x == halfWidth - 1) ? p : 2 * x + 1;
      for (int k = 0; k < 3; ++k) {
        const std::uint8_t* a = in.Row(2 * y);
        const std::uint8_t* b = in.Row(2 * y + 1);
        const int s = a[3 * p + k] + a[3 * q + k] + b[3 * p + k] + b[3 * q + k];
        out.Row(y)[3 * x + k] = static_cast<std::uint8_t>(s % 4 == 3 ? (s + 1) / 4 : s / 4);
      }
    }
  }
  return out;
}

Bitmap24 RefFit(Bitmap24 bitmap, int maxWidth, int maxHeight) {
  for (;;) {
    if (bitmap.Width() <= maxWidth && bitmap.Height() <= maxHeight) return bitmap;
    const double r = FitRatio(bitmap.Width(), bitmap.Height(), maxWidth, maxHeight);
    const bool canHalve = bitmap.Width() / 2 >= 2 && bitmap.Height() / 2 >= 2;
    if ((r <= 0.25 || r == 0.5) && canHalve) {
      bitmap = RefHalve(bitmap);
      continue;
    }
    if (r <= 0.25 || r >= 0.5) return RefResampleToFit(bitmap, maxWidth, maxHeight);
    bitmap = RefResampleToFit(bitmap, 2 * maxWidth, 2 * maxHeight);
    if (bitmap.Width() / 2 >= 2 && bitmap.Height() / 2 >= 2) return RefHalve(bitmap);
    return RefResampleToFit(bitmap, maxWidth, maxHeight);
  }
}

// -------------------------------------------------------------------------------------------

TEST(FitRatio, SmallestOfOneAndTheTwoSideRatios) {
  struct Case {
    int width, height, maxWidth, maxHeight;
    double expected;
  };
  const Case cases[] = {
      {150, 100, 200, 2000, 1.0},
      {400, 300, 200, 2000, 0.5},
      {1000, 750, 200, 2000, 0.2},
      {401, 300, 200, 2000, 200.0 / 401.0},
      {100, 5000, 200, 2000, 0.4},
      {400, 4000, 200, 2000, 0.5}, // both sides exactly at twice the box
      {200, 2000, 200, 2000, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitRatio(c.width, c.height, c.maxWidth, c.maxHeight), c.expected)
        << c.width << "x" << c.height;
  }
}

TEST(FitBitmap, SizesForTheFingerprintBox) {
  struct Case {
    int width, height;
    bool changed;
    int fitWidth, fitHeight;
  };
  const Case cases[] = {
      {150, 100, false, 150, 100},  {400, 300, true, 200, 150}, // r = 0.5: one halving
      {1000, 750, true, 200, 150},  // halved, resampled to 400 x 300, halved
      {401, 300, true, 200, 149},   // resampled to 400 x 299 against 400 x 4000, halved
      {4000, 3000, true, 200, 150}, // three halvings, resample, halving
      {100, 5000, true, 40, 2000},  // resampled to 80 x 4000, halved
      {5, 4, false, 5, 4},          {3, 100, false, 3, 100},
      {200, 2001, true, 200, 2000}, // r > 0.5: trunc(r x 200) = 199 is lifted to 200
  };
  for (const Case& c : cases) {
    Bitmap24 bitmap = RandomPicture(c.width, c.height, 7);
    EXPECT_EQ(FitBitmap(bitmap, 200, 2000), c.changed) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Width(), c.fitWidth) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Height(), c.fitHeight) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Pixels().size(), static_cast<std::size_t>(c.fitWidth) * c.fitHeight * 3);
  }
}

TEST(FitBitmap, PictureThatCanNoLongerBeHalvedStillEndsInsideTheBox) {
  // 3 x 9000 (r ~ 0.22) cannot be halved (half width 1); 5 x 6000 is resampled to 3 x 4000
  // against the doubled box, which cannot be halved either; 1 x 3000 resamples to zero width
  // by plain truncation. Each is point-sampled into the box instead, keeping one column.
  struct Case {
    int width, height, fitWidth, fitHeight;
  };
  const Case cases[] = {{3, 9000, 1, 2000},
                        {5, 6000, 1, 2000},
                        {1, 3000, 1, 2000},
                        {9000, 3, 200, 1},
                        {2, 20000, 1, 2000}};
  for (const Case& c : cases) {
    Bitmap24 bitmap = RandomPicture(c.width, c.height, 3);
    EXPECT_TRUE(FitBitmap(bitmap, 200, 2000)) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Width(), c.fitWidth) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap.Height(), c.fitHeight) << c.width << "x" << c.height;
  }
}

TEST(FitBitmap, ZeroBoxIsTreatedAsOnePixel) {
  Bitmap24 bitmap = RandomPicture(40, 30, 1);
  EXPECT_TRUE(FitBitmap(bitmap, 0, -5));
  EXPECT_EQ(bitmap.Width(), 1);
  EXPECT_EQ(bitmap.Height(), 1);
}

TEST(FitBitmap, InPlaceResultEqualsOutOfPlaceRendering) {
  // Sizes covering every branch: halvings with odd widths, both resample paths, lifts.
  struct Case {
    int width, height, maxWidth, maxHeight;
  };
  const Case cases[] = {
      {1000, 750, 200, 2000},   {401, 300, 200, 2000},  {4000, 3000, 200, 2000},
      {100, 5000, 200, 2000},   {777, 333, 200, 2000},  {1201, 901, 200, 200},
      {333, 4099, 200, 2000},   {2001, 1999, 200, 200}, {640, 480, 1920, 1080},
      {3000, 2000, 1920, 1080}, {259, 2600, 200, 2000}, {22, 10, 15, 100},
      {3, 9000, 200, 2000},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Bitmap24 original = RandomPicture(c.width, c.height, seed++);
    Bitmap24 bitmap = original;
    FitBitmap(bitmap, c.maxWidth, c.maxHeight);
    const Bitmap24 expected = RefFit(original, c.maxWidth, c.maxHeight);
    ASSERT_EQ(bitmap.Width(), expected.Width()) << c.width << "x" << c.height;
    ASSERT_EQ(bitmap.Height(), expected.Height()) << c.width << "x" << c.height;
    EXPECT_TRUE(bitmap.Pixels() == expected.Pixels()) << c.width << "x" << c.height;
  }
}

TEST(HalveBitmap, MatchesBoxFilterOnOddAndEvenSizes) {
  const std::pair<int, int> sizes[] = {{4, 4}, {5, 4}, {7, 9}, {1001, 3}, {4000, 6}, {17, 33}};
  for (const auto& [width, height] : sizes) {
    const Bitmap24 original = RandomPicture(width, height, static_cast<unsigned>(width + height));
    Bitmap24 bitmap = original;
    HalveBitmap(bitmap);
    const Bitmap24 expected = RefHalve(original);
    ASSERT_EQ(bitmap.Width(), expected.Width());
    ASSERT_EQ(bitmap.Height(), expected.Height());
    EXPECT_TRUE(bitmap.Pixels() == expected.Pixels()) << width << "x" << height;
  }
}

TEST(HalveBitmapTimes, OnePassEqualsSuccessiveHalvings) {
  // Odd widths and heights at several levels; the last case stops once a side would drop
  // below 2.
  struct Case {
    int width, height, times;
  };
  const Case cases[] = {{4000, 3000, 3}, {1001, 777, 3}, {37, 1000, 4}, {17, 9, 5}};
  for (const Case& c : cases) {
    const Bitmap24 original = RandomPicture(c.width, c.height, 21);
    Bitmap24 expected = original;
    for (int i = 0; i < c.times; ++i)
      expected = RefHalve(expected);
    Bitmap24 bitmap = original;
    HalveBitmapTimes(bitmap, c.times);
    ASSERT_EQ(bitmap.Width(), expected.Width()) << c.width << "x" << c.height;
    ASSERT_EQ(bitmap.Height(), expected.Height()) << c.width << "x" << c.height;
    EXPECT_TRUE(bitmap.Pixels() == expected.Pixels()) << c.width << "x" << c.height;
  }
}

TEST(HalvingCascade, RowsStreamedFromAReusedBufferGiveTheHalvedPicture) {
  // A decoder hands rows one at a time through the same two buffers.
  const Bitmap24 original = RandomPicture(1203, 905, 22);
  HalvingCascade cascade(original.Width(), original.Height(), 3);
  ASSERT_EQ(cascade.Levels(), 3);
  Bitmap24 target(cascade.OutWidth(), cascade.OutHeight());
  std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(original.Stride()),
                                          std::vector<std::uint8_t>(original.Stride())};
  for (int y = 0; y < original.Height(); ++y) {
    std::vector<std::uint8_t>& buffer = buffers[y % 2];
    std::copy_n(original.Row(y), original.Stride(), buffer.data());
    cascade.PushRow(buffer.data(), target);
  }
  const Bitmap24 expected = RefHalve(RefHalve(RefHalve(original)));
  ASSERT_EQ(target.Width(), expected.Width());
  ASSERT_EQ(target.Height(), expected.Height());
  EXPECT_TRUE(target.Pixels() == expected.Pixels());
}

TEST(LeadingHalvings, HalvingsDecidedFromTheSizeAlone) {
  struct Case {
    int width, height, halvings;
  };
  const Case cases[] = {{4000, 3000, 3}, {1000, 750, 1}, {400, 300, 1}, {401, 300, 0},
                        {150, 100, 0},   {100, 5000, 0}, {3, 9000, 0},  {800, 600, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingHalvings(c.width, c.height, 200, 2000), c.halvings)
        << c.width << "x" << c.height;
  }
}

TEST(HalveBitmap, RemainderThreeRoundsUpRemainderTwoRoundsDown) {
  // One output pixel from four source pixels; byte k of the four sums to s.
  Bitmap24 bitmap(4, 4);
  const std::uint8_t a[3] = {0, 1, 2}, b[3] = {1, 1, 2}, c[3] = {1, 0, 1}, d[3] = {1, 0, 2};
  // sums: 3 -> 1 (rounded up), 2 -> 0 (down), 7 -> 2 (up)
  std::copy(a, a + 3, bitmap.Row(0));
  std::copy(b, b + 3, bitmap.Row(0) + 3);
  std::copy(c, c + 3, bitmap.Row(1));
  std::copy(d, d + 3, bitmap.Row(1) + 3);
  HalveBitmap(bitmap);
  ASSERT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Row(0)[0], 1);
  EXPECT_EQ(bitmap.Row(0)[1], 0);
  EXPECT_EQ(bitmap.Row(0)[2], 2);
}

TEST(HalveBitmap, OddWidthLastColumnUsesItsLeftSourceColumnOnly) {
  // 5 x 4: output column 1 is made of source column 2 alone; columns 3 and 4 are never read.
  Bitmap24 bitmap(5, 4);
  for (int y = 0; y < 4; ++y) {
    std::uint8_t* row = bitmap.Row(y);
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t value = x < 3 ? static_cast<std::uint8_t>(10 * x + y) : 255;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
    }
  }
  HalveBitmap(bitmap);
  ASSERT_EQ(bitmap.Width(), 2);
  ASSERT_EQ(bitmap.Height(), 2);
  // Row 0 of output: source rows 0 and 1 of column 2: 20 + 20 + 21 + 21 = 82 -> 20.
  EXPECT_EQ(bitmap.Row(0)[3], 20);
  // Row 1: 22 + 22 + 23 + 23 = 90 -> 22 (remainder 2 rounds down).
  EXPECT_EQ(bitmap.Row(1)[3], 22);
  // Column 0 of row 0: 0 + 10 + 1 + 11 = 22 -> 5 (remainder 2).
  EXPECT_EQ(bitmap.Row(0)[0], 5);
}

TEST(HalveBitmap, TooSmallToHalveIsLeftUnchanged) {
  for (const auto& [width, height] : {std::pair{3, 100}, std::pair{100, 3}, std::pair{2, 2}}) {
    const Bitmap24 original = RandomPicture(width, height, 5);
    Bitmap24 bitmap = original;
    HalveBitmap(bitmap);
    EXPECT_EQ(bitmap.Width(), width);
    EXPECT_EQ(bitmap.Height(), height);
    EXPECT_TRUE(bitmap.Pixels() == original.Pixels());
  }
}

TEST(ResampleRow, StepIsAddedRepeatedlyNotMultiplied) {
  // 12 -> 9 pixels: the repeated sum of 4/3 reaches 7.999... at c = 6 where 6 x 4/3 gives
  // exactly 8, so pixel 6 is a copy of source pixel 7 rather than a blend of 7 and 8.
  std::vector<std::uint8_t> row(12 * 3);
  FillRowByIndex(row.data(), 12);
  ResampleRow(row.data(), row.data(), 12, 9);
  // Copies of 0, 1, 2; blend of 3 and 4; copies of 5, 6, 7; blend of 8 and 9; copy of 10.
  const int expected[9] = {0, 20, 40, 70, 100, 120, 140, 170, 200};
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(row[3 * c], static_cast<std::uint8_t>(expected[c])) << "pixel " << c;
    EXPECT_EQ(row[3 * c + 2], static_cast<std::uint8_t>(expected[c] + 2)) << "pixel " << c;
  }
}

TEST(ResampleRow, GrowingIsRefused) {
  std::vector<std::uint8_t> source(3 * 3, 9);
  std::vector<std::uint8_t> destination(5 * 3, 0);
  ResampleRow(source.data(), destination.data(), 3, 5);
  EXPECT_EQ(destination, std::vector<std::uint8_t>(15, 0));
}

TEST(AverageRows, ByteWiseHalfSumRoundedDown) {
  const std::uint8_t a[6] = {0, 1, 255, 254, 3, 9};
  const std::uint8_t b[6] = {1, 1, 255, 255, 4, 100};
  std::uint8_t out[6] = {};
  AverageRows(a, b, out, 2);
  const std::uint8_t expected[6] = {0, 1, 255, 254, 3, 54};
  EXPECT_TRUE(std::equal(out, out + 6, expected));
}

TEST(ResampleToFit, OneBelowTheBoxEdgeIsLiftedToTheEdge) {
  // 400 x 301 into 200 x 150: r = 150/301, trunc(r x 400) = 199 becomes 200.
  Bitmap24 bitmap = RandomPicture(400, 301, 11);
  ResampleToFit(bitmap, 200, 150);
  EXPECT_EQ(bitmap.Width(), 200);
  EXPECT_EQ(bitmap.Height(), 150);
  // 22 x 10 into 15 x 100: trunc(15/22 x 22) is 14 in double arithmetic, lifted to 15.
  Bitmap24 narrow = RandomPicture(22, 10, 12);
  ResampleToFit(narrow, 15, 100);
  EXPECT_EQ(narrow.Width(), 15);
  EXPECT_EQ(narrow.Height(), 6);
}

TEST(ResampleToFit, FittingPictureIsUntouched) {
  const Bitmap24 original = RandomPicture(200, 150, 13);
  Bitmap24 bitmap = original;
  ResampleToFit(bitmap, 200, 2000);
  EXPECT_TRUE(bitmap.Pixels() == original.Pixels());
  EXPECT_EQ(bitmap.Width(), 200);
}

// A picture fitted while its rows arrive equals the whole picture fitted by FitBitmap, byte for
// byte, whatever the size and however the rows are handed over.
TEST(FittedPicture, EqualsTheWholePictureFitted) {
  struct Case {
    std::int32_t width, height, maxWidth, maxHeight;
  };
  const Case cases[] = {
      {150, 100, 200, 2000},   // fits: unchanged
      {400, 300, 200, 2000},   // exactly twice: one halving
      {1000, 750, 200, 2000},  // halved, resampled to the doubled box, halved
      {401, 300, 200, 2000},   // just over twice
      {4001, 3003, 200, 2000}, // odd sides, three halvings first
      {100, 5000, 200, 2000},  // tall
      {3, 9000, 200, 2000},    // too narrow to halve
      {9000, 3, 200, 2000},    // too flat to halve
      {2000, 2000, 200, 200},  // thumbnail box
      {777, 555, 1, 1},        // one pixel
      {6400, 5, 200, 2000},    // halvings stop at the height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " into " << c.maxWidth << "x" << c.maxHeight);
    const Bitmap24 source = RandomPicture(c.width, c.height, static_cast<unsigned>(c.width));
    Bitmap24 expected = source;
    FitBitmap(expected, c.maxWidth, c.maxHeight);
    // Rows handed over in batches of varying length, as the decoders do.
    FittedPicture fitted(c.maxWidth, c.maxHeight);
    ASSERT_TRUE(fitted.Begin(c.width, c.height));
    std::int32_t y = 0;
    for (int batch = 1; y < c.height; batch = batch % PictureTarget::kRowBatch + 1) {
      const std::int32_t end = std::min(c.height, y + batch);
      for (std::int32_t row = y; row < end; ++row)
        std::copy_n(source.Row(row), source.Stride(), fitted.Row(row));
      fitted.RowsDone(end);
      y = end;
    }
    EXPECT_EQ(fitted.SourceWidth(), c.width);
    EXPECT_EQ(fitted.SourceHeight(), c.height);
    const Bitmap24Ptr result = fitted.Finish();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Width(), expected.Width());
    EXPECT_EQ(result->Height(), expected.Height());
    EXPECT_TRUE(result->Pixels() == expected.Pixels());
  }
}

} // namespace
} // namespace vellamor
