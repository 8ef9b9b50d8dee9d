// BMP reader. The file is a 14-byte file header, an info header whose size tells its kind
// (12 = OS/2 1.x core header, 40 and up = Windows headers), optional colour masks, an optional
// palette and the pixel rows, bottom-up unless the height is negative. Every piece is read
// with explicit bounds checks; the picture is begun only after its size is checked and, for
// uncompressed rows, after the pixel data is known to be present. Rows are handed over from the
// top: uncompressed rows are read in that order, and run-length data (stored bottom-up, with
// jumps) is first scanned for where each row begins, then decoded row by row from the top.
#include "image/bmpreader.h"

#include "image/decode.h"
#include "image/decoders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace vellamor {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kOs2V2HeaderSize = 64;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One colour channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// False for a mask whose bits are not contiguous.
bool MakeChannel(std::uint32_t mask, Channel& channel) {
  channel = Channel{};
  if (mask == 0) return true;
  channel.mask = mask;
  channel.shift = std::countr_zero(mask);
  channel.bits = std::popcount(mask);
  const std::uint64_t field = static_cast<std::uint64_t>(mask) >> channel.shift;
  return field == (std::uint64_t{1} << channel.bits) - 1;
}

std::uint8_t Extract(const Channel& c, std::uint32_t value) {
  if (c.bits == 0) return 0;
  const std::uint64_t v = (value & c.mask) >> c.shift;
  if (c.bits == 8) return static_cast<std::uint8_t>(v);
  const std::uint64_t max = (std::uint64_t{1} << c.bits) - 1;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

struct Palette {
  std::array<std::uint8_t, 256 * 3> bgr{}; // entries beyond count stay black
  std::uint32_t count = 0;
};

void PutIndex(const Palette& palette, std::uint32_t index, std::uint8_t* out) {
  if (index >= palette.count) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  out[0] = palette.bgr[index * 3];
  out[1] = palette.bgr[index * 3 + 1];
  out[2] = palette.bgr[index * 3 + 2];
}

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0; // always positive here
  bool topDown = false;
  std::uint32_t bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::array<Channel, 3> channels{}; // blue, green, red
  std::uint64_t dataOffset = 0;
};

bool ReadMasks(const std::uint8_t* p, Header& h) {
  // Stored order: red, green, blue.
  return MakeChannel(Le32(p), h.channels[2]) && MakeChannel(Le32(p + 4), h.channels[1]) &&
         MakeChannel(Le32(p + 8), h.channels[0]);
}

void DefaultMasks(Header& h) {
  if (h.bpp == 16) {
    MakeChannel(0x7C00, h.channels[2]);
    MakeChannel(0x03E0, h.channels[1]);
    MakeChannel(0x001F, h.channels[0]);
    return;
  }
  MakeChannel(0xFF0000, h.channels[2]);
  MakeChannel(0x00FF00, h.channels[1]);
  MakeChannel(0x0000FF, h.channels[0]);
}

bool ParseHeader(ImageSource& source, Header& h, Palette& palette) {
  const std::uint64_t size = source.Size();
  std::uint8_t fileHeader[kFileHeaderSize + 4];
  if (!source.ReadAt(0, fileHeader, sizeof fileHeader)) return false;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  const std::uint32_t fileDataOffset = Le32(fileHeader + 10);
  const std::uint32_t headerSize = Le32(fileHeader + kFileHeaderSize);
  if (headerSize != kCoreHeaderSize && headerSize < kInfoHeaderSize) return false;
  if (headerSize > size - kFileHeaderSize) return false;
  // The fields read below: the whole core header, 40 bytes of the others, the masks of a
  // header of 52 bytes or more.
  std::uint8_t ih[52] = {};
  if (!source.ReadAt(kFileHeaderSize, ih, std::min<std::size_t>(headerSize, sizeof ih)))
    return false;

  std::uint32_t colorsUsed = 0;
  std::size_t entrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    h.width = Le16(ih + 4);
    h.height = Le16(ih + 6);
    h.bpp = Le16(ih + 10);
    entrySize = 3;
  } else {
    h.width = static_cast<std::int32_t>(Le32(ih + 4));
    const std::int32_t height = static_cast<std::int32_t>(Le32(ih + 8));
    if (height == std::numeric_limits<std::int32_t>::min()) return false;
    h.topDown = height < 0;
    h.height = height < 0 ? -static_cast<std::int64_t>(height) : height;
    h.bpp = Le16(ih + 14);
    h.compression = Le32(ih + 16);
    colorsUsed = Le32(ih + 32);
    // The OS/2 2.x header reuses compression 3 and 4 for Huffman and RLE24: not supported.
    if (headerSize == kOs2V2HeaderSize && h.compression >= kBiBitfields) return false;
  }
  if (h.width <= 0 || h.height <= 0) return false;

  switch (h.bpp) {
  case 1:
  case 4:
  case 8:
  case 16:
  case 24:
  case 32:
    break;
  default:
    return false;
  }
  const bool bitfields = h.compression == kBiBitfields || h.compression == kBiAlphaBitfields;
  const bool valid = h.compression == kBiRgb || (h.compression == kBiRle8 && h.bpp == 8) ||
                     (h.compression == kBiRle4 && h.bpp == 4) ||
                     (bitfields && (h.bpp == 16 || h.bpp == 32));
  if (!valid) return false;
  if (h.topDown && (h.compression == kBiRle8 || h.compression == kBiRle4)) return false;
  if (!ImageSizeAcceptable(h.width, h.height)) return false;

  std::uint64_t paletteStart = kFileHeaderSize + std::uint64_t{headerSize};
  if (bitfields) {
    if (headerSize >= 52) {
      if (!ReadMasks(ih + 40, h)) return false;
    } else {
      // Masks follow a 40-byte header: red, green, blue (and alpha for the alpha variant).
      const std::size_t maskBytes = h.compression == kBiAlphaBitfields ? 16 : 12;
      const std::uint8_t* masks = source.View(paletteStart, maskBytes);
      if (masks == nullptr || !ReadMasks(masks, h)) return false;
      paletteStart += maskBytes;
    }
  } else if (h.bpp >= 16) {
    DefaultMasks(h);
  }

  std::size_t entries = 0;
  if (h.bpp <= 8) {
    const std::uint32_t full = 1u << h.bpp;
    entries = (colorsUsed == 0 || colorsUsed > full) ? full : colorsUsed;
  }
  const std::uint64_t paletteEnd = paletteStart + entries * entrySize;
  // The file header's data offset wins when it points past the headers; some writers leave
  // it 0, then the pixels follow the palette.
  if (fileDataOffset >= paletteStart && fileDataOffset < size) {
    h.dataOffset = fileDataOffset;
    if (h.dataOffset < paletteEnd) entries = (h.dataOffset - paletteStart) / entrySize;
  } else {
    h.dataOffset = paletteEnd;
  }
  if (h.dataOffset >= size) return false;
  if (h.bpp <= 8) {
    if (entries == 0) return false;
    const std::uint8_t* table = source.View(paletteStart, entries * entrySize);
    if (table == nullptr) return false;
    palette.count = static_cast<std::uint32_t>(entries);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = table + i * entrySize;
      palette.bgr[i * 3] = e[0];
      palette.bgr[i * 3 + 1] = e[1];
      palette.bgr[i * 3 + 2] = e[2];
    }
  }
  return true;
}

void ConvertRow(const Header& h, const Palette& palette, const std::uint8_t* src,
                std::uint8_t* out) {
  const std::int64_t w = h.width;
  switch (h.bpp) {
  case 1:
    for (std::int64_t x = 0; x < w; ++x) {
      PutIndex(palette, (src[x >> 3] >> (7 - (x & 7))) & 1u, out + x * 3);
    }
    return;
  case 4:
    for (std::int64_t x = 0; x < w; ++x) {
      const std::uint8_t b = src[x >> 1];
      PutIndex(palette, (x & 1) ? (b & 0x0Fu) : (b >> 4), out + x * 3);
    }
    return;
  case 8:
    for (std::int64_t x = 0; x < w; ++x)
      PutIndex(palette, src[x], out + x * 3);
    return;
  case 24:
    std::copy_n(src, static_cast<std::size_t>(w) * 3, out);
    return;
  default:
    break;
  }
  const std::size_t bytes = h.bpp / 8;
  const auto& [b, g, r] = h.channels;
  const bool plain32 = bytes == 4 && b.mask == 0xFF && g.mask == 0xFF00 && r.mask == 0xFF0000;
  for (std::int64_t x = 0; x < w; ++x, src += bytes, out += 3) {
    if (plain32) {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
      continue;
    }
    const std::uint32_t v = bytes == 2 ? Le16(src) : Le32(src);
    out[0] = Extract(b, v);
    out[1] = Extract(g, v);
    out[2] = Extract(r, v);
  }
}

bool ReadUncompressed(const Header& h, const Palette& palette, ImageSource& source,
                      PictureTarget& target) {
  const std::uint64_t rowBits = static_cast<std::uint64_t>(h.width) * h.bpp;
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const std::uint64_t lastRow = (rowBits + 7) / 8;
  // The last row may lack its padding; every pixel must be there.
  const std::uint64_t need = stride * static_cast<std::uint64_t>(h.height - 1) + lastRow;
  if (need > source.Size() - h.dataOffset) return false;

  if (!target.Begin(static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(h.height)))
    return false;
  for (std::int64_t y = 0; y < h.height; ++y) {
    const std::int64_t r = h.topDown ? y : h.height - 1 - y; // the row's place in the file
    const std::uint8_t* src =
        source.View(h.dataOffset + stride * static_cast<std::uint64_t>(r), lastRow);
    if (src == nullptr) return false;
    ConvertRow(h, palette, src, target.Row(static_cast<std::int32_t>(y)));
    target.RowsDone(static_cast<std::int32_t>(y + 1));
  }
  return true;
}

// RLE8 / RLE4: pairs (count, value) are runs; (0, 0) ends a row, (0, 1) ends the picture,
// (0, 2, dx, dy) moves the position, (0, n) starts n literal pixels padded to a 16-bit boundary.
// Pixels never written stay black; pixels beyond the right edge are dropped.
class RleDecoder {
public:
  RleDecoder(const Header& h, const Palette& palette, ImageSource& source)
      : h_(h), palette_(palette), source_(source), rle4_(h.compression == kBiRle4) {}

  // Follows the data once, noting where each row (0 = bottom) begins; false when the data is
  // truncated or damaged.
  bool Scan() {
    starts_.assign(static_cast<std::size_t>(h_.height), Start{});
    std::uint64_t pos = h_.dataOffset;
    std::int64_t x = 0;
    std::int64_t y = 0;
    starts_[0] = Start{pos, 0};
    for (;;) {
      const Step step = Next(pos, x, nullptr);
      if (step == Step::kFailed) return false;
      if (step == Step::kEnded) return true;
      // Data that ends before the end marker and before the last row is a truncated file.
      if (step == Step::kDataEnded) return false;
      const std::int64_t row = y;
      if (step == Step::kRowEnded) {
        x = 0;
        ++y;
      } else if (step == Step::kMoved) {
        x += moveX_;
        y += moveY_;
      }
      if (y >= h_.height) return true;
      if (y != row) starts_[static_cast<std::size_t>(y)] = Start{pos, x};
    }
  }

  // The pixels of file row y into out (width x 3 bytes); false when the data changed since the
  // scan.
  bool DecodeRow(std::int64_t y, std::uint8_t* out) {
    std::memset(out, 0, static_cast<std::size_t>(h_.width) * 3);
    const Start start = starts_[static_cast<std::size_t>(y)];
    if (start.pos == 0) return true; // jumped over: black
    std::uint64_t pos = start.pos;
    std::int64_t x = start.x;
    for (;;) {
      const Step step = Next(pos, x, out);
      if (step == Step::kFailed) return false;
      if (step == Step::kMoved && moveY_ == 0) {
        x += moveX_;
        continue;
      }
      if (step != Step::kRow) return true; // the row ends here
    }
  }

private:
  enum class Step { kRow, kRowEnded, kMoved, kEnded, kDataEnded, kFailed };
  struct Start {
    std::uint64_t pos = 0; // 0: the row is never entered
    std::int64_t x = 0;
  };

  // One code at pos (moving pos past it): pixels of a run or literal within the row go to out
  // (when given) from column x on, and x moves past them (kRow); a move is left in moveX_,
  // moveY_.
  Step Next(std::uint64_t& pos, std::int64_t& x, std::uint8_t* out) {
    const std::uint64_t size = source_.Size();
    if (pos > size || size - pos < 2) return Step::kDataEnded;
    const std::uint8_t* code = source_.View(pos, 2);
    if (code == nullptr) return Step::kFailed;
    const std::uint32_t count = code[0];
    const std::uint32_t value = code[1];
    pos += 2;
    if (count > 0) {
      for (std::uint32_t i = 0; out != nullptr && i < count && x + i < h_.width; ++i)
        Put(rle4_ ? ((i & 1) ? (value & 0x0Fu) : (value >> 4)) : value, out, x + i);
      x += count;
      return Step::kRow;
    }
    if (value == 0) return Step::kRowEnded;
    if (value == 1) return Step::kEnded;
    if (value == 2) {
      const std::uint8_t* move = source_.View(pos, 2);
      if (move == nullptr) return Step::kFailed;
      moveX_ = move[0];
      moveY_ = move[1];
      pos += 2;
      return Step::kMoved;
    }
    const std::size_t bytes = rle4_ ? (value + 1) / 2 : value;
    const std::size_t padded = (bytes + 1) & ~std::size_t{1};
    if (size - pos < bytes) return Step::kFailed;
    const std::uint8_t* literal = source_.View(pos, bytes);
    if (literal == nullptr) return Step::kFailed;
    for (std::uint32_t i = 0; out != nullptr && i < value && x + i < h_.width; ++i) {
      const std::uint8_t b = literal[rle4_ ? i / 2 : i];
      Put(rle4_ ? ((i & 1) ? (b & 0x0Fu) : (b >> 4)) : b, out, x + i);
    }
    x += value;
    pos += std::min<std::uint64_t>(padded, size - pos);
    return Step::kRow;
  }

  void Put(std::uint32_t index, std::uint8_t* out, std::int64_t x) const {
    PutIndex(palette_, index, out + x * 3);
  }

  const Header& h_;
  const Palette& palette_;
  ImageSource& source_;
  bool rle4_;
  std::vector<Start> starts_;
  std::int64_t moveX_ = 0;
  std::int64_t moveY_ = 0;
};

bool ReadRle(const Header& h, const Palette& palette, ImageSource& source, PictureTarget& target) {
  RleDecoder decoder(h, palette, source);
  if (!decoder.Scan()) return false;
  if (!target.Begin(static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(h.height)))
    return false;
  // The data is stored bottom-up (a top-down run-length picture is refused).
  for (std::int64_t y = 0; y < h.height; ++y) {
    if (!decoder.DecodeRow(h.height - 1 - y, target.Row(static_cast<std::int32_t>(y))))
      return false;
    target.RowsDone(static_cast<std::int32_t>(y + 1));
  }
  return true;
}

} // namespace

bool DecodeBmp(ImageSource& source, PictureTarget& target) {
  Header h;
  Palette palette;
  if (!ParseHeader(source, h, palette)) return false;
  if (h.compression == kBiRle8 || h.compression == kBiRle4) {
    return ReadRle(h, palette, source, target);
  }
  return ReadUncompressed(h, palette, source, target);
}

Bitmap24Ptr ReadBmp(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return nullptr;
  ImageSource source(data, size);
  WholePicture picture;
  try {
    if (!DecodeBmp(source, picture)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return picture.Take();
}

} // namespace vellamor
