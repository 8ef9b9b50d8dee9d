// Image loading: the same picture from every lossless format, format choice by content, files
// that are not pictures, damaged and oversized files, and the image-extension test.
#include "image/decode.h"

#include "image/decode_fixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace vellamor {
namespace {

using testing::BmpSpec;
using testing::BuildBmp;
using testing::IndexedPicture;
using testing::Picture;
using testing::SamePicture;
using testing::StderrCapture;
using testing::TempDir;

class DecodeTest : public ::testing::Test {
protected:
  void SetUp() override { ResetGdiPlus(); }
  void TearDown() override { ResetGdiPlus(); }

  TempDir dir;
};

Bitmap24Ptr Decode(const std::string& bytes) {
  return DecodeImageBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string Bmp24(const Picture& p) {
  BmpSpec spec;
  spec.width = p.width;
  spec.height = p.height;
  const std::size_t stride = (static_cast<std::size_t>(p.width) * 3 + 3) / 4 * 4;
  for (int y = p.height - 1; y >= 0; --y) {
    std::string row(reinterpret_cast<const char*>(p.At(0, y)),
                    static_cast<std::size_t>(p.width) * 3);
    row.resize(stride, '\0');
    spec.pixels += row;
  }
  return BuildBmp(spec);
}

// Writes one small picture of every format; the names carry the format.
struct FormatFiles {
  std::string bmp, png, gif, tif, jpg;
};

FormatFiles WriteAllFormats(const TempDir& dir, const IndexedPicture& indexed) {
  const Picture p = indexed.Expand();
  FormatFiles f;
  f.bmp = dir.WriteFile("p.bmp", Bmp24(p));
  f.png = dir.WriteFile("p.png", testing::EncodePngRgb(p));
  f.gif = dir.WriteFile("p.gif", testing::EncodeGifIndexed(indexed));
  f.tif = dir.Path("p.tif");
  testing::WriteTiff(f.tif, {testing::TiffRgbPage(p)});
  f.jpg = dir.WriteFile("p.jpg", testing::EncodeJpeg(p));
  return f;
}

TEST_F(DecodeTest, SamePictureFromEveryLosslessFormat) {
  // Odd width, so BMP rows carry padding; 200 colours, so GIF keeps every one.
  const IndexedPicture indexed = testing::MakeIndexed(37, 23, 200);
  const Picture expected = indexed.Expand();
  const FormatFiles f = WriteAllFormats(dir, indexed);
  for (const std::string& path : {f.bmp, f.png, f.gif, f.tif}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(SamePicture(expected, LoadImageAsBitmap(path).get()));
  }
}

TEST_F(DecodeTest, JpegIsCloseToItsSourceInColourOrderAndRowOrder) {
  const Picture smooth = testing::MakeSmooth(64, 48);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    testing::JpegOptions options;
    options.progressive = progressive;
    const auto path = dir.WriteFile("s.jpg", testing::EncodeJpeg(smooth, options));
    const Bitmap24Ptr b = LoadImageAsBitmap(path);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Width(), 64);
    ASSERT_EQ(b->Height(), 48);
    EXPECT_LE(testing::MaxDifference(smooth, *b), 12);
  }
}

TEST_F(DecodeTest, FormatIsChosenByContentNotByName) {
  const IndexedPicture indexed = testing::MakeIndexed(9, 5, 16);
  const Picture expected = indexed.Expand();
  const FormatFiles f = WriteAllFormats(dir, indexed);
  const struct {
    std::string from;
    const char* name;
  } cases[] = {{f.png, "png-bytes.jpg"},
               {f.bmp, "bmp-bytes.png"},
               {f.gif, "gif-bytes.tif"},
               {f.tif, "tif-bytes.bmp"},
               {f.png, "png-bytes-without-extension"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.WriteFile(c.name, testing::ReadBytes(c.from));
    EXPECT_TRUE(SamePicture(expected, LoadImageAsBitmap(path).get()));
  }
  const auto jpgAsGif = dir.WriteFile("jpeg-bytes.gif", testing::ReadBytes(f.jpg));
  const Bitmap24Ptr b = LoadImageAsBitmap(jpgAsGif);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 9);
}

TEST_F(DecodeTest, PathsThatAreNoPictureGiveNull) {
  const auto text = dir.WriteFile("notes.jpg", "just some text, not a picture\n");
  const auto empty = dir.WriteFile("empty.png", "");
  const auto folder = dir.MakeDir("folder.jpg");
  const auto fifo = dir.Path("pipe.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path :
       {dir.Path("missing.jpg"), text, empty, folder, folder.substr(0, folder.size() - 1), fifo,
        std::string(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadImageAsBitmap(path), nullptr);
  }
  // A FIFO without a writer must not block the reader (generous bound: any blocking is endless).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(DecodeTest, OddFileNamesAndSymlinksAreRead) {
  const IndexedPicture indexed = testing::MakeIndexed(4, 3, 5);
  const std::string png = testing::EncodePngRgb(indexed.Expand());
  const auto odd = dir.WriteFile("with space 'quote\" \n newline \xff\xfe.png", png);
  EXPECT_NE(LoadImageAsBitmap(odd), nullptr);
  const auto link = dir.Path("link.png");
  ASSERT_EQ(symlink(odd.c_str(), link.c_str()), 0);
  EXPECT_TRUE(SamePicture(indexed.Expand(), LoadImageAsBitmap(link).get()));
}

// Every format cut short or damaged gives null, and no library prints anything.
TEST_F(DecodeTest, TruncatedAndDamagedFilesGiveNullSilently) {
  const IndexedPicture indexed = testing::MakeIndexed(64, 48, 200);
  const FormatFiles f = WriteAllFormats(dir, indexed);
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases;
  testing::JpegOptions progressive;
  progressive.progressive = true;
  const auto progressiveJpg =
      dir.WriteFile("progressive.jpg", testing::EncodeJpeg(indexed.Expand(), progressive));
  const auto interlacedPng =
      dir.WriteFile("interlaced.png", testing::EncodePngRgb(indexed.Expand(), true));
  for (const std::string& path :
       {f.bmp, f.png, f.gif, f.tif, f.jpg, progressiveJpg, interlacedPng}) {
    const std::string whole = testing::ReadBytes(path);
    for (std::size_t keep : {std::size_t{4}, std::size_t{20}, whole.size() / 3, whole.size() / 2,
                             whole.size() * 3 / 4}) {
      cases.push_back({path + " cut at " + std::to_string(keep), whole.substr(0, keep)});
    }
  }
  auto damaged = [&](const std::string& path, std::size_t at, const std::string& with) {
    std::string bytes = testing::ReadBytes(path);
    bytes.replace(at, with.size(), with);
    cases.push_back({path + " damaged at " + std::to_string(at), bytes});
  };
  damaged(f.png, 16, "\xff\xff\xff\xff");        // width in IHDR: its checksum fails
  damaged(f.png, 40, std::string(40, 'x'));      // the compressed data
  damaged(f.jpg, 2, std::string(30, '\x00'));    // the markers after SOI
  damaged(f.gif, 13, std::string(2000, '\x07')); // the palette and what follows
  damaged(f.gif, 800, std::string(300, '\xff')); // inside the LZW data
  damaged(f.tif, 4, "\xff\xff\xff\x7f");         // the first directory lies far beyond the end
  damaged(f.bmp, 28, "\x07\x00");                // 7 bits per pixel
  damaged(f.bmp, 14, "\x10\x00\x00\x00");        // a header size no format has

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.WriteFile("damaged.bin", c.bytes);
    StderrCapture capture;
    const Bitmap24Ptr b = LoadImageAsBitmap(path);
    const std::string printed = capture.Finish();
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(printed, "");
  }
}

// Every scan of a progressive JPEG walks the whole picture; a file of hundreds of scans is a
// way to make a small file take minutes. More than 500 scans are refused.
// A single-scan JPEG that lacks only its end mark has all its pixels. A progressive one that
// ends early may lack later scans (also when it stops exactly between two), so it is refused.
TEST_F(DecodeTest, JpegWithoutItsEndMark) {
  const Picture smooth = testing::MakeSmooth(48, 32);
  const std::string baseline = testing::EncodeJpeg(smooth);
  ASSERT_EQ(baseline.substr(baseline.size() - 2), "\xff\xd9");
  const Bitmap24Ptr complete = Decode(baseline.substr(0, baseline.size() - 2));
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(complete->Pixels(), Decode(baseline)->Pixels());

  testing::JpegOptions options;
  options.progressive = true;
  const std::string progressive = testing::EncodeJpeg(smooth, options);
  const std::size_t lastScan = progressive.rfind("\xff\xda");
  ASSERT_NE(lastScan, std::string::npos);
  ASSERT_NE(Decode(progressive), nullptr);
  StderrCapture capture;
  EXPECT_EQ(Decode(progressive.substr(0, lastScan)), nullptr);
  EXPECT_EQ(Decode(progressive.substr(0, progressive.size() - 2)), nullptr);
  EXPECT_EQ(capture.Finish(), "");
}

TEST_F(DecodeTest, JpegWithHundredsOfScansIsRefused) {
  const int w = 24, h = 16;
  std::vector<std::uint8_t> grey;
  for (int i = 0; i < w * h; ++i)
    grey.push_back(static_cast<std::uint8_t>(i * 7));
  testing::JpegOptions options;
  options.input = JCS_GRAYSCALE;
  options.scans = testing::ManyScans(4); // 316 scans: a lot, but allowed
  EXPECT_NE(Decode(testing::EncodeJpegSamples(w, h, grey, options)), nullptr);
  options.scans = testing::ManyScans(8); // 568 scans
  StderrCapture capture;
  EXPECT_EQ(Decode(testing::EncodeJpegSamples(w, h, grey, options)), nullptr);
  EXPECT_EQ(capture.Finish(), "");
}

TEST_F(DecodeTest, PictureAtTheBoundIsReadAndOneRowMoreIsRefused) {
  GdiPlus().maxPixels = 100;
  const IndexedPicture fits = testing::MakeIndexed(10, 10, 16);
  const IndexedPicture tooLarge = testing::MakeIndexed(10, 11, 16);
  for (const IndexedPicture* p : {&fits, &tooLarge}) {
    const FormatFiles f = WriteAllFormats(dir, *p);
    for (const std::string& path : {f.bmp, f.png, f.gif, f.tif, f.jpg}) {
      SCOPED_TRACE(path + (p == &fits ? " 10x10" : " 10x11"));
      EXPECT_EQ(LoadImageAsBitmap(path) != nullptr, p == &fits);
    }
  }
  GdiPlus().maxPixels = kMaxImagePixels;
  GdiPlus().maxSide = 10;
  const IndexedPicture wide = testing::MakeIndexed(11, 2, 4);
  const FormatFiles f = WriteAllFormats(dir, wide);
  for (const std::string& path : {f.bmp, f.png, f.gif, f.tif, f.jpg}) {
    SCOPED_TRACE(path + " 11 wide");
    EXPECT_EQ(LoadImageAsBitmap(path), nullptr);
  }
}

// Headers that declare 100,000 x 100,000 pixels (or the largest size a format can state) over a
// few bytes of data: refused from the header, quickly and without printing.
TEST_F(DecodeTest, AbsurdDeclaredSizesAreRefused) {
  const IndexedPicture small = testing::MakeIndexed(8, 8, 4);
  const FormatFiles f = WriteAllFormats(dir, small);
  auto patch = [](std::string bytes, std::size_t at, const std::string& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  // PNG: IHDR width and height, with its checksum recomputed so only the size is wrong.
  std::string png = testing::ReadBytes(f.png);
  png = patch(png, 16, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
  const std::uint32_t crc =
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  png = patch(png, 29,
              std::string{static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                          static_cast<char>(crc >> 8), static_cast<char>(crc)});
  // JPEG: the frame header's height and width (65,500 x 65,500: JPEG cannot say more).
  std::string jpg = testing::ReadBytes(f.jpg);
  const std::size_t sof = jpg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpg = patch(jpg, sof + 5, "\xff\xdc\xff\xdc");
  // GIF: the logical screen.
  const std::string gif = patch(testing::ReadBytes(f.gif), 6, "\xff\xff\xff\xff");
  // BMP: width and height fields of the info header.
  const std::string bmp = patch(testing::ReadBytes(f.bmp), 18, "\xa0\x86\x01\x00\xa0\x86\x01\x00");
  // TIFF: a page of 100,000 x 100,000 with a single tiny strip.
  testing::TiffPage page;
  page.width = 1;
  page.height = 1;
  page.samples = {1, 2, 3};
  const auto tifPath = dir.Path("big.tif");
  testing::WriteTiff(tifPath, {page});
  std::string tif = testing::ReadBytes(tifPath);
  for (std::uint16_t tag : {256, 257}) { // width and height entries of the directory
    const std::uint32_t ifd = static_cast<std::uint8_t>(tif[4]) |
                              (static_cast<std::uint8_t>(tif[5]) << 8) |
                              (static_cast<std::uint8_t>(tif[6]) << 16);
    const std::uint16_t count =
        static_cast<std::uint8_t>(tif[ifd]) | (static_cast<std::uint8_t>(tif[ifd + 1]) << 8);
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::size_t e = ifd + 2 + i * 12u;
      if ((static_cast<std::uint8_t>(tif[e]) | (static_cast<std::uint8_t>(tif[e + 1]) << 8)) != tag)
        continue;
      // Rewrite as a LONG of value 100,000.
      tif = patch(tif, e + 2, std::string("\x04\x00\x01\x00\x00\x00\xa0\x86\x01\x00", 10));
    }
  }

  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"png", png}, {"jpg", jpg}, {"gif", gif}, {"bmp", bmp}, {"tif", tif}}) {
    SCOPED_TRACE(name);
    const auto path = dir.WriteFile("huge." + name, bytes);
    StderrCapture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadImageAsBitmap(path), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(capture.Finish(), "");
  }
}

TEST_F(DecodeTest, ServiceStateFollowsLoadStartAndShutdown) {
  EXPECT_FALSE(GdiPlus().started);
  EXPECT_TRUE(LoadGdiPlus());
  EXPECT_FALSE(GdiPlus().started);
  EXPECT_TRUE(StartGdiPlus());
  EXPECT_TRUE(GdiPlus().started);
  ShutdownGdiPlus();
  EXPECT_FALSE(GdiPlus().started);
  // Decoding starts the service again.
  const auto path =
      dir.WriteFile("a.png", testing::EncodePngRgb(testing::MakeIndexed(2, 2, 2).Expand()));
  EXPECT_NE(LoadImageAsBitmap(path), nullptr);
  EXPECT_TRUE(GdiPlus().started);
}

TEST(ImageExtensionTest, KnownExtensionsInAnyCaseWithOrWithoutDot) {
  const struct {
    const char* ext;
    bool image;
  } cases[] = {{"jpg", true},   {".JPG", true},   {"Jpeg", true},   {".tif", true},
               {"tiff", true},  {"jpe", true},    {".Bmp", true},   {"gif", true},
               {"PNG", true},   {"JPEG2", false}, {"jfif", false},  {"ico", false},
               {"", false},     {".", false},     {"..jpg", false}, {"jp", false},
               {"webp", false}, {" jpg", false},  {"tif ", false},  {"ＰＮＧ", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsImageExtension(c.ext), c.image) << '"' << c.ext << '"';
  }
}

TEST(ImageExtensionTest, FileTestUsesTheLastDotOfTheFileName) {
  const struct {
    const char* path;
    bool image;
  } cases[] = {{"/home/a/photo.JPG", true},      {"photo.tar.png", true},
               {"/home/a/photo.jpg.txt", false}, {"/home/a.jpg/photo", false},
               {"/home/a/noextension", false},   {"/home/a/.gif", true},
               {"/home/a/trailingdot.", false},  {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsImageFile(c.path), c.image) << c.path;
  }
}

} // namespace
} // namespace vellamor
