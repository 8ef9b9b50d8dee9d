// Decoding within bounded memory: a file read piece by piece, interlaced pictures read in bands,
// the coefficients of a progressive JPEG kept in a temporary file, and a picture fitted while it
// is decoded all give the fingerprint of the whole picture, byte for byte. Pictures that
// declare a huge size, valid or hostile, are fingerprinted (or refused) within a small memory
// limit.
#include "image/decode.h"

#include "image/decode_fixtures.h"
#include "image/imagecompare.h"
#include "image/picturetarget.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace vellamor {
namespace {

using testing::BmpSpec;
using testing::BuildBmp;
using testing::EncodeGif;
using testing::EncodeJpeg;
using testing::EncodePngRgb;
using testing::GifFrame;
using testing::GifSpec;
using testing::IndexedPicture;
using testing::JpegOptions;
using testing::MakeIndexed;
using testing::TempDir;

class DecodeMemoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetGdiPlus();
    ResetImageCompare();
  }
  void TearDown() override {
    ResetGdiPlus();
    ResetImageCompare();
  }

  std::string Save(const std::string& name, const std::string& bytes) {
    return dir.WriteFile(name, bytes);
  }

  TempDir dir;
};

// The fingerprint bytes of a picture fitted into the fingerprint box ("" for none).
std::string FittedBytes(Bitmap24Ptr bitmap, std::int32_t width, std::int32_t height) {
  if (!bitmap) return {};
  FingerprintHeader header;
  header.sourceWidth = width;
  header.sourceHeight = height;
  header.scaledWidth = bitmap->Width();
  header.scaledHeight = bitmap->Height();
  return MakeFingerprint(header, *bitmap);
}

std::string WholeFingerprint(const std::string& path) {
  Bitmap24Ptr whole = LoadImageAsBitmap(path);
  if (!whole) return {};
  return FingerprintOfBitmap(*whole);
}

std::string StreamedFingerprint(const std::string& path) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bitmap24Ptr fitted =
      LoadImageFitted(path, kFingerprintMaxWidth, kFingerprintMaxHeight, width, height);
  return FittedBytes(std::move(fitted), width, height);
}

std::string RleOf(const IndexedPicture& p) {
  // Runs of up to 255 equal pixels, an end of row after each row (bottom-up), the end mark.
  std::string out;
  for (int y = p.height - 1; y >= 0; --y) {
    const std::uint8_t* row = p.index.data() + static_cast<std::size_t>(y) * p.width;
    for (int x = 0; x < p.width;) {
      int run = 1;
      while (x + run < p.width && run < 255 && row[x + run] == row[x])
        ++run;
      out.push_back(static_cast<char>(run));
      out.push_back(static_cast<char>(row[x]));
      x += run;
    }
    out += std::string("\0\0", 2);
  }
  return out + std::string("\0\1", 2);
}

// Every format and row order, streamed with small bounds (files read piece by piece, interlaced
// pictures in many bands, JPEG coefficients in the temporary file with windows of a few rows),
// against the whole picture decoded from memory.
TEST_F(DecodeMemoryTest, StreamedAndBandedDecodingGivesTheWholePicturesFingerprint) {
  const IndexedPicture indexed = MakeIndexed(923, 601, 16); // three halvings and a resample
  const testing::Picture picture = indexed.Expand();
  std::vector<std::pair<std::string, std::string>> files; // name, bytes
  files.emplace_back("plain.png", EncodePngRgb(picture));
  files.emplace_back("interlaced.png", EncodePngRgb(picture, true));
  files.emplace_back("plain.gif", testing::EncodeGifIndexed(indexed));
  files.emplace_back("interlaced.gif", testing::EncodeGifIndexed(indexed, true));
  JpegOptions progressive;
  progressive.progressive = true;
  files.emplace_back("baseline.jpg", EncodeJpeg(picture));
  files.emplace_back("progressive.jpg", EncodeJpeg(picture, progressive));
  BmpSpec bmp;
  bmp.width = indexed.width;
  bmp.height = indexed.height;
  bmp.bpp = 8;
  bmp.palette = indexed.palette;
  bmp.colorsUsed = static_cast<std::uint32_t>(indexed.palette.size());
  bmp.compression = 1;
  bmp.pixels = RleOf(indexed);
  files.emplace_back("rle8.bmp", BuildBmp(bmp));
  for (const auto& [name, bytes] : files)
    Save(name, bytes);
  // A frame smaller than its screen, interlaced: bands of frame rows between background rows.
  GifSpec framed;
  framed.width = 700;
  framed.height = 500;
  framed.background = 2;
  framed.globalPalette = indexed.palette;
  GifFrame frame;
  frame.left = 31;
  frame.top = 47;
  frame.width = 600;
  frame.height = 400;
  frame.interlace = true;
  frame.index.assign(indexed.index.begin(), indexed.index.begin() + 600 * 400);
  framed.frames.push_back(frame);
  Save("framed.gif", EncodeGif(framed));
  files.emplace_back("framed.gif", "");
  // TIFF in both row orders, in strips of 7 rows, and as one compressed strip taller than a band.
  for (const int orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT}) {
    for (const int rowsPerStrip : {7, indexed.height}) {
      testing::TiffPage page = testing::TiffRgbPage(picture);
      page.orientation = orientation;
      page.rowsPerStrip = rowsPerStrip;
      if (rowsPerStrip > 7) page.compression = COMPRESSION_LZW;
      const std::string name =
          "strips" + std::to_string(orientation) + "-" + std::to_string(rowsPerStrip) + ".tif";
      testing::WriteTiff(dir.Path(name), {page});
      files.emplace_back(name, "");
    }
  }

  for (const auto& file : files) {
    const std::string path = dir.Path(file.first);
    SCOPED_TRACE(file.first);
    ResetGdiPlus();
    const std::string expected = WholeFingerprint(path);
    ASSERT_FALSE(expected.empty());
    GdiPlus().wholeFileBytes = 0;
    GdiPlus().bandBytes = 64 << 10; // some twenty bands
    GdiPlus().coefficientBytes = 1;
    EXPECT_EQ(StreamedFingerprint(path), expected);
    // The whole picture read piece by piece and in bands is the same picture.
    EXPECT_EQ(WholeFingerprint(path), expected);
  }
}

// Runs fn in a child process whose address space may grow by at most limit bytes: 0 when fn
// answered true, 1 when it answered false, 2 when the limit could not be set, 3 when the child
// did not end normally.
int RunWithMemoryLimit(std::size_t limit, const std::function<bool()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::ifstream status("/proc/self/status");
    std::string line;
    long vmSizeKiB = -1;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) vmSizeKiB = std::stol(line.substr(7));
    if (vmSizeKiB < 0) _exit(2);
    const rlim_t bytes = static_cast<rlim_t>(vmSizeKiB) * 1024 + limit;
    const rlimit rl{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// Pictures that declare sizes whose whole bitmap needs hundreds of MiB: valid ones are
// fingerprinted within 96 MiB, hostile ones (a few bytes of data) are refused within it.
TEST_F(DecodeMemoryTest, HugeDeclaredPicturesStayWithinAMemoryLimit) {
  constexpr std::size_t kLimit = std::size_t{96} << 20;
  // A GIF screen of 16384 x 8192 (400 MB as a bitmap) holding a 4 x 4 frame.
  GifSpec screen;
  screen.width = 16384;
  screen.height = 8192;
  screen.background = 1;
  screen.globalPalette = {0x000000, 0x808080};
  GifFrame dot;
  dot.width = 4;
  dot.height = 4;
  dot.index.assign(16, 0);
  screen.frames.push_back(dot);
  // An RLE8 BMP of 16384 x 16384 (805 MB) with a few runs and the end mark.
  BmpSpec rle;
  rle.width = 16384;
  rle.height = 16384;
  rle.bpp = 8;
  rle.compression = 1;
  rle.palette = {0x000000, 0xFFFFFF};
  rle.colorsUsed = 2;
  for (int i = 0; i < 400; ++i)
    rle.pixels += std::string{static_cast<char>(255), static_cast<char>(i & 1)};
  rle.pixels += std::string("\0\1", 2);
  // A progressive JPEG of 4096 x 4096 in full colour: 100 MB of coefficients, 50 MB of bitmap.
  IndexedPicture big = MakeIndexed(4096, 4096, 4);
  JpegOptions progressive;
  progressive.progressive = true;
  progressive.quality = 50;
  const std::string jpeg = EncodeJpeg(big.Expand(), progressive);
  big = {};
  struct Case {
    std::string name;
    std::string bytes;
    std::int32_t width, height; // 0: refused
  };
  std::vector<Case> cases = {
      {"screen.gif", EncodeGif(screen), 16384, 8192},
      {"rle8.bmp", BuildBmp(rle), 16384, 16384},
      {"progressive.jpg", jpeg, 4096, 4096},
  };
  // Hostile files: a GIF of 65535 x 4096 in 35 bytes, a PNG of 16384 x 16384 whose data ends in
  // the first row, an RLE8 BMP whose data ends without its end mark, a TIFF of one huge strip, a
  // progressive JPEG whose size is patched.
  std::string gif = std::string("GIF89a\xFF\xFF\x00\x10\x80\x00\x00", 13) +
                    std::string("\x00\x00\x00\xFF\xFF\xFF", 6) +
                    std::string(",\x00\x00\x00\x00\xFF\xFF\x00\x10\x00\x02\x02\x44\x01\x00;", 16);
  cases.push_back({"hostile.gif", gif, 0, 0});
  std::string png = testing::EncodePngRgb(MakeIndexed(16, 16, 4).Expand());
  png.replace(16, 8, std::string("\x00\x00\x40\x00\x00\x00\x40\x00", 8)); // IHDR size
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i)
    png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  cases.push_back({"hostile.png", png, 0, 0});
  BmpSpec truncated = rle;
  truncated.pixels.resize(truncated.pixels.size() - 2);
  cases.push_back({"hostile.bmp", BuildBmp(truncated), 0, 0});
  // A TIFF of 16384 x 16384 stored as one LZW strip of ten bytes.
  std::string tiff = std::string("II*\x00\x08\x00\x00\x00\x09\x00", 10);
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    testing::PutLe(tiff, tag, 2);
    testing::PutLe(tiff, type, 2);
    testing::PutLe(tiff, 1, 4);
    testing::PutLe(tiff, value, 4);
  };
  entry(256, 4, 16384);              // width
  entry(257, 4, 16384);              // height
  entry(258, 3, 8);                  // 8 bits per sample
  entry(259, 3, 5);                  // LZW
  entry(262, 3, 1);                  // grey, black is zero
  entry(273, 4, 8 + 2 + 9 * 12 + 4); // the strip follows the directory
  entry(277, 3, 1);                  // one sample per pixel
  entry(278, 4, 16384);              // rows per strip: all
  entry(279, 4, 10);                 // strip bytes
  testing::PutLe(tiff, 0, 4);
  tiff += std::string("\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10);
  cases.push_back({"hostile.tif", tiff, 0, 0});
  std::string patched = EncodeJpeg(MakeIndexed(64, 64, 4).Expand(), progressive);
  const std::size_t sof = patched.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  patched.replace(sof + 5, 4, std::string("\x3E\x80\x3E\x80", 4)); // 16000 x 16000
  cases.push_back({"hostile.jpg", patched, 0, 0});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Save(c.name, c.bytes);
    const int result = RunWithMemoryLimit(kLimit, [&] {
      const std::int32_t id = FingerprintFile(path);
      EntryView view;
      FingerprintHeader header;
      const bool ok =
          id <= 0
              ? c.width == 0
              : c.width > 0 && ImageCompare().fingerprintStore->ViewEntry(id, view) &&
                    ReadFingerprintHeader(view.data, static_cast<std::size_t>(view.size), header) &&
                    header.sourceWidth == c.width && header.sourceHeight == c.height;
      DiscardFingerprints(); // the child ends without running destructors
      return ok;
    });
    if (result == 2) GTEST_SKIP() << "no memory limit can be set here";
    EXPECT_EQ(result, 0);
  }
}

} // namespace
} // namespace vellamor
