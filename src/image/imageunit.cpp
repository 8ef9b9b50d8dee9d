// Fit-to-box shrinking. Every step works in place on the bitmap's rows: a destination pixel
// or row is only ever written at an index no larger than the source indices it is made from,
// and every source is read before its own slot is written, so no second buffer is needed.
#include "image/imageunit.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vellamor {

namespace {

constexpr int kBpp = 3;

// Truncation toward zero of a double that is known to be non-negative and small.
std::int32_t TruncToInt(double value) {
  return static_cast<std::int32_t>(std::trunc(value));
}

// One row of the halved bitmap from source rows a and b, with a scratch row of at least
// 3 x width bytes. Each output byte is (s + 1) >> 2 of the sum s of its four source bytes,
// which is s div 4 rounded up exactly when s mod 4 = 3.
// First the rounded sums are made for every byte position j of the source row, pairing j with
// the byte of the next pixel, j + 3: a plain loop the compiler vectorises. Output pixel x is
// then the three sums at 6x; a four-byte copy moves them, its fourth byte being overwritten
// by the next pixel.
void HalveRow(const std::uint8_t* rowA, const std::uint8_t* rowB, std::uint8_t* out,
              std::int32_t halfWidth, bool oddWidth, std::uint8_t* __restrict scratch) {
  // Output pixels from source columns 2x and 2x + 1; an odd width's last one is made apart.
  const std::int32_t full = oddWidth ? halfWidth - 1 : halfWidth;
  std::uint8_t last[kBpp] = {};
  if (oddWidth) {
    // Its column 2x counts twice: source columns 2x + 1 and beyond are not read.
    const std::uint8_t* a = rowA + 6 * full;
    const std::uint8_t* b = rowB + 6 * full;
    for (int k = 0; k < kBpp; ++k) {
      last[k] = static_cast<std::uint8_t>((2u * a[k] + 2u * b[k] + 1) >> 2);
    }
  }
  const std::ptrdiff_t n = 6 * static_cast<std::ptrdiff_t>(full) - 3;
  for (std::ptrdiff_t j = 0; j < n; ++j) {
    const unsigned sum = rowA[j] + rowA[j + 3] + rowB[j] + rowB[j + 3];
    scratch[j] = static_cast<std::uint8_t>((sum + 1) >> 2);
  }
  // out may be rowA itself: every source byte is in scratch by now.
  for (std::int32_t x = 0; x + 1 < full; ++x)
    std::memcpy(out + 3 * x, scratch + 6 * x, 4);
  std::memcpy(out + 3 * (full - 1), scratch + 6 * (full - 1), 3);
  if (oddWidth) std::memcpy(out + 3 * full, last, 3);
}

// Twice a box side, held within the 32-bit range.
std::int32_t Doubled(std::int32_t side) {
  const std::int64_t twice = 2 * static_cast<std::int64_t>(side);
  return twice > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(twice);
}

} // namespace

double FitRatio(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                std::int32_t maxHeight) {
  double r = 1.0;
  if (maxWidth < width) r = static_cast<double>(maxWidth) / static_cast<double>(width);
  if (!(static_cast<double>(maxHeight) > static_cast<double>(height) * r)) {
    r = static_cast<double>(maxHeight) / static_cast<double>(height);
  }
  return r;
}

void ResampleRow(const std::uint8_t* source, std::uint8_t* destination, std::int32_t sourceLength,
                 std::int32_t newLength) {
  if (newLength > sourceLength) return;
  const double step = static_cast<double>(sourceLength) / static_cast<double>(newLength);
  double position = 0.0;
  std::int32_t previous = 0;
  for (std::int32_t c = 0; c < newLength; ++c) {
    std::int32_t d = TruncToInt(position);
    if (d >= sourceLength) d = sourceLength - 1;
    const std::uint8_t* p = source + static_cast<std::ptrdiff_t>(d) * kBpp;
    std::uint8_t* o = destination + static_cast<std::ptrdiff_t>(c) * kBpp;
    if (d > previous + 1) {
      // At least one source pixel was skipped: blend the pixel with its left neighbour.
      const std::uint8_t* q = p - kBpp;
      const std::uint8_t b0 = static_cast<std::uint8_t>((q[0] + p[0]) >> 1);
      const std::uint8_t b1 = static_cast<std::uint8_t>((q[1] + p[1]) >> 1);
      const std::uint8_t b2 = static_cast<std::uint8_t>((q[2] + p[2]) >> 1);
      o[0] = b0;
      o[1] = b1;
      o[2] = b2;
    } else if (o != p) {
      const std::uint8_t b0 = p[0], b1 = p[1], b2 = p[2];
      o[0] = b0;
      o[1] = b1;
      o[2] = b2;
    }
    previous = d;
    position = position + step;
  }
}

void AverageRows(const std::uint8_t* rowA, const std::uint8_t* rowB, std::uint8_t* destination,
                 std::int32_t n) {
  // Destination may be either source row or lie before both: element i is read before it is
  // written, and is written only from elements with the same index.
  const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(n) * kBpp;
  for (std::ptrdiff_t i = 0; i < bytes; ++i) {
    destination[i] = static_cast<std::uint8_t>((rowA[i] + rowB[i]) >> 1);
  }
}

void ResampleToFit(Bitmap24& bitmap, std::int32_t maxWidth, std::int32_t maxHeight) {
  const std::int32_t width = bitmap.Width();
  const std::int32_t height = bitmap.Height();
  if (width <= 0 || height <= 0) return;
  const double r = FitRatio(width, height, maxWidth, maxHeight);
  if (r >= 1.0) return;
  std::int32_t newWidth = TruncToInt(r * width);
  if (newWidth + 1 == maxWidth) newWidth = maxWidth;
  std::int32_t newHeight = TruncToInt(r * height);
  if (newHeight + 1 == maxHeight) newHeight = maxHeight;
  // A very narrow or flat picture would lose its last column or row: keep at least one.
  if (newWidth < 1) newWidth = 1;
  if (newHeight < 1) newHeight = 1;

  if (newWidth < width) {
    for (std::int32_t y = 0; y < height; ++y) {
      ResampleRow(bitmap.Row(y), bitmap.Row(y), width, newWidth);
    }
    bitmap.SetWidth(newWidth);
  }
  if (newHeight >= height) return;

  const std::size_t rowBytes = static_cast<std::size_t>(newWidth) * kBpp;
  const double step = static_cast<double>(height) / static_cast<double>(newHeight);
  double position = 0.0;
  std::int32_t previous = 0;
  for (std::int32_t i = 0; i < newHeight; ++i) {
    std::int32_t l = TruncToInt(position);
    if (l > height - 1) l = height - 1;
    if (l > previous + 1) {
      AverageRows(bitmap.Row(l - 1), bitmap.Row(l), bitmap.Row(i), newWidth);
    } else if (l != i) {
      std::memmove(bitmap.Row(i), bitmap.Row(l), rowBytes);
    }
    previous = l;
    position = position + step;
  }
  bitmap.SetHeight(newHeight);
}

bool CanHalveBitmap(const Bitmap24& bitmap) {
  return bitmap.Width() / 2 >= 2 && bitmap.Height() / 2 >= 2;
}

HalvingCascade::HalvingCascade(std::int32_t width, std::int32_t height, int levels)
    : outWidth_(width), outHeight_(height) {
  for (int i = 0; i < levels && outWidth_ / 2 >= 2 && outHeight_ / 2 >= 2; ++i) {
    Level level;
    level.inWidth = outWidth_;
    if (i > 0) {
      for (auto& row : level.rows)
        row.resize(static_cast<std::size_t>(outWidth_) * kBpp);
    }
    levels_.push_back(std::move(level));
    outWidth_ /= 2;
    outHeight_ /= 2;
  }
  if (!levels_.empty()) scratch_.resize(static_cast<std::size_t>(width) * kBpp);
}

void HalvingCascade::PushRow(const std::uint8_t* row, Bitmap24& target) {
  if (levels_.empty() || nextOut_ >= outHeight_) return;
  Push(0, row, target);
}

// A row arrives at a level: the first of a pair waits, the second makes one row of the next
// level (or a finished row).
void HalvingCascade::Push(std::size_t index, const std::uint8_t* row, Bitmap24& target) {
  Level& level = levels_[index];
  if (level.pending == nullptr) {
    level.pending = row;
    return;
  }
  const std::uint8_t* first = level.pending;
  level.pending = nullptr;
  const bool last = index + 1 == levels_.size();
  std::uint8_t* out = nullptr;
  if (last) {
    out = target.Row(nextOut_++);
  } else {
    // The next level's pair alternates between its two buffers.
    Level& next = levels_[index + 1];
    out = next.rows[next.pending == nullptr ? 0 : 1].data();
  }
  HalveRow(first, row, out, level.inWidth / 2, level.inWidth % 2 != 0, scratch_.data());
  if (!last) Push(index + 1, out, target);
}

void HalveBitmapTimes(Bitmap24& bitmap, int times) {
  HalvingCascade cascade(bitmap.Width(), bitmap.Height(), times);
  if (cascade.Levels() == 0) return;
  // Output row i lands in row i of the bitmap itself, behind every source row it is made of.
  const std::int32_t used = cascade.OutHeight() << cascade.Levels();
  for (std::int32_t y = 0; y < used; ++y)
    cascade.PushRow(bitmap.Row(y), bitmap);
  bitmap.SetHeight(cascade.OutHeight());
  bitmap.SetWidth(cascade.OutWidth());
}

void HalveBitmap(Bitmap24& bitmap) {
  HalveBitmapTimes(bitmap, 1);
}

int LeadingHalvings(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                    std::int32_t maxHeight) {
  int count = 0;
  while (width > maxWidth || height > maxHeight) {
    const double r = FitRatio(width, height, maxWidth, maxHeight);
    if (!(r <= 0.25 || r == 0.5) || width / 2 < 2 || height / 2 < 2) break;
    width /= 2;
    height /= 2;
    ++count;
  }
  return count;
}

bool FitBitmap(Bitmap24& bitmap, std::int32_t maxWidth, std::int32_t maxHeight) {
  // A box below one pixel cannot hold a picture; the smallest picture is 1 x 1.
  if (maxWidth < 1) maxWidth = 1;
  if (maxHeight < 1) maxHeight = 1;
  if (bitmap.Width() <= maxWidth && bitmap.Height() <= maxHeight) return false;
  for (;;) {
    if (bitmap.Width() <= maxWidth && bitmap.Height() <= maxHeight) return true;
    const double r = FitRatio(bitmap.Width(), bitmap.Height(), maxWidth, maxHeight);
    if (r <= 0.25 || r == 0.5) {
      if (CanHalveBitmap(bitmap)) {
        // All halvings that follow from the size are made in one pass.
        HalveBitmapTimes(bitmap,
                         LeadingHalvings(bitmap.Width(), bitmap.Height(), maxWidth, maxHeight));
        continue;
      }
      // Too narrow or too flat to halve any further: point-sample straight into the box.
      ResampleToFit(bitmap, maxWidth, maxHeight);
      return true;
    }
    if (r > 0.5) {
      ResampleToFit(bitmap, maxWidth, maxHeight);
      return true;
    }
    ResampleToFit(bitmap, Doubled(maxWidth), Doubled(maxHeight));
    if (CanHalveBitmap(bitmap)) {
      HalveBitmap(bitmap);
      return true;
    }
    // The doubled fit left a side of 2 or 3 pixels, which cannot be halved: fit directly.
    ResampleToFit(bitmap, maxWidth, maxHeight);
    return true;
  }
}

} // namespace vellamor
