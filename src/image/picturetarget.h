// Where a decoder puts a picture: its size first, then its rows from the top. The whole picture
// is kept for a preview; a picture fitted into a box goes through the halving cascade row by
// row, so that it never has to be held at full size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/bitmap24.h"
#include "image/imageunit.h"

namespace vellamor {

class PictureTarget {
public:
  // Rows a decoder may fill before it hands them over.
  static constexpr int kRowBatch = 8;

  virtual ~PictureTarget() = default;
  // The picture's size, once, before any row; false refuses the picture.
  virtual bool Begin(std::int32_t width, std::int32_t height) = 0;
  // The buffer of row y (width x 3 bytes: blue, green, red), for y from the first row not yet
  // handed over to kRowBatch - 1 rows beyond it.
  virtual std::uint8_t* Row(std::int32_t y) = 0;
  // Rows before end are complete: they are handed over, in order.
  virtual void RowsDone(std::int32_t end) = 0;
};

// The whole picture.
class WholePicture : public PictureTarget {
public:
  bool Begin(std::int32_t width, std::int32_t height) override;
  std::uint8_t* Row(std::int32_t y) override { return bitmap_->Row(y); }
  void RowsDone(std::int32_t) override {}
  // The picture (null before Begin).
  Bitmap24Ptr Take() { return std::move(bitmap_); }

private:
  Bitmap24Ptr bitmap_;
};

// The picture fitted into maxWidth x maxHeight as FitBitmap fits it, byte for byte: the
// halvings that follow from the size alone are made while the rows arrive, FitBitmap the rest.
class FittedPicture : public PictureTarget {
public:
  FittedPicture(std::int32_t maxWidth, std::int32_t maxHeight)
      : maxWidth_(maxWidth), maxHeight_(maxHeight) {}
  bool Begin(std::int32_t width, std::int32_t height) override;
  std::uint8_t* Row(std::int32_t y) override;
  void RowsDone(std::int32_t end) override;
  // The size given to Begin.
  std::int32_t SourceWidth() const { return sourceWidth_; }
  std::int32_t SourceHeight() const { return sourceHeight_; }
  // The fitted picture once every row has been handed over (null before Begin).
  Bitmap24Ptr Finish();

private:
  std::int32_t maxWidth_;
  std::int32_t maxHeight_;
  std::int32_t sourceWidth_ = 0;
  std::int32_t sourceHeight_ = 0;
  std::int32_t done_ = 0;
  Bitmap24Ptr bitmap_; // the picture, or the cascade's output
  std::optional<HalvingCascade> cascade_;
  // Rows waiting for the cascade: one batch and the row the cascade may still hold.
  std::vector<std::uint8_t> ring_;
};

} // namespace vellamor
