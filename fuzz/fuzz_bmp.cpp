// libFuzzer target: any bytes given to the BMP reader directly.
#include "image/bmpreader.h"
#include "image/decode.h"

#include <cstddef>
#include <cstdint>

// Caps a picture at 2^22 pixels, at most 12 MiB at three bytes per pixel, so each input stays
// small.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vellamor::GdiPlus().maxPixels = std::int64_t{1} << 22;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vellamor::Bitmap24Ptr bitmap = vellamor::ReadBmp(data, size);
  if (bitmap == nullptr) return 0;
  unsigned sum = 0;
  for (std::int32_t y = 0; y < bitmap->Height(); ++y) {
    // Reads the last byte of each row, so a row shorter than Width * 3 bytes shows up under a
    // memory sanitizer.
    sum += bitmap->Row(y)[static_cast<std::size_t>(bitmap->Width()) * 3 - 1];
  }
  // sum & 0 is always 0, the value libFuzzer expects, while the reads still count as used.
  return static_cast<int>(sum & 0);
}
