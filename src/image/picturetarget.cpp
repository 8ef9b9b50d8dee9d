#include "image/picturetarget.h"

#include <algorithm>

#include "image/decode.h"

namespace vellamor {

bool WholePicture::Begin(std::int32_t width, std::int32_t height) {
  bitmap_ = AllocatePicture(width, height);
  return true;
}

bool FittedPicture::Begin(std::int32_t width, std::int32_t height) {
  sourceWidth_ = width;
  sourceHeight_ = height;
  // FitBitmap's own box: at least one pixel.
  const std::int32_t maxWidth = std::max(maxWidth_, 1);
  const std::int32_t maxHeight = std::max(maxHeight_, 1);
  const int levels = LeadingHalvings(width, height, maxWidth, maxHeight);
  if (levels == 0) {
    // Not four times too large, or too narrow to halve: small enough to hold whole.
    bitmap_ = AllocatePicture(width, height);
    return true;
  }
  cascade_.emplace(width, height, levels);
  bitmap_ = AllocatePicture(cascade_->OutWidth(), cascade_->OutHeight());
  ring_.resize(static_cast<std::size_t>(kRowBatch + 1) * static_cast<std::size_t>(width) * 3);
  return true;
}

std::uint8_t* FittedPicture::Row(std::int32_t y) {
  if (!cascade_) return bitmap_->Row(y);
  const std::size_t stride = static_cast<std::size_t>(sourceWidth_) * 3;
  return ring_.data() + static_cast<std::size_t>(y % (kRowBatch + 1)) * stride;
}

void FittedPicture::RowsDone(std::int32_t end) {
  if (cascade_) {
    // The cascade may keep the last row of a batch until the next one: the ring has room for a
    // whole batch besides it.
    for (std::int32_t y = done_; y < end; ++y)
      cascade_->PushRow(Row(y), *bitmap_);
  }
  done_ = std::max(done_, end);
}

Bitmap24Ptr FittedPicture::Finish() {
  if (bitmap_) FitBitmap(*bitmap_, maxWidth_, maxHeight_);
  ring_ = {};
  cascade_.reset();
  return std::move(bitmap_);
}

} // namespace vellamor
