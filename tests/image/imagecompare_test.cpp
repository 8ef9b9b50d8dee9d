// Fingerprints and their similarity: header and grey bytes, the aspect gate, the band of the
// lenient mode and its cap, rounding of the percentage, the run's store files, and decoded
// files (a JPEG of a picture against its BMP).
#include "image/imagecompare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <jpeglib.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "image/imageunit.h"
#include "support/bmpwriter.h"
#include "support/tempdir.h"

namespace vellamor {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

using PixelFn = std::function<std::uint8_t(int x, int y)>;

std::string Le32(std::int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)));
  return s;
}

// Fingerprint bytes: a header and the grey value of every pixel from grey(x, y).
std::string Fingerprint(int width, int height, int sourceWidth, int sourceHeight,
                        const PixelFn& grey) {
  std::string bytes = Le32(width) + Le32(height) + Le32(sourceWidth) + Le32(sourceHeight);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      bytes += static_cast<char>(grey(x, y));
  }
  return bytes;
}

std::uint8_t Texture(int x, int y) {
  return static_cast<std::uint8_t>((x * 7 + y * 13) % 200);
}

// Same texture, but the rows for which differs(y) holds are 50 grey levels off (all misses).
PixelFn TextureExceptRows(const std::function<bool(int)>& differs) {
  return [differs](int x, int y) {
    return static_cast<std::uint8_t>(Texture(x, y) + (differs(y) ? 50 : 0));
  };
}

std::uint8_t Compare(const std::string& a, const std::string& b, bool strict) {
  return CompareFingerprintBytes(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                                 reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), strict);
}

Bitmap24 SmoothPicture(int width, int height) {
  Bitmap24 bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.Row(y);
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 3, dy = y - height / 2;
      const bool disc = dx * dx + dy * dy < (height / 4) * (height / 4);
      row[3 * x] = static_cast<std::uint8_t>(disc ? 40 : x * 255 / width);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
      row[3 * x + 2] = static_cast<std::uint8_t>(disc ? 220 : 128 + (x - y) / 8);
    }
  }
  return bitmap;
}

std::string EncodeBmp(const Bitmap24& b) {
  return testing::Bmp24(b.Width(), b.Height(), [&b](int x, int y) {
    const std::uint8_t* p = b.Row(b.Height() - 1 - y) + 3 * x; // the file's rows run bottom-up
    return testing::Bgr{p[0], p[1], p[2]};
  });
}

std::string EncodeJpeg(const Bitmap24& b, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(b.Width());
  cinfo.image_height = static_cast<JDIMENSION>(b.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> rgb(b.Stride());
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      rgb[3 * x] = b.Row(y)[3 * x + 2];
      rgb[3 * x + 1] = b.Row(y)[3 * x + 1];
      rgb[3 * x + 2] = b.Row(y)[3 * x];
    }
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

std::string StoredBytes(std::int32_t id) {
  std::string bytes;
  if (ImageCompare().fingerprintStore) ImageCompare().fingerprintStore->GetString(id, bytes);
  return bytes;
}

// Every test runs with its own temporary folder and no store left from another test.
class ImageCompareTest : public ::testing::Test {
protected:
  void SetUp() override { DiscardFingerprints(); }
  void TearDown() override { DiscardFingerprints(); }

  TempDir temp;  // the temporary folder of the program under test
  TempDir files; // picture files, made outside it
  ScopedEnv tmpdir{"TMPDIR", temp.path().c_str()};
};

// --- Fingerprint bytes ---------------------------------------------------------------------

TEST(MakeFingerprint, GreyIsTruncatedMeanOfTheThreeBytes) {
  struct Case {
    std::uint8_t b, g, r, grey;
  };
  const Case cases[] = {{255, 255, 255, 255}, {1, 1, 0, 0},  {2, 2, 2, 2},
                        {0, 0, 255, 85},      {10, 0, 0, 3}, {254, 255, 255, 254}};
  Bitmap24 bitmap(static_cast<int>(std::size(cases)), 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    bitmap.Row(0)[3 * i] = cases[i].b;
    bitmap.Row(0)[3 * i + 1] = cases[i].g;
    bitmap.Row(0)[3 * i + 2] = cases[i].r;
  }
  const std::string bytes = MakeFingerprint({bitmap.Width(), 1, 9, 9}, bitmap);
  ASSERT_EQ(bytes.size(), 16 + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[16 + i]), cases[i].grey) << i;
  }
}

TEST(MakeFingerprint, HeaderAndRowOrder) {
  Bitmap24 bitmap(2, 2);
  const std::uint8_t greys[4] = {10, 20, 30, 40}; // (0,0) (1,0) (0,1) (1,1)
  for (int i = 0; i < 4; ++i)
    std::fill_n(bitmap.Pixels().data() + 3 * i, 3, greys[i]);
  EXPECT_EQ(MakeFingerprint({2, 2, 300, -7}, bitmap),
            Le32(2) + Le32(2) + Le32(300) + Le32(-7) + std::string("\x0a\x14\x1e\x28"));
  // No pixels, or a header that does not describe the bitmap: nothing.
  EXPECT_EQ(MakeFingerprint({0, 2, 1, 1}, bitmap), "");
  EXPECT_EQ(MakeFingerprint({2, -1, 1, 1}, bitmap), "");
  EXPECT_EQ(MakeFingerprint({3, 2, 1, 1}, bitmap), "");
}

TEST(FingerprintOfBitmap, HeadersAndSizes) {
  struct Case {
    int width, height, scaledWidth, scaledHeight;
  };
  const Case cases[] = {
      {150, 100, 150, 100}, {4000, 3000, 200, 150}, {100, 5000, 40, 2000}, {400, 300, 200, 150}};
  for (const Case& c : cases) {
    Bitmap24 bitmap = SmoothPicture(c.width, c.height);
    const std::string bytes = FingerprintOfBitmap(bitmap);
    EXPECT_EQ(bytes.size(), 16u + static_cast<std::size_t>(c.scaledWidth) * c.scaledHeight);
    EXPECT_EQ(bytes.substr(0, 16),
              Le32(c.scaledWidth) + Le32(c.scaledHeight) + Le32(c.width) + Le32(c.height));
  }
}

// --- Similarity ----------------------------------------------------------------------------

TEST(CompareFingerprintBytes, AspectGateIsFirstHeightOverSecond) {
  struct Case {
    int heightA, heightB;
    bool compared;
  };
  const Case cases[] = {
      {150, 158, true},  // 94.94 -> 95
      {150, 159, false}, // 94.34 -> 94
      {180, 190, true},  // 94.74 -> 95
      {190, 180, false}, // 105.56 -> 106
      {200, 190, true},  // 105.26 -> 105
      {21, 20, true},    // exactly 105
      {20, 21, true},    // 95.24 -> 95
  };
  for (const Case& c : cases) {
    const std::string a = Fingerprint(200, c.heightA, 4000, 4000, Texture);
    const std::string b = Fingerprint(200, c.heightB, 4000, 4000, Texture);
    EXPECT_EQ(Compare(a, b, true), c.compared ? 100 : 0) << c.heightA << " over " << c.heightB;
  }
}

TEST(CompareFingerprintBytes, PercentRoundsHalfToEven) {
  // Four pixels in one row; each difference weighs 2 (<= 10), 1 (11..20) or 0 (>= 21) of 2.
  struct Case {
    int d0, d1, d2, d3;
    int percent;
  };
  const Case cases[] = {
      {15, 30, 40, 50, 12}, // 1 of 8 = 12.5 -> 12
      {5, 15, 30, 40, 38},  // 3 of 8 = 37.5 -> 38
      {5, 5, 15, 30, 62},   // 5 of 8 = 62.5 -> 62
      {10, 20, 21, 0, 62},  // the limits: 2 + 1 + 0 + 2
      {21, 30, 255, 90, 1}, // no match at all is still 1
      {0, 0, 0, 0, 100},
  };
  for (const Case& c : cases) {
    const int d[4] = {c.d0, c.d1, c.d2, c.d3};
    const std::string a = Fingerprint(4, 1, 4, 1, [](int, int) { return std::uint8_t{0}; });
    const std::string b =
        Fingerprint(4, 1, 4, 1, [&d](int x, int) { return static_cast<std::uint8_t>(d[x]); });
    EXPECT_EQ(Compare(a, b, true), c.percent) << c.d0 << " " << c.d1 << " " << c.d2 << " " << c.d3;
    // Differences count the same in both directions.
    EXPECT_EQ(Compare(b, a, true), c.percent);
  }
}

TEST(CompareFingerprintBytes, LenientBandLeavesOutTopAndBottomRows) {
  // Unscaled 150 x 100 (H = h = 100): band 28, rows 28..71 are the band pass. A difference
  // outside it passes the band (100), and the full pass then decides (98 of 100 rows).
  // Scaled 200 x 150 of 4000 x 3000: m = 100, band = 5, rows 5..144.
  struct Case {
    int width, height, sourceWidth, sourceHeight, differingRow, lenient;
  };
  const Case cases[] = {
      {150, 100, 150, 100, 27, 99},  {150, 100, 150, 100, 72, 99},
      {150, 100, 150, 100, 28, 95},  {150, 100, 150, 100, 71, 95},
      {200, 150, 4000, 3000, 4, 99}, {200, 150, 4000, 3000, 145, 99},
      {200, 150, 4000, 3000, 5, 95}, {200, 150, 4000, 3000, 144, 95},
  };
  for (const Case& c : cases) {
    const std::string a = Fingerprint(c.width, c.height, c.sourceWidth, c.sourceHeight, Texture);
    const std::string b =
        Fingerprint(c.width, c.height, c.sourceWidth, c.sourceHeight,
                    TextureExceptRows([&c](int y) { return y == c.differingRow; }));
    EXPECT_EQ(Compare(a, b, false), c.lenient) << c.height << " row " << c.differingRow;
    EXPECT_EQ(Compare(a, b, true), 99) << c.height << " row " << c.differingRow;
    EXPECT_EQ(Compare(a, a, false), 100);
    EXPECT_EQ(Compare(a, a, true), 100);
  }
}

TEST(CompareFingerprintBytes, LenientCapAndSecondPass) {
  const auto plain = Fingerprint(200, 150, 4000, 3000, Texture);
  // Band pass 100, full pass 140 of 150 rows = 93: raised to the floor 95. Strict: 93.
  const auto edges =
      Fingerprint(200, 150, 4000, 3000, TextureExceptRows([](int y) { return y < 5 || y >= 145; }));
  EXPECT_EQ(Compare(plain, edges, false), 95);
  EXPECT_EQ(Compare(plain, edges, true), 93);
  // Band pass 136 of 140 rows = 97: capped at 95 without a full pass (which would give 97).
  const auto inner =
      Fingerprint(200, 150, 4000, 3000, TextureExceptRows([](int y) { return y >= 50 && y < 54; }));
  EXPECT_EQ(Compare(plain, inner, false), 95);
  EXPECT_EQ(Compare(plain, inner, true), 97);
  // Band pass below the cap is reported as it is: 70 of 140 rows differ -> 50.
  const auto half =
      Fingerprint(200, 150, 4000, 3000, TextureExceptRows([](int y) { return y >= 5 && y < 75; }));
  EXPECT_EQ(Compare(plain, half, false), 50);
}

TEST(CompareFingerprintBytes, SmallUnscaledPicturesHaveNoBandRowsLeft) {
  // Source height 56 or less, unscaled: the band of 28 rows covers everything, the result is 1.
  for (int height : {56, 40, 1}) {
    const auto a = Fingerprint(50, height, 50, height, Texture);
    EXPECT_EQ(Compare(a, a, false), 1) << height;
    EXPECT_EQ(Compare(a, a, true), 100) << height;
  }
}

TEST(CompareFingerprintBytes, ComparesTheCommonTopLeftArea) {
  // A wider and slightly taller second fingerprint: only the first's area is looked at.
  const auto a = Fingerprint(100, 100, 100, 100, Texture);
  const auto b = Fingerprint(150, 104, 150, 104, [](int x, int y) {
    return x >= 100 || y >= 100 ? std::uint8_t{255} : Texture(x, y);
  });
  EXPECT_EQ(Compare(a, b, true), 100);
  EXPECT_EQ(Compare(b, a, true), 100);
}

// The counting as the rules state it, pixel by pixel with match and miss counters.
int LiteralPercent(const std::string& a, const std::string& b, int first, int last) {
  auto header = [](const std::string& f, int at) {
    int v = 0;
    std::memcpy(&v, f.data() + at, 4);
    return v;
  };
  const int wa = header(a, 0), wb = header(b, 0);
  const int w = std::min(wa, wb);
  long match = 0, miss = 0;
  for (int y = first; y <= last; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d = std::abs(static_cast<std::uint8_t>(a[16 + y * wa + x]) -
                             static_cast<std::uint8_t>(b[16 + y * wb + x]));
      if (d <= 10) {
        match += 2;
      } else if (d <= 20) {
        ++match;
        ++miss;
      } else {
        miss += 2;
      }
    }
  }
  const long total = match + miss;
  if (total <= 0) return 1;
  const long q = match * 100 / total, twice = 2 * (match * 100 % total);
  const long p = twice > total || (twice == total && q % 2 == 1) ? q + 1 : q;
  return p == 0 ? 1 : static_cast<int>(p);
}

TEST(CompareFingerprintBytes, CountsLikeThePixelByPixelRule) {
  // Random pictures with grey noise around the limits 10 and 20, equal and unequal widths,
  // sizes that leave partial blocks, and a 200 x 2000 pair (longer than one byte counter).
  std::mt19937 random(5);
  struct Case {
    int widthA, widthB, height;
  };
  const Case cases[] = {{200, 200, 150}, {200, 200, 2000}, {37, 37, 41}, {200, 131, 150},
                        {15, 200, 17},   {1, 1, 1},        {16, 17, 3}};
  for (const Case& c : cases) {
    for (int noise : {8, 15, 25, 60}) {
      std::vector<std::uint8_t> base(static_cast<std::size_t>(std::max(c.widthA, c.widthB)) *
                                     c.height);
      for (auto& v : base)
        v = static_cast<std::uint8_t>(random() % 256);
      auto at = [&](int x, int y) { return base[static_cast<std::size_t>(y) * c.widthB + x]; };
      const auto a =
          Fingerprint(c.widthA, c.height, 99, 99, [&](int x, int y) { return at(x, y); });
      const auto b = Fingerprint(c.widthB, c.height, 99, 99, [&](int x, int y) {
        const int v = at(x, y) + static_cast<int>(random() % (2 * noise + 1)) - noise;
        return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      });
      EXPECT_EQ(Compare(a, b, true), LiteralPercent(a, b, 0, c.height - 1))
          << c.widthA << " " << c.widthB << "x" << c.height << " noise " << noise;
    }
  }
}

TEST(CompareFingerprintBytes, DamagedFingerprintsCannotBeCompared) {
  const auto good = Fingerprint(10, 10, 10, 10, Texture);
  const std::string cases[] = {
      good.substr(0, 16),                                 // header only
      good.substr(0, 12),                                 // not even a header
      good.substr(0, 60),                                 // pixels missing
      Fingerprint(0, 10, 10, 10, Texture) + "0123456789", // no width
      Fingerprint(10, 10, 10, 0, Texture),                // no source height
      Le32(-10) + Le32(-10) + Le32(10) + Le32(10) + "xx", // negative sizes
  };
  for (const std::string& bad : cases) {
    EXPECT_EQ(Compare(good, bad, true), 0);
    EXPECT_EQ(Compare(bad, good, false), 0);
  }
}

// --- The run's store -------------------------------------------------------------------------

TEST_F(ImageCompareTest, StoredFingerprintsAreComparedById) {
  EXPECT_EQ(CompareFingerprints(1, 2, true), 0); // no store yet
  const auto a = Fingerprint(200, 150, 4000, 3000, Texture);
  const auto b =
      Fingerprint(200, 150, 4000, 3000, TextureExceptRows([](int y) { return y >= 50 && y < 54; }));
  EXPECT_EQ(StoreFingerprint(a), 1);
  EXPECT_EQ(StoreFingerprint(b), 2);
  EXPECT_EQ(CompareFingerprints(1, 2, true), 97);
  EXPECT_EQ(CompareFingerprints(1, 2, false), 95);
  EXPECT_EQ(CompareFingerprints(2, 2, false), 100);
  for (const auto& [first, second] :
       {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 2}, std::pair{2, -1}, std::pair{1, 3}}) {
    EXPECT_EQ(CompareFingerprints(first, second, true), 0) << first << " " << second;
  }
}

TEST_F(ImageCompareTest, StoreFilesLiveInTheTemporaryFolderUntilDiscarded) {
  EXPECT_TRUE(FilesIn(temp.path()).empty());
  ASSERT_EQ(StoreFingerprint(Fingerprint(2, 2, 2, 2, Texture)), 1);
  const auto firstRun = FilesIn(temp.path());
  ASSERT_EQ(firstRun.size(), 2u);
  for (const std::string& name : firstRun) {
    EXPECT_EQ(name.rfind("Vellamor ", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".hbi") || name.ends_with(".hbd")) << name;
  }

  // The next comparison run discards the first run's files before it stores anything.
  DiscardFingerprints();
  EXPECT_TRUE(FilesIn(temp.path()).empty());
  EXPECT_EQ(CompareFingerprints(1, 1, true), 0);
  ASSERT_EQ(StoreFingerprint(Fingerprint(2, 2, 2, 2, Texture)), 1); // ids start again
  const auto secondRun = FilesIn(temp.path());
  EXPECT_EQ(secondRun.size(), 2u);
  for (const std::string& name : secondRun)
    EXPECT_EQ(firstRun.count(name), 0u) << name;
}

TEST_F(ImageCompareTest, StoreFilesAreDeletedWhenTheProcessEnds) {
  EXPECT_EXIT(
      {
        StoreFingerprint(Fingerprint(2, 2, 2, 2, Texture));
        std::exit(FilesIn(temp.path()).size() == 2 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(FilesIn(temp.path()).empty());
}

TEST_F(ImageCompareTest, ForkedChildThatExitsLeavesTheParentsStoreAlone) {
  const auto bytes = Fingerprint(2, 2, 2, 2, Texture);
  ASSERT_EQ(StoreFingerprint(bytes), 1);
  ::testing::FLAGS_gtest_death_test_style = "fast"; // a plain fork, as a spawned helper is
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(FilesIn(temp.path()).size(), 2u);
  EXPECT_EQ(StoredBytes(1), bytes);
}

TEST_F(ImageCompareTest, NextRunRemovesStoreFilesOfAKilledRunButNotOfALiveOne) {
  // A run that ends without cleaning up (killed): its child process leaves its pair behind.
  EXPECT_EXIT(
      {
        StoreFingerprint(Fingerprint(2, 2, 2, 2, Texture));
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto leftOver = FilesIn(temp.path());
  ASSERT_EQ(leftOver.size(), 2u);
  // A live store of another run, and files that only look alike.
  TBinDatabase live;
  ASSERT_TRUE(live.OpenNew(StoreBaseNameAt(46000.5)));
  ASSERT_TRUE(live.LockDataFile());
  temp.WriteFile("Vellamor notes.hbd", "x");
  temp.WriteFile("Vellamor 41PJM2.hbd.old", "x");
  temp.WriteFile("vellamor 41PJM2.hbd", "x");

  ASSERT_EQ(StoreFingerprint(Fingerprint(2, 2, 2, 2, Texture)), 1);
  const auto after = FilesIn(temp.path());
  for (const std::string& name : leftOver)
    EXPECT_EQ(after.count(name), 0u) << name;
  for (const char* name :
       {"Vellamor 41PJM20000000.hbi", "Vellamor 41PJM20000000.hbd", "Vellamor notes.hbd",
        "Vellamor 41PJM2.hbd.old", "vellamor 41PJM2.hbd"}) {
    EXPECT_EQ(after.count(name), 1u) << name;
  }
  EXPECT_EQ(after.size(), 7u); // the five above and this run's pair
  live.CloseAndDelete();
}

TEST_F(ImageCompareTest, StoreThatCannotBeOpenedFailsEveryFileOfTheRun) {
  const std::string bmp = files.WriteFile("a.bmp", EncodeBmp(SmoothPicture(40, 30)));
  ImageCompare().fingerprintStore = std::make_unique<TBinDatabase>(); // never opened
  EXPECT_EQ(FingerprintFile(bmp), -1);
  EXPECT_EQ(StoreFingerprint(Fingerprint(2, 2, 2, 2, Texture)), -1);
  EXPECT_EQ(CompareFingerprints(1, 1, true), 0);
  DiscardFingerprints();
  EXPECT_EQ(FingerprintFile(bmp), 1); // the next run starts afresh
}

// --- Files ---------------------------------------------------------------------------------

TEST_F(ImageCompareTest, FingerprintFileStoresTheFittedGreyPicture) {
  Bitmap24 picture = SmoothPicture(1000, 750);
  const std::string bmp = files.WriteFile("photo one.bmp", EncodeBmp(picture));
  const std::int32_t id = FingerprintFile(bmp);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(StoredBytes(id), FingerprintOfBitmap(picture));
  EXPECT_EQ(StoredBytes(id).substr(0, 16), Le32(200) + Le32(150) + Le32(1000) + Le32(750));
}

TEST_F(ImageCompareTest, UnreadableFilesGiveMinusOne) {
  const std::string damaged = files.WriteFile("broken.jpg", "\xFF\xD8\xFF\xE0 not a picture");
  const std::string text = files.WriteFile("notes.png", "hello");
  EXPECT_EQ(FingerprintFile(damaged), -1);
  EXPECT_EQ(FingerprintFile(text), -1);
  EXPECT_EQ(FingerprintFile(files.Path("missing.bmp")), -1);
  EXPECT_EQ(FingerprintFile(files.path()), -1);
}

TEST_F(ImageCompareTest, JpegOfAPictureMatchesItsBmp) {
  const Bitmap24 picture = SmoothPicture(640, 480);
  const std::string bmp = files.WriteFile("p.bmp", EncodeBmp(picture));
  const std::string jpg = files.WriteFile("p.jpg", EncodeJpeg(picture, 95));
  const std::int32_t bmpId = FingerprintFile(bmp);
  const std::int32_t jpgId = FingerprintFile(jpg);
  ASSERT_GT(bmpId, 0);
  ASSERT_GT(jpgId, 0);
  EXPECT_GE(CompareFingerprints(bmpId, jpgId, true), 95);
  EXPECT_GE(CompareFingerprints(jpgId, bmpId, false), 95);
  // A different picture of the same size does not.
  Bitmap24 other = SmoothPicture(640, 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640 * 3; ++x)
      other.Row(y)[x] = static_cast<std::uint8_t>(255 - other.Row(y)[x]);
  }
  const std::int32_t otherId = FingerprintFile(files.WriteFile("q.bmp", EncodeBmp(other)));
  ASSERT_GT(otherId, 0);
  EXPECT_LT(CompareFingerprints(bmpId, otherId, true), 60);
}

// The bound from block ranges is 0 exactly where the comparison is, and never below it: smooth
// pictures and their shifted, brightened, noisy and unrelated kin, with sizes that leave part
// blocks at the right and bottom edges, other widths and heights, strict and lenient.
TEST(FingerprintBound, NeverBelowTheComparisonAndZeroWhereItIsZero) {
  std::mt19937 rng(3);
  const auto smooth = [](int seed, int shift, int bright) -> PixelFn {
    return [=](int x, int y) {
      const int v = (x * (seed % 5 + 1) + y * (seed % 3 + 1)) / 3 + seed * 17 + bright +
                    ((x + shift) * (y + seed)) % 9;
      return static_cast<std::uint8_t>(std::clamp(v % 256, 0, 255));
    };
  };
  int checked = 0;
  int ruledOut = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int w1 = 1 + static_cast<int>(rng() % 200);
    const int h1 = 1 + static_cast<int>(rng() % 160);
    const int w2 = rng() % 2 ? w1 : 1 + static_cast<int>(rng() % 200);
    const int h2 =
        rng() % 3 ? h1 + static_cast<int>(rng() % 9) - 4 : 1 + static_cast<int>(rng() % 160);
    if (h2 < 1) continue;
    const int seed = static_cast<int>(rng() % 50);
    const int other = rng() % 4 == 0 ? static_cast<int>(rng() % 50) : seed;
    const std::string a = Fingerprint(w1, h1, w1 * 7, h1 * 7, smooth(seed, 0, 0));
    const std::string b =
        Fingerprint(w2, h2, w2 * 7, h2 * 7,
                    smooth(other, static_cast<int>(rng() % 3), static_cast<int>(rng() % 30)));
    for (bool strict : {false, true}) {
      const std::uint8_t exact = Compare(a, b, strict);
      const std::uint8_t bound =
          FingerprintBound(SummarizeFingerprint(a), SummarizeFingerprint(b), strict);
      ASSERT_EQ(bound == 0, exact == 0) << trial;
      ASSERT_GE(bound, exact) << trial << " " << w1 << "x" << h1 << " " << w2 << "x" << h2;
      // Stopped early, looser but still a bound, and below the mark only when the full one is.
      const std::uint8_t early =
          FingerprintBound(SummarizeFingerprint(a), SummarizeFingerprint(b), strict, 85);
      ASSERT_GE(early, bound) << trial;
      ASSERT_EQ(early < 85, bound < 85) << trial;
      ++checked;
      if (bound < 85 && bound > 0) ++ruledOut;
    }
  }
  EXPECT_GT(checked, 500);
  EXPECT_GT(ruledOut, 0); // the bound does rule pairs out
  // Flat pictures at the steps of the weight: differences of 10 and 20 still count.
  for (int d : {0, 10, 11, 20, 21, 60}) {
    const std::string a = Fingerprint(40, 30, 40, 30, [](int, int) { return std::uint8_t{100}; });
    const std::string b =
        Fingerprint(40, 30, 40, 30, [d](int, int) { return static_cast<std::uint8_t>(100 + d); });
    for (bool strict : {false, true}) {
      EXPECT_GE(FingerprintBound(SummarizeFingerprint(a), SummarizeFingerprint(b), strict),
                Compare(a, b, strict))
          << d;
    }
  }
  // Damaged fingerprints have no summary to compare.
  EXPECT_EQ(FingerprintBound(SummarizeFingerprint("short"), SummarizeFingerprint("short"), true),
            0);
}

} // namespace
} // namespace vellamor
