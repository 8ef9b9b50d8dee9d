// Fixture pictures for the decoder tests: a small picture type, writers that make JPEG, PNG,
// GIF and TIFF files through the libraries' own encoders (BMP files come from
// support/bmpwriter.h), and a capture of everything written to the standard error stream.
#pragma once

#include "image/bitmap24.h"
#include "support/bmpwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace vellamor::testing {

// A picture as blue, green, red bytes, row 0 on top.
struct Picture {
  int width = 0;
  int height = 0;
  // Pixel (x, y) starts at byte (y * width + x) * 3, so rows are packed with no padding and the
  // vector holds width * height * 3 bytes.
  std::vector<std::uint8_t> bgr;

  Picture() = default;
  // The size is multiplied in std::size_t, so width * height * 3 is not computed in int; the bytes
  // start as zero, which is black.
  Picture(int w, int h) : width(w), height(h), bgr(static_cast<std::size_t>(w) * h * 3) {}
  // There is no bounds check: x must lie in [0, width) and y in [0, height).
  std::uint8_t* At(int x, int y) {
    return bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
  const std::uint8_t* At(int x, int y) const {
    return bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
  // rgb is 0xRRGGBB and is stored blue first: 0xC80A32 gives the bytes 0x32, 0x0A, 0xC8.
  void Set(int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = At(x, y);
    p[0] = rgb & 0xFF;
    p[1] = (rgb >> 8) & 0xFF;
    p[2] = (rgb >> 16) & 0xFF;
  }
  // This is the inverse of Set, so Rgb(x, y) returns the 0xRRGGBB value that Set was given.
  std::uint32_t Rgb(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16);
  }
};

// A picture made from a palette: index per pixel plus 0xRRGGBB entries.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> index;
  std::vector<std::uint32_t> palette;

  // Each index must be smaller than palette.size(), because it is used directly as a palette
  // position.
  Picture Expand() const {
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        p.Set(x, y, palette[index[static_cast<std::size_t>(y) * width + x]]);
    }
    return p;
  }
};

// A deterministic picture of `colours` distinct, well separated colours in a pattern that
// changes along both axes (so flips, shifts and channel swaps all show).
inline IndexedPicture MakeIndexed(int width, int height, int colours) {
  IndexedPicture p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < colours; ++i) {
    // Each channel is a linear function of i taken mod 256. For example, i = 0 gives 0x0D65C8 and
    // i = 1 gives 0x50FAE5.
    const std::uint32_t r = (i * 67 + 13) & 0xFF;
    const std::uint32_t g = (i * 151 + 101) & 0xFF;
    const std::uint32_t b = (i * 29 + 200) & 0xFF;
    p.palette.push_back((r << 16) | (g << 8) | b);
  }
  p.index.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // colours must be at least 1, as it is the divisor, and at most 256, so that an index fits a
      // byte. For example, x = 2, y = 3 and colours = 200 give (6 + 15 + 6) % 200 = 27.
      p.index[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>((x * 3 + y * 5 + (x * y) % 7) % colours);
    }
  }
  return p;
}

// A smooth picture (gradients), good for lossy JPEG comparisons.
inline Picture MakeSmooth(int width, int height) {
  Picture p(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red rises from 0 at the left column to 255 at the right one, and green does the same from
      // top to bottom. Width and height must be at least 2, because of the divisions by width - 1
      // and height - 1. For example, width 61 and x = 30 give 255 * 30 / 60 = 127.
      const std::uint32_t r = 255u * x / (width - 1);
      const std::uint32_t g = 255u * y / (height - 1);
      const std::uint32_t b = 128;
      p.Set(x, y, (r << 16) | (g << 8) | b);
    }
  }
  return p;
}

// Returning an AssertionResult lets EXPECT_TRUE print the reason. Sizes are checked first, then
// every byte must match exactly, and the first differing pixel in row order is the one reported.
inline ::testing::AssertionResult SamePicture(const Picture& expected, const Bitmap24* actual) {
  if (actual == nullptr) return ::testing::AssertionFailure() << "no picture";
  if (actual->Width() != expected.width || actual->Height() != expected.height) {
    return ::testing::AssertionFailure()
           << "size " << actual->Width() << "x" << actual->Height() << ", expected "
           << expected.width << "x" << expected.height;
  }
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const std::uint8_t* a = actual->Row(y) + x * 3;
      const std::uint8_t* e = expected.At(x, y);
      if (a[0] != e[0] || a[1] != e[1] || a[2] != e[2]) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << "," << y << ") is BGR " << int(a[0]) << "," << int(a[1]) << ","
               << int(a[2]) << ", expected " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Largest difference of any channel of any pixel (pictures of equal size).
inline int MaxDifference(const Picture& expected, const Bitmap24& actual) {
  // Sizes are not compared here. The caller must pass an actual picture at least as large as the
  // expected one, or Row and the offsets go past its data.
  int worst = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        worst =
            std::max(worst, std::abs(int(actual.Row(y)[x * 3 + c]) - int(expected.At(x, y)[c])));
      }
    }
  }
  return worst;
}

inline Picture ToPicture(const Bitmap24& b) {
  Picture p(b.Width(), b.Height());
  // The zeroed buffer from the constructor is replaced by b.Pixels(), so this relies on Bitmap24
  // pixels having the same packed BGR layout.
  p.bgr = b.Pixels();
  return p;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------------------------
// JPEG

struct JpegOptions {
  // This also decides the number of samples per pixel: 3 for JCS_RGB, 4 for JCS_CMYK and 1
  // otherwise.
  J_COLOR_SPACE input = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
  int quality = 95;
  bool progressive = false;
  // When the script is not empty, it replaces both the default script and the one set by
  // progressive.
  std::vector<jpeg_scan_info> scans; // a progressive scan script of its own
};

// A valid progressive script for one component with 1 + 63 * (al + 1) scans: the DC scan, then
// every AC coefficient alone, first at bit plane al and refined down to plane 0.
inline std::vector<jpeg_scan_info> ManyScans(int al) {
  std::vector<jpeg_scan_info> scans;
  scans.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    scans.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, k, k, 0, al});
    for (int a = al; a > 0; --a)
      scans.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, k, k, a, a - 1});
  }
  return scans;
}

// samples: rows of input-space samples (3, 1 or 4 per pixel), row 0 on top.
inline std::string EncodeJpegSamples(int width, int height,
                                     const std::vector<std::uint8_t>& samples,
                                     const JpegOptions& options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard error manager is used without a jump buffer, so a libjpeg error ends the process
  // rather than returning here.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = options.input == JCS_RGB ? 3 : options.input == JCS_CMYK ? 4 : 1;
  cinfo.in_color_space = options.input;
  // The defaults depend on in_color_space, so it must be set first. For JCS_CMYK the defaults give
  // a CMYK file with an Adobe marker.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  // This is assigned after jpeg_simple_progression so that a given script wins. The vector lives
  // in options, which outlives the compression.
  if (!options.scans.empty()) {
    cinfo.scan_info = options.scans.data();
    cinfo.num_scans = static_cast<int>(options.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  // For example, width 32 in grey gives a stride of 32 bytes, and width 61 in RGB gives 183 bytes
  // per row.
  const std::size_t stride = static_cast<std::size_t>(width) * cinfo.input_components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(samples.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

inline std::string EncodeJpeg(const Picture& p, const JpegOptions& options = {}) {
  // Picture holds BGR but the default input is JCS_RGB, so red and blue are swapped here.
  // options.input must therefore stay JCS_RGB for this helper.
  std::vector<std::uint8_t> rgb(p.bgr.size());
  for (std::size_t i = 0; i < p.bgr.size(); i += 3) {
    rgb[i] = p.bgr[i + 2];
    rgb[i + 1] = p.bgr[i + 1];
    rgb[i + 2] = p.bgr[i];
  }
  return EncodeJpegSamples(p.width, p.height, rgb, options);
}

// ---------------------------------------------------------------------------------------------
// PNG

struct PngSpec {
  int width = 0;
  int height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlace = false;
  std::vector<std::uint32_t> palette;          // 0xRRGGBB, for PNG_COLOR_TYPE_PALETTE
  std::vector<std::uint8_t> paletteAlpha;      // tRNS for a palette
  // Sub-byte depths pack pixels from the high bit. At 1 bit, three pixels 1, 0, 1 make the byte
  // 0b10100000.
  std::vector<std::vector<std::uint8_t>> rows; // raw PNG rows (big-endian 16-bit samples)
};

inline void PngWriteToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
inline void PngFlushNothing(png_structp) {}

inline std::string EncodePng(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error. The structures are then destroyed, a non-fatal test
  // failure is recorded, and an empty string is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "png encoder failed";
    return {};
  }
  png_set_write_fn(png, &out, PngWriteToString, PngFlushNothing);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (std::uint32_t c : spec.palette) {
    colours.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                static_cast<png_byte>(c)});
  }
  // PLTE is written only when palette entries are given. A PNG_COLOR_TYPE_PALETTE spec must supply
  // them.
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()),
                 nullptr);
  }
  png_write_info(png, info);
  // There must be exactly height rows, each holding the full packed width. libpng reads that many
  // bytes from every pointer.
  std::vector<png_bytep> rows;
  for (const auto& r : spec.rows)
    rows.push_back(const_cast<png_bytep>(r.data()));
  // png_write_image runs every Adam7 pass itself when interlace is set, so the caller supplies
  // each full row once.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline std::string EncodePngRgb(const Picture& p, bool interlace = false) {
  PngSpec spec;
  spec.width = p.width;
  spec.height = p.height;
  spec.interlace = interlace;
  for (int y = 0; y < p.height; ++y) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < p.width; ++x) {
      row.push_back(p.At(x, y)[2]);
      row.push_back(p.At(x, y)[1]);
      row.push_back(p.At(x, y)[0]);
    }
    spec.rows.push_back(row);
  }
  return EncodePng(spec);
}

// ---------------------------------------------------------------------------------------------
// GIF

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlace = false;
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<std::uint32_t> localPalette; // empty: the global one
  std::vector<std::uint8_t> index;         // width * height, row 0 on top
};

struct GifSpec {
  int width = 0;
  int height = 0;
  int background = 0;
  std::vector<std::uint32_t> globalPalette; // empty: none
  std::vector<GifFrame> frames;
};

inline int GifWriteToString(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  // Returning length reports every byte as written.
  return length;
}

inline ColorMapObject* MakeGifMap(const std::vector<std::uint32_t>& palette) {
  // GIF colour tables have power-of-two sizes of at least 2. So 3 colours give 4 entries, the last
  // one black, and 200 colours give 256.
  int size = 2;
  while (size < static_cast<int>(palette.size()))
    size *= 2;
  std::vector<GifColorType> colours(size, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i] = GifColorType{static_cast<GifByteType>(palette[i] >> 16),
                              static_cast<GifByteType>(palette[i] >> 8),
                              static_cast<GifByteType>(palette[i])};
  }
  return GifMakeMapObject(size, colours.data());
}

inline std::string EncodeGif(const GifSpec& spec) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifWriteToString, &error);
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = spec.globalPalette.empty() ? nullptr : MakeGifMap(spec.globalPalette);
  EXPECT_EQ(EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.background, global), GIF_OK);
  for (const GifFrame& f : spec.frames) {
    // The extension is written only for frames with a transparent index, and it comes before the
    // image descriptor it applies to.
    if (f.transparent != NO_TRANSPARENT_COLOR) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.TransparentColor = f.transparent;
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    }
    ColorMapObject* local = f.localPalette.empty() ? nullptr : MakeGifMap(f.localPalette);
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local), GIF_OK);
    std::vector<int> order;
    if (f.interlace) {
      // EGifPutLine takes rows in file order, so interlaced rows are supplied pass by pass. For
      // example, height 21 gives 0, 8, 16, then 4, 12, 20, then 2, 6, 10, 14, 18, then 1, 3, …,
      // 19.
      const int start[4] = {0, 4, 2, 1};
      const int step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.height; y += step[pass])
          order.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y)
        order.push_back(y);
    }
    for (int y : order) {
      // The row is copied into a mutable GifPixelType buffer for EGifPutLine.
      std::vector<GifPixelType> line(f.index.begin() + static_cast<std::ptrdiff_t>(y) * f.width,
                                     f.index.begin() +
                                         static_cast<std::ptrdiff_t>(y + 1) * f.width);
      EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
    }
    if (local != nullptr) GifFreeMapObject(local);
    // giflib keeps a copy of a frame's palette that its close does not free.
    if (gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
  }
  // Closing writes the trailer. The global map is freed only after this, since the screen
  // descriptor was given that map.
  EGifCloseFile(gif, &error);
  if (global != nullptr) GifFreeMapObject(global);
  return out;
}

// This makes one frame that covers the whole screen at 0, 0 and uses the global palette with no
// local palette and no transparency.
inline std::string EncodeGifIndexed(const IndexedPicture& p, bool interlace = false) {
  GifSpec spec;
  spec.width = p.width;
  spec.height = p.height;
  spec.globalPalette = p.palette;
  GifFrame f;
  f.width = p.width;
  f.height = p.height;
  f.interlace = interlace;
  f.index = p.index;
  spec.frames.push_back(f);
  return EncodeGif(spec);
}

// ---------------------------------------------------------------------------------------------
// TIFF

struct TiffPage {
  int width = 0;
  int height = 0;
  int samplesPerPixel = 3;
  int bitsPerSample = 8;
  int photometric = PHOTOMETRIC_RGB;
  std::vector<std::uint16_t> extraSamples; // types of the samples beyond the colour ones
  int orientation = ORIENTATION_TOPLEFT;
  int compression = COMPRESSION_NONE;
  int rowsPerStrip = 0;                // 0: libtiff's default
  int tileSize = 0;                    // >0: square tiles of this size (multiple of 16)
  std::vector<std::uint16_t> colormap; // 3 * 2^bits entries for a palette picture
  std::vector<std::uint8_t> samples;   // rows as stored in the file, native byte order
};

// Fatal gtest assertions need a void function. On failure they return from WriteTiff only, so
// callers still go on to read the path. Each page sets its tags, writes its data, then closes the
// page with TIFFWriteDirectory.
inline void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const TiffPage& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    // Only interleaved samples are written: all samples of a pixel lie together.
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    if (!p.extraSamples.empty()) {
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(p.extraSamples.size()),
                   p.extraSamples.data());
    }
    if (!p.colormap.empty()) {
      const std::size_t n = p.colormap.size() / 3;
      // The map is split into three blocks of n entries, red, green and blue. For example, 768
      // values give n = 256.
      TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n,
                   p.colormap.data() + 2 * n);
    }
    // Rows are rounded up to whole bytes. For example, 3 one-bit pixels take (3 + 7) / 8 = 1 byte,
    // and 37 RGB pixels at 8 bits take 111 bytes.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(p.width) * p.samplesPerPixel * p.bitsPerSample + 7) / 8;
    if (p.tileSize > 0) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileSize);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileSize);
      // The tile path copies whole bytes per pixel, so it needs samplesPerPixel * bitsPerSample to
      // be a multiple of 8.
      const std::size_t pixelBytes =
          static_cast<std::size_t>(p.samplesPerPixel) * p.bitsPerSample / 8;
      std::vector<std::uint8_t> tile(static_cast<std::size_t>(p.tileSize) * p.tileSize *
                                     pixelBytes);
      for (int ty = 0; ty < p.height; ty += p.tileSize) {
        for (int tx = 0; tx < p.width; tx += p.tileSize) {
          // Edge tiles reach past the picture. With width 37 and tiles of 16, the tile at x = 32
          // holds 5 real columns. Clearing it first makes the other 11 zero rather than left over
          // from the previous tile.
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = 0; y < p.tileSize && ty + y < p.height; ++y) {
            for (int x = 0; x < p.tileSize && tx + x < p.width; ++x) {
              std::memcpy(tile.data() + (static_cast<std::size_t>(y) * p.tileSize + x) * pixelBytes,
                          p.samples.data() + (ty + y) * rowBytes + (tx + x) * pixelBytes,
                          pixelBytes);
            }
          }
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
      }
    } else {
      // TIFFDefaultStripSize reads the tags already set, so this must follow width, samples and
      // bits.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                   p.rowsPerStrip > 0 ? p.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
      std::vector<std::uint8_t> row(rowBytes);
      for (int y = 0; y < p.height; ++y) {
        std::memcpy(row.data(), p.samples.data() + y * rowBytes, rowBytes);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
      }
    }
    // This ends the current page. The next loop iteration sets the tags of a new page from
    // scratch.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

// Samples are reordered to RGB. The other fields keep their defaults: 3 samples of 8 bits, RGB,
// top-left, no compression.
inline TiffPage TiffRgbPage(const Picture& p) {
  TiffPage page;
  page.width = p.width;
  page.height = p.height;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      page.samples.push_back(p.At(x, y)[2]);
      page.samples.push_back(p.At(x, y)[1]);
      page.samples.push_back(p.At(x, y)[0]);
    }
  }
  return page;
}

// ---------------------------------------------------------------------------------------------
// Standard error capture (file descriptor level, so C libraries are caught too).

class StderrCapture {
public:
  StderrCapture() {
    // Flushing first sends any buffered stderr text to the real stream rather than into the
    // capture.
    std::fflush(stderr);
    std::snprintf(path_, sizeof path_, "/tmp/vellamor-stderr-XXXXXX");
    const int fd = mkstemp(path_);
    saved_ = dup(2);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { Finish(); }
  // Restores the stream and returns what was written meanwhile.
  std::string Finish() {
    if (saved_ < 0) return text_;
    // Flushing before restoring descriptor 2 makes buffered stdio output land in the file that is
    // read next.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    // The file is read only after descriptor 2 points back at the real stream, and then it is
    // removed.
    text_ = ReadBytes(path_);
    unlink(path_);
    return text_;
  }

private:
  char path_[64] = {};
  int saved_ = -1;
  std::string text_;
};

} // namespace vellamor::testing
