// Bitmap24: the in-memory picture every image operation works on. 3 bytes per pixel in
// blue, green, red order, row 0 on top, rows packed without padding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vellamor {

class Bitmap24 {
public:
  Bitmap24() = default;
  Bitmap24(std::int32_t width, std::int32_t height)
      : width_(width), height_(height),
        pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {}
  // Takes over pixel memory prepared by the caller (a decoder that allocates it its own way);
  // pixels must hold exactly width * height * 3 bytes.
  Bitmap24(std::int32_t width, std::int32_t height, std::vector<std::uint8_t>&& pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::size_t Stride() const { return static_cast<std::size_t>(width_) * 3; }

  std::uint8_t* Row(std::int32_t y) {
    return pixels_.data() + Stride() * static_cast<std::size_t>(y);
  }
  const std::uint8_t* Row(std::int32_t y) const {
    return pixels_.data() + Stride() * static_cast<std::size_t>(y);
  }

  // A smaller width keeps the left part of every row.
  void SetWidth(std::int32_t width) {
    if (width >= width_ || width < 0) return;
    const std::size_t newStride = static_cast<std::size_t>(width) * 3;
    for (std::int32_t y = 1; y < height_; ++y) {
      std::copy_n(Row(y), newStride, pixels_.data() + newStride * static_cast<std::size_t>(y));
    }
    width_ = width;
    pixels_.resize(newStride * static_cast<std::size_t>(height_));
  }
  // A smaller height keeps the top rows.
  void SetHeight(std::int32_t height) {
    if (height >= height_ || height < 0) return;
    height_ = height;
    pixels_.resize(Stride() * static_cast<std::size_t>(height_));
  }

  std::vector<std::uint8_t>& Pixels() { return pixels_; }
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

using Bitmap24Ptr = std::unique_ptr<Bitmap24>;

} // namespace vellamor
