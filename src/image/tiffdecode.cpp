// TIFF through libtiff's RGBA interface (first page), a band of rows at a time, so the 32-bit
// raster never holds more than a band.
#include "image/decoders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "image/decode.h"

namespace vellamor {

namespace {

constexpr std::int64_t kMaxTiffBuffer = std::int64_t{48} << 20;

struct TiffSource {
  ImageSource* input = nullptr;
  std::uint64_t pos = 0;
  bool error = false; // libtiff reported an error
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t length) {
  auto* s = static_cast<TiffSource*>(handle);
  const std::uint64_t size = s->input->Size();
  if (length <= 0 || s->pos >= size) return 0;
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(length), size - s->pos);
  if (!s->input->ReadAt(s->pos, out, static_cast<std::size_t>(n))) return -1;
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
  if (whence == SEEK_END) base = s->input->Size();
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->pos = base + offset;
  return s->pos;
}
int TiffClose(thandle_t) {
  return 0;
}
toff_t TiffSize(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->input->Size();
}
// Bytes held in memory are handed to libtiff as a mapped file: it reads strips and tiles in
// place and, as with a file mapped read-only, never writes to it. (Its unmapped path also
// refuses valid uncompressed tiles.) A large file read piece by piece is not mapped.
int TiffMap(thandle_t handle, void** base, toff_t* size) {
  const ImageSource& input = *static_cast<TiffSource*>(handle)->input;
  if (input.Memory() == nullptr) return 0;
  *base = const_cast<std::uint8_t*>(input.Memory());
  *size = input.Size();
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

} // namespace

// The picture is asked for top-left first; for a file stored bottom-up libtiff flips each band,
// so band row j is file row offset + n - 1 - j, and the bands are read from the file's end to
// hand the rows over from the top.
bool DecodeTiff(ImageSource& input, PictureTarget& target) {
  TiffSource source{&input, 0, false};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, nullptr);
  // libtiff decodes a strip or tile whole into one zeroed buffer; one larger than this (a
  // compressed picture stored as a single strip, or a few bytes that claim to be one) is refused
  // rather than held in memory. Uncompressed single strips are read in pieces by libtiff itself.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxTiffBuffer));
  TiffCloser closer;
  closer.tif = TIFFClientOpenExt("image", "r", &source, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                 TiffSize, TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  TIFF* tif = closer.tif;
  if (tif == nullptr) return false;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1)
    return false;
  if (!ImageSizeAcceptable(width, height)) return false;
  char message[1024] = {};
  if (TIFFRGBAImageOK(tif, message) != 1) return false;
  KeepStoredColours(tif);

  TIFFRGBAImage image{};
  if (TIFFRGBAImageBegin(&image, tif, 1, message) != 1) return false;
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
  // Whole strips or tile rows while they fit the band's bytes; a taller one is read a part at
  // a time (libtiff decodes it from its start each time, up to the rows asked for).
  const std::uint64_t rowsFit =
      std::max<std::uint64_t>(1, GdiPlus().bandBytes / (std::uint64_t{width} * 4));
  const std::uint64_t rows = rowsFit >= unit ? rowsFit / unit * unit : rowsFit;
  const auto band = static_cast<std::uint32_t>(std::min<std::uint64_t>(height, rows));
  const std::uint32_t bands = (height + band - 1) / band;

  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
  if (!target.Begin(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
    return false;
  source.error = false; // complaints while opening that libtiff overcame do not count
  for (std::uint32_t k = 0; k < bands; ++k) {
    const std::uint32_t offset = (flipped ? bands - 1 - k : k) * band;
    const std::uint32_t n = std::min(band, height - offset);
    image.row_offset = static_cast<int>(offset);
    image.col_offset = 0;
    if (TIFFRGBAImageGet(&image, raster.data(), width, n) != 1 || source.error) return false;
    // The band's rows from the top of the picture: first at picture row top.
    const std::uint32_t top = flipped ? height - offset - n : offset;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t* in = raster.data() + static_cast<std::size_t>(j) * width;
      const auto y = static_cast<std::int32_t>(top + j);
      std::uint8_t* out = target.Row(y);
      for (std::uint32_t x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
        out[1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
        out[2] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
      }
      target.RowsDone(y + 1);
    }
  }
  return true;
}

} // namespace vellamor
