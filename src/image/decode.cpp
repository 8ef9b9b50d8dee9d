// Image loading. A regular file is read (whole when it is small, else piece by piece), its
// leading bytes pick the decoder, and the decoder hands the picture's rows from the top to a
// target: the whole picture, or a picture fitted into a box through the halving cascade, which
// never holds it at full size. libjpeg-turbo decodes JPEG (jpegdecode.cpp), libpng PNG, giflib
// GIF (first frame), libtiff TIFF (first page, tiffdecode.cpp) and our own reader BMP. Every
// library's error and warning output is silenced; any failure, a truncated file or a picture
// beyond the size bounds gives null.
//
// libpng reports errors by longjmp. It is driven from a small function that calls setjmp and
// owns no C++ objects; the state it fills lives in a context object of the caller, which also
// releases the library's structures. So no destructor is ever skipped.
#include "image/decode.h"

#include "image/decoders.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace vellamor {

namespace {

GdiPlusState gState;

// libtiff's process-wide handlers, saved while the service runs (ours are silent).
TIFFErrorHandler gSavedTiffError = nullptr;
TIFFErrorHandler gSavedTiffWarning = nullptr;

// Files larger than this are not read (an uncompressed picture at the pixel bound with 16-bit
// samples and alpha stays below it).
constexpr std::int64_t kMaxFileBytes = std::int64_t{3} << 30;

// ---------------------------------------------------------------------------------------------
// PNG

struct PngContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ImageSource* input = nullptr;
  // An interlaced picture is read once per band of rows: the band, where it starts and how many
  // rows it holds (0 before the first reading), and one row of a pass.
  bool interlaced = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_uint_32 bandStart = 0;
  png_uint_32 bandRows = 0;
  std::vector<std::uint8_t> band;
  std::vector<std::uint8_t> row;

  ~PngContext() { Close(); }
  bool Open() {
    Close();
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, PngError, PngWarning);
    if (png != nullptr) info = png_create_info_struct(png);
    return png != nullptr && info != nullptr;
  }
  void Close() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
  }
  [[noreturn]] static void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void PngWarning(png_structp, png_const_charp) {}
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
  if (c->input->Read(out, length) != length) png_error(png, "truncated");
}

// The rows of every pass of an interlaced picture that fall into the band go into it; the last
// pass ends the reading once it is past the band.
bool ReadPngPasses(PngContext& c) {
  const png_uint_32 end = std::min(c.height, c.bandStart + c.bandRows);
  const std::size_t stride = static_cast<std::size_t>(c.width) * 3;
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 cols = PNG_PASS_COLS(c.width, pass);
    const png_uint_32 rows = PNG_PASS_ROWS(c.height, pass);
    if (cols == 0 || rows == 0) continue; // libpng skips empty passes as well
    for (png_uint_32 r = 0; r < rows; ++r) {
      const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(r, pass);
      if (pass == 6 && y >= end) return true;
      png_read_row(c.png, c.row.data(), nullptr);
      if (y < c.bandStart || y >= end) continue;
      std::uint8_t* out = c.band.data() + static_cast<std::size_t>(y - c.bandStart) * stride;
      for (png_uint_32 i = 0; i < cols; ++i)
        std::memcpy(out + 3 * static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(i, pass)),
                    c.row.data() + 3 * static_cast<std::size_t>(i), 3);
    }
  }
  return true;
}

// One reading of the file. A plain picture goes to the target row by row; an interlaced one
// fills the band (the first reading also begins the target).
bool RunPng(PngContext& c, PictureTarget& target) {
  png_structp png = c.png;
  png_infop info = c.info;
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, &c, PngRead);
  png_set_user_limits(png,
                      static_cast<png_uint_32>(std::min<std::int64_t>(gState.maxSide, 0x7fffffff)),
                      static_cast<png_uint_32>(std::min<std::int64_t>(gState.maxSide, 0x7fffffff)));
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!ImageSizeAcceptable(width, height)) return false;

  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  // Everything becomes 8-bit blue, green, red; alpha is dropped with the colour kept as stored.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // 16-bit samples are rounded to 8 bits, as libtiff's RGBA interface does for colour TIFFs.
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_set_bgr(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8) return false;
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3) return false;

  const bool first = c.width == 0;
  c.width = width;
  c.height = height;
  c.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (first && !target.Begin(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
    return false;
  if (c.interlaced && c.bandRows == 0) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    c.bandRows =
        static_cast<png_uint_32>(std::clamp<std::size_t>(gState.bandBytes / stride, 1, height));
    c.band.resize(stride * c.bandRows);
    c.row.resize(stride);
  }
  if (c.interlaced) return ReadPngPasses(c);
  // Chunks after the pixel data (text, time, the end mark) are not read: a picture whose rows
  // are all there is kept.
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, target.Row(static_cast<std::int32_t>(y)), nullptr);
    target.RowsDone(static_cast<std::int32_t>(y + 1));
  }
  return true;
}

} // namespace

// An interlaced picture delivers its rows in seven passes over the whole picture; it is read
// once for every band of rows that fits gState.bandBytes (once for most pictures).
bool DecodePng(ImageSource& input, PictureTarget& target) {
  PngContext c;
  c.input = &input;
  for (;;) {
    input.Seek(0);
    if (!c.Open() || !RunPng(c, target)) return false;
    if (!c.interlaced) return true;
    const png_uint_32 end = std::min(c.height, c.bandStart + c.bandRows);
    const std::size_t stride = static_cast<std::size_t>(c.width) * 3;
    for (png_uint_32 y = c.bandStart; y < end; ++y) {
      std::memcpy(target.Row(static_cast<std::int32_t>(y)),
                  c.band.data() + static_cast<std::size_t>(y - c.bandStart) * stride, stride);
      target.RowsDone(static_cast<std::int32_t>(y + 1));
    }
    if (end >= c.height) return true;
    c.bandStart = end;
  }
}

namespace {

// ---------------------------------------------------------------------------------------------
// GIF

int GifRead(GifFileType* gif, GifByteType* out, int length) {
  if (length <= 0) return 0;
  return static_cast<int>(
      static_cast<ImageSource*>(gif->UserData)->Read(out, static_cast<std::size_t>(length)));
}

struct GifCloser {
  GifFileType* gif = nullptr;
  ~GifCloser() { Close(); }
  void Close() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
    gif = nullptr;
  }
};

// Reads the records up to the first picture; a graphic control extension before it gives the
// transparent index. False when the data ends or is damaged first.
bool GifFindFirstImage(GifFileType* gif, int& transparent) {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
    if (type != EXTENSION_RECORD_TYPE) return false; // end of file without a picture
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
      GraphicsControlBlock gcb{};
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        transparent = gcb.TransparentColor;
      }
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
  }
}

// Opens the file (again) at its first frame; null when there is none.
GifFileType* OpenFirstFrame(ImageSource& input, GifCloser& closer) {
  closer.Close();
  input.Seek(0);
  int error = 0;
  closer.gif = DGifOpen(&input, GifRead, &error);
  if (closer.gif == nullptr) return nullptr;
  int transparent = NO_TRANSPARENT_COLOR;
  if (!GifFindFirstImage(closer.gif, transparent)) return nullptr;
  (void)transparent; // the entry's colour is used as stored
  return closer.gif;
}

// The frame's lines, read one by one: plainly in order, or for an interlaced frame a band of
// them at a time (its four passes hold every eighth, fourth and second line), reading the file
// again for each band.
class GifLines {
public:
  GifLines(ImageSource& input, GifCloser& closer, GifFileType* gif)
      : input_(input), closer_(closer), gif_(gif), width_(gif->Image.Width),
        height_(gif->Image.Height), interlaced_(gif->Image.Interlace) {
    line_.resize(static_cast<std::size_t>(width_));
    if (interlaced_) {
      bandRows_ = static_cast<int>(
          std::clamp<std::size_t>(gState.bandBytes / static_cast<std::size_t>(width_), 1,
                                  static_cast<std::size_t>(height_)));
      band_.resize(static_cast<std::size_t>(bandRows_) * static_cast<std::size_t>(width_));
    }
  }

  // Line row of the frame (rows asked for in order); null when the data is damaged or ends.
  const GifPixelType* Line(int row) {
    if (!interlaced_) {
      if (DGifGetLine(gif_, line_.data(), width_) == GIF_ERROR) return nullptr;
      return line_.data();
    }
    if (row >= bandStart_ + bandRows_ || !loaded_) {
      if (loaded_ && (gif_ = OpenFirstFrame(input_, closer_)) == nullptr) return nullptr;
      bandStart_ = loaded_ ? row : 0;
      loaded_ = true;
      if (!LoadBand()) return nullptr;
    }
    return band_.data() + static_cast<std::size_t>(row - bandStart_) * width_;
  }

private:
  bool LoadBand() {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    const int end = std::min(height_, bandStart_ + bandRows_);
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < height_; row += kStep[pass]) {
        if (pass == 3 && row >= end) return true; // the last pass is past the band
        if (DGifGetLine(gif_, line_.data(), width_) == GIF_ERROR) return false;
        if (row < bandStart_ || row >= end) continue;
        std::copy(line_.begin(), line_.end(),
                  band_.begin() + static_cast<std::ptrdiff_t>(row - bandStart_) * width_);
      }
    }
    return true;
  }

  ImageSource& input_;
  GifCloser& closer_;
  GifFileType* gif_;
  int width_;
  int height_;
  bool interlaced_;
  std::vector<GifPixelType> line_;
  std::vector<GifPixelType> band_;
  int bandStart_ = 0;
  int bandRows_ = 0;
  bool loaded_ = false;
};

} // namespace

// The first frame only. The picture is the logical screen, widened if the frame reaches past
// it. A transparent index keeps the colour its palette entry stores (as alpha channels of the
// other formats keep their colour values); screen parts the frame does not cover get the
// global palette's background colour (black without a global palette).
bool DecodeGif(ImageSource& input, PictureTarget& target) {
  GifCloser closer;
  GifFileType* gif = OpenFirstFrame(input, closer);
  if (gif == nullptr) return false;
  const GifImageDesc desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return false;
  const std::int64_t width =
      std::max<std::int64_t>(gif->SWidth, std::int64_t{desc.Left} + desc.Width);
  const std::int64_t height =
      std::max<std::int64_t>(gif->SHeight, std::int64_t{desc.Top} + desc.Height);
  if (!ImageSizeAcceptable(width, height)) return false;
  // The palettes are copied: a band reading opens the file again.
  const ColorMapObject* frameMap = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (frameMap == nullptr || frameMap->Colors == nullptr) return false;
  const std::vector<GifColorType> colors(frameMap->Colors, frameMap->Colors + frameMap->ColorCount);
  GifColorType background{0, 0, 0};
  const ColorMapObject* global = gif->SColorMap;
  if (global != nullptr && global->Colors != nullptr && gif->SBackGroundColor >= 0 &&
      gif->SBackGroundColor < global->ColorCount)
    background = global->Colors[gif->SBackGroundColor];

  if (!target.Begin(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
    return false;
  GifLines lines(input, closer, gif);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* out = target.Row(y);
    for (std::int64_t x = 0; x < width; ++x, out += 3) {
      out[0] = background.Blue;
      out[1] = background.Green;
      out[2] = background.Red;
    }
    const int row = y - desc.Top;
    if (row >= 0 && row < desc.Height) {
      const GifPixelType* line = lines.Line(row);
      if (line == nullptr) return false;
      out = target.Row(y) + static_cast<std::size_t>(desc.Left) * 3;
      for (int x = 0; x < desc.Width; ++x, out += 3) {
        const int index = line[x];
        if (index >= static_cast<int>(colors.size())) {
          out[0] = out[1] = out[2] = 0;
          continue;
        }
        out[0] = colors[static_cast<std::size_t>(index)].Blue;
        out[1] = colors[static_cast<std::size_t>(index)].Green;
        out[2] = colors[static_cast<std::size_t>(index)].Red;
      }
    }
    target.RowsDone(y + 1);
  }
  return true;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Files

class FileHandle {
public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Reads up to length bytes; fewer when the file ends first. -1 on a read error.
std::int64_t ReadFully(int fd, std::uint8_t* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, out + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// Decodes a regular file. Anything else (a folder, a FIFO, a device) is refused without
// reading: the path is checked before opening, the opened file again, and the open never waits
// (a FIFO without a writer would block). The leading bytes are checked first, so a large file
// that is no image is not read. A small file is read whole; a large one is read while it is
// decoded.
bool DecodeImageFile(const std::string& path, PictureTarget& target) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return false;
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || st.st_size > kMaxFileBytes) return false;

  std::uint8_t head[16];
  const std::int64_t headLength = ReadFully(file.get(), head, sizeof head);
  if (headLength <= 0) return false;
  if (SniffImageFormat(head, static_cast<std::size_t>(headLength)) == ImageFormat::Unknown) {
    return false;
  }
  if (st.st_size > gState.wholeFileBytes) {
    ImageSource source(file.get(), static_cast<std::uint64_t>(st.st_size));
    return DecodeImage(source, target);
  }
  std::vector<std::uint8_t> bytes(head, head + headLength);
  if (headLength == static_cast<std::int64_t>(sizeof head)) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    const std::int64_t rest =
        ReadFully(file.get(), bytes.data() + headLength, bytes.size() - headLength);
    if (rest < 0) return false;
    // A file that shrank meanwhile is decoded as far as it goes (and then usually refused).
    bytes.resize(static_cast<std::size_t>(headLength + rest));
  }
  ImageSource source(bytes.data(), bytes.size());
  return DecodeImage(source, target);
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

GdiPlusState& GdiPlus() {
  return gState;
}

void ResetGdiPlus() {
  ShutdownGdiPlus();
  gState = GdiPlusState{};
}

std::string DecoderVersions() {
  std::string tiff = TIFFGetVersion();
  tiff = tiff.substr(0, tiff.find('\n'));
  return "jpeg " + std::to_string(LIBJPEG_TURBO_VERSION_NUMBER) + "; png " +
         png_get_libpng_ver(nullptr) + "; gif " + std::to_string(GIFLIB_MAJOR) + "." +
         std::to_string(GIFLIB_MINOR) + "." + std::to_string(GIFLIB_RELEASE) + "; tiff " + tiff;
}

bool LoadGdiPlus() {
  if (gState.loadTried && gState.available) return true;
  gState.loadTried = true;
  // The decoders are linked in; the run-time libpng must match the one compiled against
  // (same major and minor version), as png_create_read_struct would refuse it otherwise.
  const png_uint_32 version = png_access_version_number();
  gState.available = version / 100 == PNG_LIBPNG_VER / 100;
  return gState.available;
}

bool StartGdiPlus() {
  if (gState.started) return true;
  if (!LoadGdiPlus()) return false;
  // Per-handle handlers catch libtiff's messages; the process-wide ones are silenced as well
  // for the few messages libtiff emits before a handle exists.
  gSavedTiffError = TIFFSetErrorHandler(nullptr);
  gSavedTiffWarning = TIFFSetWarningHandler(nullptr);
  gState.started = true;
  return true;
}

void ShutdownGdiPlus() {
  if (gState.started) {
    TIFFSetErrorHandler(gSavedTiffError);
    TIFFSetWarningHandler(gSavedTiffWarning);
    gSavedTiffError = nullptr;
    gSavedTiffWarning = nullptr;
    gState.started = false;
  }
  gState.loadTried = false;
  gState.available = false;
}

Bitmap24Ptr AllocatePicture(std::int32_t width, std::int32_t height) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(bytes);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (bytes >= 2 * kHugePage) {
    const auto start = reinterpret_cast<std::uintptr_t>(pixels.data());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    // Only advice: where huge pages are off or refused, ordinary pages serve.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
  pixels.resize(bytes);
  return std::make_unique<Bitmap24>(width, height, std::move(pixels));
}

bool ImageSizeAcceptable(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width > gState.maxSide || height > gState.maxSide) return false;
  return width * height <= gState.maxPixels; // both at most 2^31, no overflow
}

ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return ImageFormat::Unknown;
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return size >= magic.size() && std::equal(magic.begin(), magic.end(), data);
  };
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({'G', 'I', 'F', '8'})) return ImageFormat::Gif;
  // Classic and big TIFF, both byte orders.
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
      starts({'M', 'M', 0, 43}))
    return ImageFormat::Tiff;
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

bool DecodeImage(ImageSource& source, PictureTarget& target) {
  if (!StartGdiPlus()) return false;
  const std::size_t headLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(16, source.Size()));
  const std::uint8_t* head = source.View(0, headLength);
  try {
    switch (SniffImageFormat(head, head == nullptr ? 0 : headLength)) {
    case ImageFormat::Jpeg:
      return DecodeJpeg(source, target);
    case ImageFormat::Png:
      return DecodePng(source, target);
    case ImageFormat::Gif:
      return DecodeGif(source, target);
    case ImageFormat::Tiff:
      return DecodeTiff(source, target);
    case ImageFormat::Bmp:
      return DecodeBmp(source, target);
    case ImageFormat::Unknown:
      break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return false;
}

Bitmap24Ptr DecodeImageBuffer(const std::uint8_t* data, std::size_t size) {
  ImageSource source(data, size);
  WholePicture picture;
  if (!DecodeImage(source, picture)) return nullptr;
  return picture.Take();
}

bool LoadImage(const std::string& path, PictureTarget& target) {
  if (!StartGdiPlus()) return false;
  try {
    return DecodeImageFile(path, target);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

Bitmap24Ptr LoadImageAsBitmap(const std::string& path) {
  WholePicture picture;
  if (!LoadImage(path, picture)) return nullptr;
  return picture.Take();
}

Bitmap24Ptr LoadImageFitted(const std::string& path, std::int32_t maxWidth, std::int32_t maxHeight,
                            std::int32_t& sourceWidth, std::int32_t& sourceHeight) {
  FittedPicture picture(maxWidth, maxHeight);
  if (!LoadImage(path, picture)) return nullptr;
  sourceWidth = picture.SourceWidth();
  sourceHeight = picture.SourceHeight();
  return picture.Finish();
}

bool IsImageExtension(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty() || ext.size() > 4) return false;
  std::string key(ext);
  std::transform(key.begin(), key.end(), key.begin(), AsciiUpper);
  static constexpr std::string_view kExtensions[] = {"BMP",  "GIF", "JPG", "JPE",
                                                     "JPEG", "PNG", "TIF", "TIFF"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), key) != std::end(kExtensions);
}

bool IsImageFile(std::string_view path) {
  return IsImageExtension(ExtensionPart(path));
}

} // namespace vellamor
