// libFuzzer target: any bytes decoded as an image file (the decoder is chosen by the leading
// bytes, as for a file on disk). Must never crash, hang, leak or print.
#include "image/decode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A lower pixel bound keeps each input's memory small (12 MiB of picture); the code paths
  // are the same as at the full bound.
  vellamor::GdiPlus().maxPixels = std::int64_t{1} << 22;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vellamor::Bitmap24Ptr bitmap = vellamor::DecodeImageBuffer(data, size);
  if (bitmap == nullptr) return 0;
  // Touch the picture so that a wrong size or uninitialised rows would show.
  unsigned sum = 0;
  for (std::int32_t y = 0; y < bitmap->Height(); ++y) sum += bitmap->Row(y)[0];
  return static_cast<int>(sum & 0);
}
