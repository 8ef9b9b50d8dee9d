// Image loading. A file is read whole into memory (regular files only), its leading bytes pick
// the decoder, and the decoder writes straight into the rows of a Bitmap24: libjpeg-turbo for
// JPEG, libpng for PNG, giflib for GIF (first frame), libtiff for TIFF (first page) and our own
// reader for BMP. Every library's error and warning output is silenced; any failure, a
// truncated file or a picture beyond the size bounds gives null.
//
// libjpeg and libpng report errors by longjmp. Each of them is driven from a small function
// that calls setjmp and owns no C++ objects; the state it fills lives in a context object of
// the caller, which also releases the library's structures. So no destructor is ever skipped.
#include "image/decode.h"

#include "image/bmpreader.h"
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
#include <jerror.h>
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
// JPEG

// A progressive file may hold any number of scans, each of which walks the whole picture; real
// files have about ten. More than this is a denial of service, not a picture.
constexpr int kMaxJpegScans = 500;

struct JpegContext {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  bool created = false;
  bool damaged = false; // data was missing where pixels needed it, or is corrupt
  bool endless = false; // the data ended without the end-of-image mark
  Bitmap24Ptr bitmap;
  std::vector<std::uint8_t> cmykRow;

  ~JpegContext() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

JpegContext* JpegOwner(j_common_ptr cinfo) {
  return static_cast<JpegContext*>(cinfo->client_data);
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(JpegOwner(cinfo)->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return; // trace messages
  switch (cinfo->err->msg_code) {
  case JWRN_JPEG_EOF:
    JpegOwner(cinfo)->endless = true;
    break;
  case JWRN_HIT_MARKER:
  case JWRN_HUFF_BAD_CODE:
  case JWRN_MUST_RESYNC:
    JpegOwner(cinfo)->damaged = true;
    break;
  default:
    break; // harmless oddities such as extraneous bytes between markers
  }
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) JpegErrorExit(cinfo);
}

// Adobe writes CMYK and YCCK JPEGs with inverted values (255 = no ink); others store ink.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* out, std::int32_t width, bool inverted) {
  for (std::int32_t x = 0; x < width; ++x, cmyk += 4, out += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
  }
}

bool RunJpeg(JpegContext& c, const std::uint8_t* data, std::size_t size) {
  jpeg_decompress_struct& cinfo = c.cinfo;
  cinfo.err = jpeg_std_error(&c.err);
  c.err.error_exit = JpegErrorExit;
  c.err.emit_message = JpegEmitMessage;
  c.err.output_message = JpegOutputMessage;
  cinfo.client_data = &c;
  if (setjmp(c.jump)) return false;

  jpeg_create_decompress(&cinfo);
  c.created = true;
  c.progress.progress_monitor = JpegProgress;
  cinfo.progress = &c.progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!ImageSizeAcceptable(cinfo.image_width, cinfo.image_height)) return false;

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != (cmyk ? 4 : 3)) return false;
  // A file of several scans is read whole here; if it ends early, later scans are missing.
  if (c.damaged || (c.endless && jpeg_has_multiple_scans(&cinfo))) return false;

  const auto width = static_cast<std::int32_t>(cinfo.output_width);
  const auto height = static_cast<std::int32_t>(cinfo.output_height);
  c.bitmap = AllocatePicture(width, height);
  if (cmyk) c.cmykRow.resize(static_cast<std::size_t>(width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    const auto y = static_cast<std::int32_t>(cinfo.output_scanline);
    if (cmyk) {
      JSAMPROW row = c.cmykRow.data();
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
      CmykRowToBgr(c.cmykRow.data(), c.bitmap->Row(y), width, cinfo.saw_Adobe_marker);
      continue;
    }
    JSAMPROW rows[8];
    const JDIMENSION count = std::min<JDIMENSION>(8, cinfo.output_height - cinfo.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = c.bitmap->Row(y + static_cast<int>(i));
    if (jpeg_read_scanlines(&cinfo, rows, count) == 0) return false;
  }
  // The rest of the file (trailing markers) is not needed. A single-scan picture whose data ran
  // out while rows still needed it is truncated (libjpeg then warns of a premature end of the
  // data segment); one that lacks only the end mark is complete.
  return !c.damaged;
}

Bitmap24Ptr DecodeJpeg(const std::uint8_t* data, std::size_t size) {
  JpegContext c;
  if (!RunJpeg(c, data, size)) return nullptr;
  return std::move(c.bitmap);
}

// ---------------------------------------------------------------------------------------------
// PNG

struct PngContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  Bitmap24Ptr bitmap;
  std::vector<png_bytep> rows;

  ~PngContext() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

[[noreturn]] void PngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
  if (length > c->size - c->pos) png_error(png, "truncated");
  std::memcpy(out, c->data + c->pos, length);
  c->pos += length;
}

bool RunPng(PngContext& c) {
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
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8) return false;
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3) return false;

  c.bitmap = AllocatePicture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  c.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    c.rows[y] = c.bitmap->Row(static_cast<std::int32_t>(y));
  png_read_image(png, c.rows.data());
  // Chunks after the pixel data (text, time, the end mark) are not read: a picture whose rows
  // are all there is kept.
  return true;
}

Bitmap24Ptr DecodePng(const std::uint8_t* data, std::size_t size) {
  PngContext c;
  c.data = data;
  c.size = size;
  c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngError, PngWarning);
  if (c.png == nullptr) return nullptr;
  c.info = png_create_info_struct(c.png);
  if (c.info == nullptr) return nullptr;
  if (!RunPng(c)) return nullptr;
  return std::move(c.bitmap);
}

// ---------------------------------------------------------------------------------------------
// GIF

struct GifSource {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

int GifRead(GifFileType* gif, GifByteType* out, int length) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(length), s->size - s->pos);
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  GifFileType* gif = nullptr;
  ~GifCloser() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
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

// The first frame only. The picture is the logical screen, widened if the frame reaches past
// it. A transparent index keeps the colour its palette entry stores (as alpha channels of the
// other formats keep their colour values); screen parts the frame does not cover get the
// global palette's background colour (black without a global palette).
Bitmap24Ptr DecodeGif(const std::uint8_t* data, std::size_t size) {
  GifSource source{data, size, 0};
  int error = 0;
  GifCloser closer;
  closer.gif = DGifOpen(&source, GifRead, &error);
  GifFileType* gif = closer.gif;
  if (gif == nullptr) return nullptr;
  int transparent = NO_TRANSPARENT_COLOR;
  if (!GifFindFirstImage(gif, transparent)) return nullptr;
  (void)transparent; // the entry's colour is used as stored

  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return nullptr;
  const std::int64_t width =
      std::max<std::int64_t>(gif->SWidth, std::int64_t{desc.Left} + desc.Width);
  const std::int64_t height =
      std::max<std::int64_t>(gif->SHeight, std::int64_t{desc.Top} + desc.Height);
  if (!ImageSizeAcceptable(width, height)) return nullptr;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr) return nullptr;

  auto bitmap =
      AllocatePicture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  const ColorMapObject* global = gif->SColorMap;
  if (global != nullptr && global->Colors != nullptr && gif->SBackGroundColor >= 0 &&
      gif->SBackGroundColor < global->ColorCount) {
    const GifColorType bg = global->Colors[gif->SBackGroundColor];
    std::uint8_t* p = bitmap->Pixels().data();
    const std::size_t count = bitmap->Pixels().size() / 3;
    for (std::size_t i = 0; i < count; ++i, p += 3) {
      p[0] = bg.Blue;
      p[1] = bg.Green;
      p[2] = bg.Red;
    }
  }

  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  auto emit = [&](int row) {
    std::uint8_t* out = bitmap->Row(desc.Top + row) + static_cast<std::size_t>(desc.Left) * 3;
    for (int x = 0; x < desc.Width; ++x, out += 3) {
      const int index = line[static_cast<std::size_t>(x)];
      if (index >= map->ColorCount) {
        out[0] = out[1] = out[2] = 0;
        continue;
      }
      out[0] = map->Colors[index].Blue;
      out[1] = map->Colors[index].Green;
      out[2] = map->Colors[index].Red;
    }
  };
  if (desc.Interlace) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return nullptr;
        emit(row);
      }
    }
    return bitmap;
  }
  for (int row = 0; row < desc.Height; ++row) {
    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return nullptr;
    emit(row);
  }
  return bitmap;
}

// ---------------------------------------------------------------------------------------------
// TIFF

struct TiffSource {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  bool error = false; // libtiff reported an error
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t length) {
  auto* s = static_cast<TiffSource*>(handle);
  if (length <= 0 || s->pos >= s->size) return 0;
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(length), s->size - s->pos);
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  if (whence == SEEK_END) base = s->size;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->pos = base + offset;
  return s->pos;
}
int TiffClose(thandle_t) {
  return 0;
}
toff_t TiffSize(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->size;
}
// The buffer is handed to libtiff as a mapped file: it reads strips and tiles in place and,
// as with a file mapped read-only, never writes to it. (Its unmapped path also refuses valid
// uncompressed tiles.)
int TiffMap(thandle_t handle, void** base, toff_t* size) {
  auto* s = static_cast<TiffSource*>(handle);
  *base = const_cast<std::uint8_t*>(s->data);
  *size = s->size;
  return 1;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffErrorHandler(TIFF*, void* user, const char*, const char*, va_list) {
  static_cast<TiffSource*>(user)->error = true;
  return 1; // handled: nothing reaches the process-wide handler
}
int TiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  TIFF* tif = nullptr;
  TIFFRGBAImage* image = nullptr;
  ~TiffCloser() {
    if (image != nullptr) TIFFRGBAImageEnd(image);
    if (tif != nullptr) TIFFClose(tif);
  }
};

// libtiff multiplies colours by an unassociated alpha; marking such extra samples as
// unspecified keeps the colour values as stored, like the other formats.
void KeepStoredColours(TIFF* tif) {
  std::uint16_t count = 0;
  std::uint16_t* types = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) != 1 || types == nullptr) return;
  std::vector<std::uint16_t> changed(types, types + count);
  bool any = false;
  for (auto& t : changed) {
    if (t != EXTRASAMPLE_UNASSALPHA) continue;
    t = EXTRASAMPLE_UNSPECIFIED;
    any = true;
  }
  if (any) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, changed.data());
}

// The first page through libtiff's RGBA interface, a band of whole strips or tile rows at a
// time, so the 32-bit raster never holds more than a band. The picture is asked for top-left
// first; for a file stored bottom-up libtiff flips each band, so band row j is file row
// offset + n - 1 - j.
Bitmap24Ptr DecodeTiff(const std::uint8_t* data, std::size_t size) {
  TiffSource source{data, size, 0, false};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, nullptr);
  // No single libtiff buffer beyond the largest 16-bit RGBA picture within the pixel bound
  // (and at least 16 MiB, for the tables of small pictures).
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(std::max<std::int64_t>(gState.maxPixels * 8, 16 << 20)));
  TiffCloser closer;
  closer.tif = TIFFClientOpenExt("image", "r", &source, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                 TiffSize, TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  TIFF* tif = closer.tif;
  if (tif == nullptr) return nullptr;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1)
    return nullptr;
  if (!ImageSizeAcceptable(width, height)) return nullptr;
  char message[1024] = {};
  if (TIFFRGBAImageOK(tif, message) != 1) return nullptr;
  KeepStoredColours(tif);

  TIFFRGBAImage image{};
  if (TIFFRGBAImageBegin(&image, tif, 1, message) != 1) return nullptr;
  closer.image = &image;
  image.req_orientation = ORIENTATION_TOPLEFT;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  const bool flipped = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                       orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;

  std::uint32_t unit = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  unit = std::clamp<std::uint32_t>(unit, 1, height);
  constexpr std::uint64_t kBandBytes = 16u << 20;
  const std::uint64_t unitsPerBand =
      std::max<std::uint64_t>(1, kBandBytes / (std::uint64_t{width} * 4 * unit));
  const auto band =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(height, unitsPerBand * unit));

  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
  auto bitmap =
      AllocatePicture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  source.error = false; // complaints while opening that libtiff overcame do not count
  for (std::uint32_t offset = 0; offset < height; offset += band) {
    const std::uint32_t n = std::min(band, height - offset);
    image.row_offset = static_cast<int>(offset);
    image.col_offset = 0;
    if (TIFFRGBAImageGet(&image, raster.data(), width, n) != 1 || source.error) return nullptr;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t y = flipped ? height - offset - n + j : offset + j;
      const std::uint32_t* in = raster.data() + static_cast<std::size_t>(j) * width;
      std::uint8_t* out = bitmap->Row(static_cast<std::int32_t>(y));
      for (std::uint32_t x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
        out[1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
        out[2] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
      }
    }
  }
  return bitmap;
}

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

// Reads a regular file whole. Anything else (a folder, a FIFO, a device) is refused without
// reading: the path is checked before opening, the opened file again, and the open never waits
// (a FIFO without a writer would block). The leading bytes are checked first, so a large file
// that is no image is not read.
bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& out) {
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
  out.assign(head, head + headLength);
  if (headLength < static_cast<std::int64_t>(sizeof head)) return true;
  out.resize(static_cast<std::size_t>(st.st_size));
  const std::int64_t rest = ReadFully(file.get(), out.data() + headLength, out.size() - headLength);
  if (rest < 0) return false;
  // A file that shrank meanwhile is decoded as far as it goes (and then usually refused).
  out.resize(static_cast<std::size_t>(headLength + rest));
  return true;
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

Bitmap24Ptr DecodeImageBuffer(const std::uint8_t* data, std::size_t size) {
  if (!StartGdiPlus()) return nullptr;
  try {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
      return DecodeJpeg(data, size);
    case ImageFormat::Png:
      return DecodePng(data, size);
    case ImageFormat::Gif:
      return DecodeGif(data, size);
    case ImageFormat::Tiff:
      return DecodeTiff(data, size);
    case ImageFormat::Bmp:
      return ReadBmp(data, size);
    case ImageFormat::Unknown:
      break;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  return nullptr;
}

Bitmap24Ptr LoadImageAsBitmap(const std::string& path) {
  if (!StartGdiPlus()) return nullptr;
  std::vector<std::uint8_t> bytes;
  try {
    if (!ReadImageFile(path, bytes)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return DecodeImageBuffer(bytes.data(), bytes.size());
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
