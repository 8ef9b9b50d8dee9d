#include "export/nativexls.h"

#include "platform/folderhandle.h"
#include "util/utf8.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace vellamor {

namespace {

// Alignment value -> the three alignment bits of the third attribute byte.
constexpr std::uint8_t kAlignmentBits[6] = {0, 1, 3, 2, 4, 7};

} // namespace

TNativeXLS::TNativeXLS() {
  BeginDocument();
}

void TNativeXLS::Put16(std::uint16_t value) {
  buffer_.push_back(static_cast<std::uint8_t>(value & 0xFF));
  buffer_.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Every record starts here; a finished document is started over first.
void TNativeXLS::BeginRecord(std::uint16_t id, std::uint16_t length) {
  if (finished_) BeginDocument();
  Put16(id);
  Put16(length);
}

void TNativeXLS::BeginDocument() {
  buffer_.clear();
  finished_ = false;
  static constexpr std::uint16_t kBofIds[4] = {kIdBof0, kIdBof1, kIdBof2, kIdBof3};
  const bool v0 = formatVersion_ == 0;
  // Beginning of file: the same data (0x0200, 0x0010 [, 0]) for every version.
  BeginRecord(kBofIds[formatVersion_], v0 ? 4 : 6);
  Put16(0x0200);
  Put16(0x0010);
  if (!v0) Put16(0x0000);
  // The text cells' character set.
  BeginRecord(kIdCodePage, 2);
  Put16(kCodePage);
  // Dimensions: first row, 0xFFFF, first column, 0x0100 [, 0].
  BeginRecord(v0 ? kIdDimensions0 : kIdDimensions, v0 ? 8 : 10);
  Put16(firstRow_);
  Put16(0xFFFF);
  Put16(firstCol_);
  Put16(0x0100);
  if (!v0) Put16(0x0000);
}

void TNativeXLS::EndDocument() {
  if (finished_) return;
  BeginRecord(kIdEof, 0);
  finished_ = true;
}

void TNativeXLS::SetColumnWidth(int firstCol, int lastCol, int width) {
  firstCol = std::clamp(firstCol, 1, int{kMaxCol});
  lastCol = std::clamp(lastCol, 1, int{kMaxCol});
  width = std::clamp(width, 0, 255);
  BeginRecord(kIdColWidth, 4);
  Put8(static_cast<std::uint8_t>(firstCol - 1));
  Put8(static_cast<std::uint8_t>(lastCol - 1));
  Put16(static_cast<std::uint16_t>(width * 256));
}

void TNativeXLS::PutCellHead() {
  Put16(static_cast<std::uint16_t>(row_ - 1));
  Put16(static_cast<std::uint16_t>(col_ - 1));
  Put8(static_cast<std::uint8_t>((hidden_ ? 0x80 : 0) | (locked_ ? 0x40 : 0)));
  Put8(static_cast<std::uint8_t>(fontIndex_ << 6));
  std::uint8_t b2 = kAlignmentBits[alignment_];
  if (borders_ & kBorderLeft) b2 |= 0x08;
  if (borders_ & kBorderRight) b2 |= 0x10;
  if (borders_ & kBorderTop) b2 |= 0x20;
  if (borders_ & kBorderBottom) b2 |= 0x40;
  if (shaded_) b2 |= 0x80;
  Put8(b2);
}

void TNativeXLS::WriteInteger(std::int64_t value) {
  if (value < 0 || value > 0xFFFF) {
    WriteNumber(static_cast<double>(value));
    return;
  }
  BeginRecord(kIdInteger, 9);
  PutCellHead();
  Put16(static_cast<std::uint16_t>(value));
  MoveCursor();
}

void TNativeXLS::WriteNumber(double value) {
  BeginRecord(kIdNumber, 14);
  Put16(static_cast<std::uint16_t>(row_ - 1));
  Put16(static_cast<std::uint16_t>(col_ - 1));
  Put16(0); // format index: the default cell format
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i)
    Put8(static_cast<std::uint8_t>(bits >> (8 * i)));
  MoveCursor();
}

void TNativeXLS::WriteText(std::string_view utf8Text) {
  const std::size_t zero = utf8Text.find('\0');
  if (zero != std::string_view::npos) utf8Text = utf8Text.substr(0, zero);
  std::string bytes = Utf8ToCp1252(utf8Text, '?');
  if (bytes.size() > kMaxTextBytes) bytes.resize(kMaxTextBytes);
  BeginRecord(kIdText, static_cast<std::uint16_t>(bytes.size() + 8));
  PutCellHead();
  Put8(static_cast<std::uint8_t>(bytes.size()));
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  MoveCursor();
}

// At the last cell in the direction of movement the cursor stays, and the next cell overwrites
// that position.
void TNativeXLS::MoveCursor() {
  switch (direction_) {
  case kUp:
    if (row_ > 1) {
      --row_;
    } else if (col_ >= 2) {
      row_ = kMaxRow;
      --col_;
    }
    return;
  case kDown:
    if (row_ < kMaxRow) {
      ++row_;
    } else if (col_ < kMaxCol) {
      row_ = 1;
      ++col_;
    }
    return;
  case kLeft:
    if (col_ > 1) {
      --col_;
    } else if (row_ > 1) {
      col_ = kMaxCol;
      --row_;
    }
    return;
  case kRight:
    if (col_ < kMaxCol) {
      ++col_;
    } else if (row_ < kMaxRow) {
      col_ = 1;
      ++row_;
    }
    return;
  }
}

void TNativeXLS::NewLine() {
  if (row_ < kMaxRow) ++row_;
  col_ = 1;
}

void TNativeXLS::SetRow(int row) {
  row_ = static_cast<std::uint16_t>(std::clamp(row, 1, 65535));
}
void TNativeXLS::SetCol(int col) {
  col_ = static_cast<std::uint16_t>(std::clamp(col, 1, int{kMaxCol}));
}
void TNativeXLS::SetDirection(TDirection direction) {
  if (direction >= kUp && direction <= kRight) direction_ = direction;
}
void TNativeXLS::SetFormatVersion(int version) {
  formatVersion_ = static_cast<std::uint8_t>(std::clamp(version, 0, 3));
}
void TNativeXLS::SetFontIndex(int index) {
  fontIndex_ = static_cast<std::uint8_t>(std::clamp(index, 0, 3));
}
void TNativeXLS::SetAlignment(TAlignment alignment) {
  if (alignment <= kAlignMode5) alignment_ = alignment;
}

// The sheet goes to a new file beside the target first; only a file written, flushed and closed
// without error replaces the target, so a failure never leaves a cut-off sheet under its name.
bool TNativeXLS::SaveToFile(const std::string& fileName) {
  if (!fileName.empty()) fileName_ = fileName;
  if (fileName_.empty()) return false;
  if (!finished_) EndDocument();

  // Never written through a link standing at the name; see SaveFileReplacing.
  return SaveFileReplacing(fileName_, buffer_.data(), buffer_.size());
}

} // namespace vellamor
