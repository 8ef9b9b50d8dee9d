// Image loading: decodes BMP, GIF, JPEG, PNG and TIFF files into 24-bit Bitmap24 pictures
// through the decoder libraries (the program's image service), and the image-extension test.
#pragma once

#include "image/bitmap24.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellamor {

class ImageSource;
class PictureTarget;

// Largest picture any decoder accepts, checked from the header before pixel memory is
// allocated: at most 2^28 pixels (768 MiB as a Bitmap24; larger than any camera picture) and at
// most 65,535 pixels on each side (JPEG's own limit is 65,500; wider strips are not pictures a
// duplicate finder meets, and per-row decoder buffers grow with the width).
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;
inline constexpr std::int64_t kMaxImageSide = 65535;

// The process-wide state of the image service. The decoders are linked into the program, so
// they are always available once checked; the fields keep the load / start / shutdown steps.
// The service's entry points keep the names the rest of the program calls them by
// (LoadGdiPlus, StartGdiPlus, ShutdownGdiPlus): they check, start and stop the decoders below.
struct GdiPlusState {
  bool loadTried = false;                   // LoadGdiPlus ran once
  bool available = false;                   // the decoders are usable
  bool started = false;                     // StartGdiPlus installed the silent library handlers
  std::int64_t maxPixels = kMaxImagePixels; // pixel bound (fuzzing lowers it)
  std::int64_t maxSide = kMaxImageSide;
  // Memory bounds of decoding (tests lower them): files up to wholeFileBytes are read whole,
  // larger ones piece by piece; a picture that must be seen out of row order (interlaced) is
  // kept bandBytes at a time; the coefficients of a multi-scan JPEG stay in memory up to
  // coefficientBytes, beyond in a temporary file.
  std::int64_t wholeFileBytes = std::int64_t{32} << 20;
  std::size_t bandBytes = std::size_t{16} << 20;
  std::uint64_t coefficientBytes = std::uint64_t{48} << 20;
};
GdiPlusState& GdiPlus();
// Shuts the service down and restores the defaults (tests).
void ResetGdiPlus();

// True when the decoders are usable.
bool LoadGdiPlus();
// The versions of the decoder libraries, as one text ("jpeg 2001005; png 1.6.39; ..."): a
// picture decoded by other versions may give other pixels.
std::string DecoderVersions();
// True when the image service runs (started on the first decode).
bool StartGdiPlus();
// Ends the image service at process end; a later decode starts it again.
void ShutdownGdiPlus();

// Decodes the file at path into target (its rows from the top); false when it is not a
// readable image (missing, not a regular file, unknown format, damaged, too large). Never
// prints anything. A file above 32 MiB is read while it is decoded, not held whole.
bool LoadImage(const std::string& path, PictureTarget& target);
// Decodes the file at path into a new picture; null when it is not a readable image.
Bitmap24Ptr LoadImageAsBitmap(const std::string& path);
// The picture of the file at path fitted into maxWidth x maxHeight, byte for byte as FitBitmap
// fits the whole picture, made while the rows are decoded: its memory follows the picture's
// width, not its area. The decoded size goes to sourceWidth and sourceHeight. Null when the
// file is not a readable image.
Bitmap24Ptr LoadImageFitted(const std::string& path, std::int32_t maxWidth, std::int32_t maxHeight,
                            std::int32_t& sourceWidth, std::int32_t& sourceHeight);

// The formats recognised by their leading bytes.
enum class ImageFormat { Unknown, Bmp, Gif, Jpeg, Png, Tiff };
ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size);
// Decodes the image file of source into target; the decoder is chosen by the leading bytes.
bool DecodeImage(ImageSource& source, PictureTarget& target);
// Decodes an image file held in memory into a new picture.
Bitmap24Ptr DecodeImageBuffer(const std::uint8_t* data, std::size_t size);

// A new zero-filled picture for a decoder. Large pictures ask for transparent huge pages, which
// saves most of the page faults of a first touch (a quarter of a JPEG photo's decoding time).
Bitmap24Ptr AllocatePicture(std::int32_t width, std::int32_t height);

// True when width x height lies within the pixel bounds of GdiPlus().
bool ImageSizeAcceptable(std::int64_t width, std::int64_t height);

// ext with or without a leading "."; true for BMP, GIF, JPG, JPE, JPEG, PNG, TIF, TIFF in any
// letter case.
bool IsImageExtension(std::string_view ext);
// IsImageExtension of the path's extension (from the last "." of the file name).
bool IsImageFile(std::string_view path);

} // namespace vellamor
