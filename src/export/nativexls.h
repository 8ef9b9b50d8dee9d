// TNativeXLS: writes a one-sheet spreadsheet file (.xls, the early binary record format) without
// any spreadsheet software, built cell by cell in memory with a moving cursor, saved in one piece.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellamor {

// Record layout: 16-bit record id, 16-bit data length, data; every number little-endian.
// Every document starts with the beginning-of-file record, a code-page record naming
// Windows-1252 (the character set of the text cells, so readers need not guess it) and the
// dimensions record.
//
// Cells:
// - WriteInteger stores 0 to 65535 in the small integer cell (id 0x0002). A value outside that
//   range is written as a number cell instead, so a file size is never cut to its low 16 bits.
// - WriteNumber stores any value as a number cell (id 0x0203: row, column, 16-bit format index 0,
//   IEEE 754 double), which holds whole numbers up to 2^53 exactly.
// - WriteText stores UTF-8 text converted to Windows-1252 (what the format's readers expect); a
//   character that code page cannot hold, and every byte that is not valid UTF-8, becomes "?".
//   The text ends at its first zero character and is cut to 255 bytes after conversion.
//
// Saving (SaveToFile) writes the whole buffer to a new file beside the target, flushes it to the
// disk and renames it over the target, so a failed save (full disk, no rights) answers false and
// leaves no partial file behind: the target is either the complete new sheet or untouched. The
// new file keeps the permission bits of a file it replaces (never set-user-ID, set-group-ID or
// sticky); a symbolic link standing at the name is replaced itself and the file it points to is
// never written. A file the user may not write is not replaced, nor, in a folder with the
// sticky bit, a name that belongs to another user. Saving needs write access to the target's
// folder.
class TNativeXLS {
public:
  // Cursor movement after each cell.
  enum TDirection : std::uint8_t { kUp = 1, kDown = 2, kLeft = 3, kRight = 4 };
  // Horizontal alignment of cells (the values of the Alignment property).
  enum TAlignment : std::uint8_t {
    kAlignGeneral = 0,
    kAlignLeft = 1,
    kAlignRight = 2,
    kAlignCentre = 3,
    kAlignFill = 4,
    kAlignMode5 = 5,
  };
  // Border bits of the Borders property (any combination).
  static constexpr std::uint8_t kBorderLeft = 0x01;
  static constexpr std::uint8_t kBorderRight = 0x02;
  static constexpr std::uint8_t kBorderTop = 0x04;
  static constexpr std::uint8_t kBorderBottom = 0x08;

  static constexpr std::uint16_t kMaxRow = 65535;
  static constexpr std::uint16_t kMaxCol = 256;
  static constexpr std::size_t kMaxTextBytes = 255;
  // The code page of the text cells: Windows-1252.
  static constexpr std::uint16_t kCodePage = 1252;

  // Record ids.
  static constexpr std::uint16_t kIdBof3 = 0x0809;
  static constexpr std::uint16_t kIdBof2 = 0x0409;
  static constexpr std::uint16_t kIdBof1 = 0x0209;
  static constexpr std::uint16_t kIdBof0 = 0x0009;
  static constexpr std::uint16_t kIdCodePage = 0x0042;
  static constexpr std::uint16_t kIdDimensions = 0x0200;
  static constexpr std::uint16_t kIdDimensions0 = 0x0000;
  static constexpr std::uint16_t kIdColWidth = 0x0024;
  static constexpr std::uint16_t kIdInteger = 0x0002;
  static constexpr std::uint16_t kIdText = 0x0004;
  static constexpr std::uint16_t kIdNumber = 0x0203;
  static constexpr std::uint16_t kIdEof = 0x000A;

  // Sets the defaults and begins a document.
  TNativeXLS();
  TNativeXLS(const TNativeXLS&) = delete;
  TNativeXLS& operator=(const TNativeXLS&) = delete;

  // Empties the buffer and writes the beginning-of-file, code-page and dimensions records for
  // FormatVersion; the state becomes open. Calling it again starts the file over. The cursor
  // and the cell format are kept.
  void BeginDocument();
  // Writes the end-of-file record; the state becomes finished. Does nothing when already
  // finished, so a second call cannot throw the written cells away.
  void EndDocument();

  // Column widths: columns 1-based (1 to 256), width in characters (0 to 255).
  void SetColumnWidth(int firstCol, int lastCol, int width);
  void SetColWidth(int col, int width) { SetColumnWidth(col, col, width); }

  // Cells at the cursor; each moves the cursor afterwards in Direction.
  void WriteInteger(std::int64_t value);
  void WriteNumber(double value);
  void WriteText(std::string_view utf8Text);

  // Row + 1 unless it is kMaxRow; Col back to 1.
  void NewLine();

  // Saves the document (ending it first when open) to fileName, or to the last stored name when
  // fileName is empty. False without any name, or when the file could not be written whole;
  // the buffer is kept either way.
  bool SaveToFile(const std::string& fileName = {});

  // The file being built, from its first byte.
  const std::vector<std::uint8_t>& Data() const { return buffer_; }
  bool Finished() const { return finished_; }
  const std::string& FileName() const { return fileName_; }

  // Cursor, 1-based: rows 1 to 65535, columns 1 to 256 (set values are clamped into range).
  std::uint16_t Row() const { return row_; }
  std::uint16_t Col() const { return col_; }
  void SetRow(int row);
  void SetCol(int col);
  TDirection Direction() const { return direction_; }
  void SetDirection(TDirection direction);

  // Format version 0 to 3 (default 3); selects the records BeginDocument writes.
  std::uint8_t FormatVersion() const { return formatVersion_; }
  void SetFormatVersion(int version);
  // Written into the dimensions record (0-based, default 0).
  std::uint16_t FirstRow() const { return firstRow_; }
  std::uint16_t FirstCol() const { return firstCol_; }
  void SetFirstRow(std::uint16_t row) { firstRow_ = row; }
  void SetFirstCol(std::uint16_t col) { firstCol_ = col; }

  // Cell format, applied to every cell written afterwards.
  std::uint8_t FontIndex() const { return fontIndex_; }
  void SetFontIndex(int index); // 0 to 3
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  std::uint8_t Borders() const { return borders_; }
  void SetBorders(std::uint8_t borders) { borders_ = borders & 0x0F; }
  bool Shaded() const { return shaded_; }
  void SetShaded(bool on) { shaded_ = on; }
  bool Locked() const { return locked_; }
  void SetLocked(bool on) { locked_ = on; }
  bool Hidden() const { return hidden_; }
  void SetHidden(bool on) { hidden_ = on; }

private:
  void BeginRecord(std::uint16_t id, std::uint16_t length);
  void Put8(std::uint8_t value) { buffer_.push_back(value); }
  void Put16(std::uint16_t value);
  void PutCellHead(); // row, column and the three attribute bytes
  void MoveCursor();

  std::vector<std::uint8_t> buffer_;
  bool finished_ = false;
  std::uint8_t formatVersion_ = 3;
  std::uint16_t firstRow_ = 0;
  std::uint16_t firstCol_ = 0;
  std::uint16_t row_ = 1;
  std::uint16_t col_ = 1;
  TDirection direction_ = kRight;
  std::string fileName_;
  std::uint8_t fontIndex_ = 0;
  TAlignment alignment_ = kAlignGeneral;
  std::uint8_t borders_ = 0;
  bool shaded_ = false;
  bool locked_ = true;
  bool hidden_ = false;
};

} // namespace vellamor
