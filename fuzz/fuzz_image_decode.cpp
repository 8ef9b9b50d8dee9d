// libFuzzer target: any bytes decoded as an image file (the decoder is chosen by the leading
// bytes, as for a file on disk), as a whole picture and fitted into the fingerprint box while it
// is decoded. Must never crash, hang, leak or print.
#include "image/decode.h"
#include "image/imagesource.h"
#include "image/picturetarget.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A lower pixel bound keeps each input's memory small (12 MiB of picture); the code paths
  // are the same as at the full bound.
  vellamor::GdiPlus().maxPixels = std::int64_t{1} << 22;
  // Small bands and a small coefficient budget, so that interlaced pictures are read in many
  // bands and progressive JPEGs keep their coefficients in the temporary file.
  vellamor::GdiPlus().bandBytes = 4096;
  vellamor::GdiPlus().coefficientBytes = 16384;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellamor::ImageSource source(data, size);
  vellamor::FittedPicture fitted(200, 2000);
  if (vellamor::DecodeImage(source, fitted)) fitted.Finish();
  const vellamor::Bitmap24Ptr bitmap = vellamor::DecodeImageBuffer(data, size);
  if (bitmap == nullptr) return 0;
  // Touch the picture so that a wrong size or uninitialised rows would show.
  unsigned sum = 0;
  for (std::int32_t y = 0; y < bitmap->Height(); ++y)
    sum += bitmap->Row(y)[0];
  return static_cast<int>(sum & 0);
}
