/*
 * Checks TNativeXLS, which builds a spreadsheet as records in an in-memory buffer and saves it to
 * a file. The helpers split that buffer by the four-byte head the tests read, a 16-bit id and a
 * 16-bit little-endian length, pick out the integer, text and number cells, and decode their
 * payloads, so most checks compare exact bytes. Calls follow the export's order: format and origin
 * settings, BeginDocument, column widths, cell writes that move a cursor, then EndDocument and
 * SaveToFile. File tests each get a fresh temporary folder, and two of them open the saved sheet
 * with LibreOffice or python xlrd when those are installed.
 */
#include "export/nativexls.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vellamor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads whitespace-separated hex tokens; the wider gaps only group records for reading, and
// parsing stops at the first token that is not hex.
Bytes Hex(const char* text) {
  Bytes out;
  std::istringstream in(text);
  unsigned value = 0;
  while (in >> std::hex >> value)
    out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The raw text bytes, with no length byte or terminator, as a text cell stores them.
Bytes OfText(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// One record: its id and the payload after the four-byte head.
struct Record {
  std::uint16_t id;
  Bytes data;
};

// Little-endian 16-bit read; the caller must leave two bytes at at.
unsigned U16(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

// Splits a buffer into its records; fails the test when a length runs past the end.
std::vector<Record> Records(const Bytes& buffer) {
  std::vector<Record> out;
  std::size_t at = 0;
  // The head is checked before its length is read, and each failed EXPECT is followed by a break,
  // so a short buffer fails the test instead of being read past its end.
  while (at < buffer.size()) {
    EXPECT_LE(at + 4, buffer.size()) << "record head cut off";
    if (at + 4 > buffer.size()) break;
    const unsigned length = U16(buffer, at + 2);
    EXPECT_LE(at + 4 + length, buffer.size()) << "record data cut off";
    if (at + 4 + length > buffer.size()) break;
    out.push_back({static_cast<std::uint16_t>(U16(buffer, at)),
                   Bytes(buffer.begin() + at + 4, buffer.begin() + at + 4 + length)});
    at += 4 + length;
  }
  return out;
}

// The cell records (integer, text, number) of a buffer.
std::vector<Record> Cells(const Bytes& buffer) {
  std::vector<Record> out;
  for (Record& r : Records(buffer))
    if (r.id == TNativeXLS::kIdInteger || r.id == TNativeXLS::kIdText ||
        r.id == TNativeXLS::kIdNumber)
      out.push_back(std::move(r));
  return out;
}

// The bytes of a text cell as written (after the length byte).
std::string TextOf(const Record& cell) {
  // Text payloads hold row, column, three attribute bytes and a length byte, eight bytes in all,
  // before the text, as CellRecordsAtTheCursor shows.
  return std::string(cell.data.begin() + 8, cell.data.end());
}

// Number payloads have six leading bytes of position and format, then an eight-byte little-endian
// double. The bytes are gathered from the last one backwards and copied bit for bit into the
// double.
double NumberOf(const Record& cell) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = (bits << 8) | cell.data[6 + i];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The whole file as bytes; a file that cannot be opened reads as empty.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Names in a folder, "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

// mkdtemp fills in the XXXXXX of the pattern in place and creates a private folder for each test.
// The error_code overload of remove_all keeps a failed cleanup from throwing in TearDown.
class NativeXLSFile : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "xls-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The trailing slash lets tests append file names directly.
    dir_ = pattern + "/";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

// The calls of the result export, up to the first header cell.
void WriteExportHead(TNativeXLS& xls) {
  xls.BeginDocument();
  xls.SetColWidth(1, 8);
  xls.SetColumnWidth(2, 3, 40);
  xls.SetColumnWidth(6, 7, 16);
}

// The whole buffer after BeginDocument and EndDocument is compared for each format version.
// Versions 1 to 3 differ only in the second byte of the first record, while version 0 has a
// shorter first record and a different, shorter third one. Version 3 adds up to 10 + 6 + 14 + 4 =
// 34 bytes, which the default object must also give after EndDocument alone.
TEST(NativeXLS, EmptySheetPerFormatVersion) {
  struct Case {
    int version;
    const char* bytes;
  };
  const Case cases[] = {
      {3, "09 08 06 00 00 02 10 00 00 00  42 00 02 00 E4 04  "
          "00 02 0A 00 00 00 FF FF 00 00 00 01 00 00  0A 00 00 00"},
      {2, "09 04 06 00 00 02 10 00 00 00  42 00 02 00 E4 04  "
          "00 02 0A 00 00 00 FF FF 00 00 00 01 00 00  0A 00 00 00"},
      {1, "09 02 06 00 00 02 10 00 00 00  42 00 02 00 E4 04  "
          "00 02 0A 00 00 00 FF FF 00 00 00 01 00 00  0A 00 00 00"},
      {0, "09 00 04 00 00 02 10 00  42 00 02 00 E4 04  00 00 08 00 00 00 FF FF 00 00 00 01  "
          "0A 00 00 00"},
  };
  for (const Case& c : cases) {
    TNativeXLS xls;
    xls.SetFormatVersion(c.version);
    xls.BeginDocument();
    xls.EndDocument();
    EXPECT_EQ(xls.Data(), Hex(c.bytes)) << "version " << c.version;
  }
  TNativeXLS fresh; // the default is version 3, begun by the constructor
  fresh.EndDocument();
  EXPECT_EQ(fresh.Data().size(), 34u);
}

// The third record takes the first row and column little-endian, so 0x1234 appears as 34 12 and
// 0x0056 as 56 00.
TEST(NativeXLS, FirstRowAndColumnGoIntoDimensions) {
  TNativeXLS xls;
  xls.SetFirstRow(0x1234);
  xls.SetFirstCol(0x0056);
  xls.BeginDocument();
  EXPECT_EQ(Records(xls.Data())[2].data, Hex("34 12 FF FF 56 00 00 01 00 00"));
}

// BeginDocument writes three records, then one record follows per width call. Column numbers go in
// 0-based: 1 gives 00 00, 2 to 3 gives 01 02, 6 to 7 gives 05 06. The widths 8, 40 and 16 appear
// as 08, 28 and 10, and the header text lands at row and column 0 with length 6.
TEST(NativeXLS, ResultExportLeadingBytes) {
  TNativeXLS xls;
  WriteExportHead(xls);
  xls.WriteText("Match%");
  const Bytes expected = Concat({
      Hex("09 08 06 00 00 02 10 00 00 00"),
      Hex("42 00 02 00 E4 04"), // code page 1252
      Hex("00 02 0A 00 00 00 FF FF 00 00 00 01 00 00"),
      Hex("24 00 04 00 00 00 00 08"),
      Hex("24 00 04 00 01 02 00 28"),
      Hex("24 00 04 00 05 06 00 10"),
      Hex("04 00 0E 00 00 00 00 00 40 00 00 06"),
      OfText("Match%"),
  });
  EXPECT_EQ(xls.Data(), expected);
}

// The cursor is 1-based and records are 0-based: row 3, column 2 is written as 02 00, 01 00. By
// default each write moves one column right, so the three cells take columns 1, 2 and 3 in 0-based
// terms. 65535 still fits the integer record, and an empty text has a length byte of 0 and no text
// bytes.
TEST(NativeXLS, CellRecordsAtTheCursor) {
  TNativeXLS xls;
  xls.SetRow(3);
  xls.SetCol(2);
  xls.WriteInteger(0);
  xls.WriteInteger(65535);
  xls.WriteText("");
  const std::vector<Record> cells = Cells(xls.Data());
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].id, 0x0002);
  EXPECT_EQ(cells[0].data, Hex("02 00 01 00 40 00 00 00 00"));
  EXPECT_EQ(cells[1].data, Hex("02 00 02 00 40 00 00 FF FF"));
  EXPECT_EQ(cells[2].id, 0x0004);
  EXPECT_EQ(cells[2].data, Hex("02 00 03 00 40 00 00 00"));
}

// The three attribute bytes must be the same in integer and text cells. Locked, the default, gives
// 40, and hidden adds 80. The font index fills the top two bits of the second byte, so 1 gives 40
// and 3 gives C0. Alignment takes the low three bits of the third byte, with borders and shading
// above them, so "everything" gives centre 02 + borders 78 + shading 80 = FA.
TEST(NativeXLS, AttributeBytes) {
  struct Case {
    const char* what;
    void (*apply)(TNativeXLS&);
    const char* bytes;
  };
  const Case cases[] = {
      {"defaults", [](TNativeXLS&) {}, "40 00 00"},
      {"unlocked", [](TNativeXLS& x) { x.SetLocked(false); }, "00 00 00"},
      {"hidden", [](TNativeXLS& x) { x.SetHidden(true); }, "C0 00 00"},
      {"font 3", [](TNativeXLS& x) { x.SetFontIndex(3); }, "40 C0 00"},
      {"font 1", [](TNativeXLS& x) { x.SetFontIndex(1); }, "40 40 00"},
      {"left", [](TNativeXLS& x) { x.SetAlignment(TNativeXLS::kAlignLeft); }, "40 00 01"},
      {"right", [](TNativeXLS& x) { x.SetAlignment(TNativeXLS::kAlignRight); }, "40 00 03"},
      {"centre", [](TNativeXLS& x) { x.SetAlignment(TNativeXLS::kAlignCentre); }, "40 00 02"},
      {"fill", [](TNativeXLS& x) { x.SetAlignment(TNativeXLS::kAlignFill); }, "40 00 04"},
      {"mode 5", [](TNativeXLS& x) { x.SetAlignment(TNativeXLS::kAlignMode5); }, "40 00 07"},
      {"left border", [](TNativeXLS& x) { x.SetBorders(TNativeXLS::kBorderLeft); }, "40 00 08"},
      {"right border", [](TNativeXLS& x) { x.SetBorders(TNativeXLS::kBorderRight); }, "40 00 10"},
      {"top border", [](TNativeXLS& x) { x.SetBorders(TNativeXLS::kBorderTop); }, "40 00 20"},
      {"bottom border", [](TNativeXLS& x) { x.SetBorders(TNativeXLS::kBorderBottom); }, "40 00 40"},
      {"shaded", [](TNativeXLS& x) { x.SetShaded(true); }, "40 00 80"},
      {"everything",
       [](TNativeXLS& x) {
         x.SetHidden(true);
         x.SetFontIndex(2);
         x.SetAlignment(TNativeXLS::kAlignCentre);
         x.SetBorders(0x0F);
         x.SetShaded(true);
       },
       "C0 80 FA"},
  };
  for (const Case& c : cases) {
    TNativeXLS xls;
    c.apply(xls);
    xls.WriteInteger(7);
    xls.WriteText("t");
    const std::vector<Record> cells = Cells(xls.Data());
    ASSERT_EQ(cells.size(), 2u);
    // Bytes 4 to 6 come right after the row and column.
    EXPECT_EQ(Bytes(cells[0].data.begin() + 4, cells[0].data.begin() + 7), Hex(c.bytes)) << c.what;
    EXPECT_EQ(Bytes(cells[1].data.begin() + 4, cells[1].data.begin() + 7), Hex(c.bytes)) << c.what;
  }
}

// The 255-byte cap applies to the Windows-1252 bytes, not the UTF-8 input. 200 umlauts are 400
// UTF-8 bytes but 200 stored bytes, so they are kept whole, while 300 are cut to 255. The length
// byte, the text and the payload size, which is text plus 8, must all agree.
TEST(NativeXLS, LongTextsAreCutTo255BytesAfterConversion) {
  struct Case {
    std::string text;
    std::string stored;
  };
  auto umlauts = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += "\u00e4"; // two bytes in UTF-8, one in Windows-1252
    return s;
  };
  const std::string ascii300(300, 'x');
  const std::string umlauts200 = umlauts(200);
  const std::string umlauts300 = umlauts(300);
  const Case cases[] = {
      {ascii300, std::string(255, 'x')},
      {std::string(255, 'y'), std::string(255, 'y')},
      {umlauts200, std::string(200, '\xE4')}, // 200 characters fit although 400 UTF-8 bytes
      {umlauts300, std::string(255, '\xE4')},
  };
  for (const Case& c : cases) {
    TNativeXLS xls;
    xls.WriteText(c.text);
    const std::vector<Record> cells = Cells(xls.Data());
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].data[7], c.stored.size());
    EXPECT_EQ(TextOf(cells[0]), c.stored);
    EXPECT_EQ(cells[0].data.size(), c.stored.size() + 8);
  }
}

// A character outside the code page becomes one '?', and so does each byte of an invalid sequence.
// So a cut three-byte sequence leaves two, an overlong pair two, and an encoded surrogate three. A
// zero byte ends the text, and a newline passes through.
TEST(NativeXLS, TextsAreStoredInWindows1252) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string stored;
  };
  const Case cases[] = {
      {"ascii", "File 1", "File 1"},
      {"umlauts", "Gr\u00f6\u00dfe \u00e4\u00c4\u00fc",
       "Gr\xF6\xDF"
       "e \xE4\xC4\xFC"},
      {"euro and quotes", "\u20ac \u201eq\u201c \u2013", "\x80 \x84q\x93 \x96"},
      {"outside the code page", "a\u65e5\u672cb", "a??b"},
      {"four-byte character", "\U0001F600", "?"},
      {"stray byte",
       "a\xFF"
       "b",
       "a?b"},
      {"cut-off sequence at the end", "a\xE2\x82", "a??"},
      {"overlong encoding", "\xC0\xAF", "??"},
      {"encoded surrogate", "\xED\xA0\x80", "???"},
      {"ends at a zero character", std::string("ab\0cd", 5), "ab"},
      {"newline kept", "a\nb", "a\nb"},
  };
  for (const Case& c : cases) {
    TNativeXLS xls;
    xls.WriteText(c.utf8);
    const std::vector<Record> cells = Cells(xls.Data());
    ASSERT_EQ(cells.size(), 1u) << c.what;
    EXPECT_EQ(TextOf(cells[0]), c.stored) << c.what;
  }
}

// Only 0 to 65535 use the integer record; larger values and negatives become a 14-byte number
// record holding a double, exact for whole values up to 2^53 - 1. Each write moves the cursor
// right, so the six number cells sit in 0-based columns 1 to 6.
TEST(NativeXLS, NumbersOutsideTheIntegerCellAreKeptWhole) {
  TNativeXLS xls;
  xls.WriteInteger(65535);
  xls.WriteInteger(65536);
  xls.WriteInteger(70000);
  xls.WriteInteger(4'294'967'297LL);         // above 32 bits
  xls.WriteInteger(9'007'199'254'740'991LL); // 2^53 - 1, the largest exact whole double
  xls.WriteInteger(-1);
  xls.WriteNumber(0.25);
  const std::vector<Record> cells = Cells(xls.Data());
  ASSERT_EQ(cells.size(), 7u);
  EXPECT_EQ(cells[0].id, TNativeXLS::kIdInteger);
  const double expected[] = {65536, 70000, 4'294'967'297.0, 9'007'199'254'740'991.0, -1, 0.25};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(cells[i + 1].id, TNativeXLS::kIdNumber) << i;
    EXPECT_EQ(cells[i + 1].data.size(), 14u) << i;
    EXPECT_EQ(NumberOf(cells[i + 1]), expected[i]) << i;
    EXPECT_EQ(U16(cells[i + 1].data, 2), static_cast<unsigned>(i + 1)) << "column of cell " << i;
  }
  // 70000 = 0x40F1170000000000 as a little-endian double, format index 0.
  EXPECT_EQ(cells[2].data, Hex("00 00 02 00 00 00  00 00 00 00 00 17 F1 40"));
}

// The 1-based cursor before one cell is written and the cursor the test expects afterwards.
struct CursorCase {
  TNativeXLS::TDirection direction;
  int row, col;         // before the cell
  int nextRow, nextCol; // after it
};

// Each write moves the cursor one step in the set direction and wraps at the edges. Right past
// column 256 goes to column 1 of the next row, and left past column 1 to column 256 of the row
// above. Down past row 65535 goes to row 1 of the next column, and up past row 1 to row 65535 of
// the column before. At the last corner in each direction the cursor stays. In every case the cell
// lands at the old position.
TEST(NativeXLS, CursorMovesAndStopsAtTheEdges) {
  using X = TNativeXLS;
  const CursorCase cases[] = {
      {X::kRight, 1, 1, 1, 2}, {X::kRight, 4, 256, 5, 1},  {X::kRight, 65535, 256, 65535, 256},
      {X::kLeft, 4, 3, 4, 2},  {X::kLeft, 4, 1, 3, 256},   {X::kLeft, 1, 1, 1, 1},
      {X::kDown, 7, 2, 8, 2},  {X::kDown, 65535, 2, 1, 3}, {X::kDown, 65535, 256, 65535, 256},
      {X::kUp, 7, 2, 6, 2},    {X::kUp, 1, 2, 65535, 1},   {X::kUp, 1, 1, 1, 1},
  };
  for (const CursorCase& c : cases) {
    TNativeXLS xls;
    xls.SetDirection(c.direction);
    xls.SetRow(c.row);
    xls.SetCol(c.col);
    xls.WriteInteger(1);
    EXPECT_EQ(xls.Row(), c.nextRow) << int{c.direction} << " at " << c.row << "," << c.col;
    EXPECT_EQ(xls.Col(), c.nextCol) << int{c.direction} << " at " << c.row << "," << c.col;
    const Record cell = Cells(xls.Data()).at(0);
    EXPECT_EQ(U16(cell.data, 0), static_cast<unsigned>(c.row - 1));
    EXPECT_EQ(U16(cell.data, 2), static_cast<unsigned>(c.col - 1));
  }
}

// At the last cell the cursor cannot move, so the second write lands at the same place. The buffer
// holds both records, each at 0-based row 65534 and column 255.
TEST(NativeXLS, LastCellIsOverwrittenInPlace) {
  TNativeXLS xls;
  xls.SetRow(65535);
  xls.SetCol(256);
  xls.WriteText("a");
  xls.WriteText("b");
  const std::vector<Record> cells = Cells(xls.Data());
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(Bytes(cells[1].data.begin(), cells[1].data.begin() + 4), Hex("FE FF FF 00"));
  EXPECT_EQ(Bytes(cells[0].data.begin(), cells[0].data.begin() + 4), Hex("FE FF FF 00"));
}

// NewLine goes to column 1 of the next row and stays on row 65535 once there. SetRow and SetCol
// clamp to 1..65535 and 1..256.
TEST(NativeXLS, NewLineStopsAtTheLastRow) {
  TNativeXLS xls;
  xls.SetRow(65534);
  xls.SetCol(9);
  xls.NewLine();
  EXPECT_EQ(xls.Row(), 65535);
  EXPECT_EQ(xls.Col(), 1);
  xls.NewLine();
  EXPECT_EQ(xls.Row(), 65535);
  // Out-of-range cursor values are kept inside the sheet.
  xls.SetRow(0);
  xls.SetCol(300);
  EXPECT_EQ(xls.Row(), 1);
  EXPECT_EQ(xls.Col(), 256);
}

// The result export writes rows until the cursor row reaches 65535: the last written row is
// 65534 (0-based 65533), and the file is complete.
TEST(NativeXLS, ExportLoopEndsAtTheRowStop) {
  TNativeXLS xls;
  WriteExportHead(xls);
  xls.WriteText("Match%");
  xls.NewLine();
  int lines = 0;
  // The header fills row 1, and NewLine from row 65534 reaches 65535 and ends the loop, so rows 2
  // to 65534 give 65533 lines of two cells each.
  while (xls.Row() != TNativeXLS::kMaxRow) {
    xls.WriteInteger(100);
    xls.WriteInteger(70000);
    xls.NewLine();
    ++lines;
  }
  xls.EndDocument();
  EXPECT_EQ(lines, 65533);
  const std::vector<Record> records = Records(xls.Data());
  EXPECT_EQ(records.back().id, TNativeXLS::kIdEof);
  const std::vector<Record> cells = Cells(xls.Data());
  ASSERT_EQ(cells.size(), 1u + 2u * 65533u);
  EXPECT_EQ(U16(cells.back().data, 0), 65533u);
  EXPECT_EQ(NumberOf(cells.back()), 70000.0);
}

// EndDocument adds the end record only once. Writing after the end drops the old cells and begins
// afresh, giving three begin records plus the new cell. BeginDocument alone leaves the three begin
// records, 10 + 6 + 14 = 30 bytes.
TEST(NativeXLS, DocumentLifecycle) {
  TNativeXLS xls;
  xls.WriteText("kept");
  xls.EndDocument();
  xls.EndDocument(); // a second end must not lose the cells
  EXPECT_TRUE(xls.Finished());
  ASSERT_EQ(Cells(xls.Data()).size(), 1u);
  const std::vector<Record> records = Records(xls.Data());
  EXPECT_EQ(records.back().id, TNativeXLS::kIdEof);
  EXPECT_EQ(records[records.size() - 2].id, TNativeXLS::kIdText);

  // A record written after the end starts a new document.
  xls.WriteText("new");
  EXPECT_FALSE(xls.Finished());
  const std::vector<Record> fresh = Records(xls.Data());
  ASSERT_EQ(fresh.size(), 4u);
  EXPECT_EQ(fresh[0].id, TNativeXLS::kIdBof3);
  EXPECT_EQ(TextOf(fresh[3]), "new");

  // BeginDocument starts over.
  xls.BeginDocument();
  EXPECT_EQ(xls.Data().size(), 30u);
}

// Without a name given or stored, SaveToFile returns false. A save finishes the document, so the
// file equals Data() and ends in the end record. The name is kept for a later SaveToFile() that
// writes the same bytes. The older, longer file is replaced whole, and no other file remains in
// the folder.
TEST_F(NativeXLSFile, SaveWritesTheBufferAndRemembersTheName) {
  TNativeXLS xls;
  EXPECT_FALSE(xls.SaveToFile()); // no name yet
  WriteExportHead(xls);
  xls.WriteText("Match%");
  const std::string path = dir_ + "Vellamor.xls";
  WriteFile(path, std::string(5000, 'o')); // an older, longer file is replaced
  ASSERT_TRUE(xls.SaveToFile(path));
  EXPECT_EQ(xls.FileName(), path);
  const Bytes first = ReadFile(path);
  EXPECT_EQ(first, xls.Data());
  EXPECT_EQ(Records(first).back().id, TNativeXLS::kIdEof);

  // Saving again (by the stored name) writes the same file: no second end record.
  ASSERT_TRUE(xls.SaveToFile());
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"Vellamor.xls"});
}

// A replaced file passes on its permission bits, but never the set-user-ID, set-group-ID and
// sticky bits; a symbolic link at the name is replaced itself, and the file it points to is
// never written.
TEST_F(NativeXLSFile, SaveReplacesTheNameNeverWhatALinkPointsTo) {
  const std::string real = dir_ + "real.xls";
  const std::string link = dir_ + "link.xls";
  WriteFile(real, "old");
  // 06750 adds set-user-ID and set-group-ID to rwxr-x---.
  ASSERT_EQ(::chmod(real.c_str(), 06750), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  TNativeXLS xls;
  xls.WriteInteger(5);
  // The link's name must now be a regular file holding the new data, while its target still reads
  // "old".
  ASSERT_TRUE(xls.SaveToFile(link));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(link), xls.Data());
  const Bytes old = ReadFile(real);
  EXPECT_EQ(std::string(old.begin(), old.end()), "old");

  // After a save the mode must read 0750: the permission bits survive, the two special bits do
  // not.
  ASSERT_TRUE(xls.SaveToFile(real));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(ReadFile(real), xls.Data());
}

// In a shared folder (sticky bit) a name that another user holds, a link they planted
// included, is theirs: the save is refused and nothing is written anywhere.
TEST_F(NativeXLSFile, SaveRefusesAnotherUsersNameInAStickyFolder) {
  // Giving names to another user with chown and lchown needs root, so the test is skipped
  // otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a name to another user";
  const std::string shared = dir_ + "shared/";
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = dir_ + "victim";
  WriteFile(victim, "root's file");
  const std::string planted = shared + "result.xls";
  ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
  // lchown changes the owner of the link itself, leaving the file it points to alone.
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  const std::string theirs = shared + "theirs.xls";
  WriteFile(theirs, "their sheet");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);

  TNativeXLS xls;
  xls.WriteText("x");
  EXPECT_FALSE(xls.SaveToFile(planted));
  EXPECT_FALSE(xls.SaveToFile(theirs));
  const Bytes kept = ReadFile(victim);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "root's file");
  const Bytes theirsKept = ReadFile(theirs);
  EXPECT_EQ(std::string(theirsKept.begin(), theirsKept.end()), "their sheet");
  std::vector<std::string> left = FolderEntries(shared);
  std::sort(left.begin(), left.end());
  // Only the two planted names remain, so a refused save leaves no new or temporary file behind.
  EXPECT_EQ(left, (std::vector<std::string>{"result.xls", "theirs.xls"}));
  // A name of its own in the same folder is saved as usual.
  EXPECT_TRUE(xls.SaveToFile(shared + "mine.xls"));
}

// Each bad path is tried on a fresh document. The save returns false but still records the name,
// and it finishes the buffer, so Data() equals the cells followed by the four end bytes. No stray
// file may appear in the temporary folder or in the folder standing under the name.
TEST_F(NativeXLSFile, SaveFailuresAnswerFalse) {
  TNativeXLS xls;
  xls.WriteText("x");
  const std::string folderAsTarget = dir_ + "sub";
  ASSERT_EQ(::mkdir(folderAsTarget.c_str(), 0755), 0);
  WriteFile(dir_ + "plain", "");
  const std::string cases[] = {
      dir_ + "missing/folder/out.xls", // folder does not exist
      folderAsTarget,                  // a folder stands under the name
      dir_ + "plain/out.xls",          // a file stands where a folder should
  };
  for (const std::string& path : cases) {
    xls.BeginDocument();
    xls.WriteText("x");
    const Bytes before = Concat({xls.Data(), Hex("0A 00 00 00")});
    EXPECT_FALSE(xls.SaveToFile(path)) << path;
    EXPECT_EQ(xls.FileName(), path);
    EXPECT_EQ(xls.Data(), before) << "buffer kept: " << path;
  }
  std::vector<std::string> left = FolderEntries(dir_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"plain", "sub"}));
  EXPECT_TRUE(FolderEntries(folderAsTarget).empty());
}

// A write that fails part-way (here the file-size limit stands in for a full disk) is reported
// as a failure, and the file that was there before stays whole with no leftovers beside it.
TEST_F(NativeXLSFile, FailedWriteKeepsTheOldFile) {
  const std::string path = dir_ + "sheet.xls";
  WriteFile(path, "previous sheet");
  // The file-size limit is set only in a forked child, so the test process keeps its own limit.
  // SIGXFSZ is ignored so that an oversized write returns an error instead of killing the child.
  // The 100 texts take 100 × 51 bytes, about 5100, well past 1000. _exit skips the exit handlers
  // and buffers the child copied, and exit code 0 means the save reported failure.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TNativeXLS xls;
    for (int i = 0; i < 100; ++i)
      xls.WriteText("a text of some length to pass the limit");
    ::_exit(xls.SaveToFile(path) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save answered true";
  const Bytes kept = ReadFile(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous sheet");
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"sheet.xls"});
}

// A read-only file in a writable folder is not replaced (as root the save runs in a child that
// has dropped to an unprivileged user, since root may write any file).
TEST_F(NativeXLSFile, ReadOnlyFileIsNotReplaced) {
  const std::string path = dir_ + "locked.xls";
  WriteFile(path, "keep me");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The folder is writable by everyone, so only the file's own read-only mode can stop the
  // replacement.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 2 reports that the child could not drop root rights, which the parent turns into a
    // skip.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    TNativeXLS xls;
    xls.WriteText("new");
    ::_exit(xls.SaveToFile(path) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root rights here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only file was replaced";
  const Bytes kept = ReadFile(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"locked.xls"});
}

// --- Opening the written sheet in a real spreadsheet program ---------------------------------

std::string FindOffice() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    for (const char* name : {"libreoffice", "soffice"}) {
      const std::string candidate = folder + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

// Wraps the text in single quotes for the shell; each single quote inside becomes '\'', which
// closes the quotes, adds an escaped quote and reopens them.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The sheet holds the header row, an empty row from the second NewLine, a data row with non-ASCII
// paths and numbers on both sides of 65535, and a lone cell, and the CSV must match exactly. The
// character outside Windows-1252 comes back as '?', and the empty row as six commas.
TEST_F(NativeXLSFile, SheetOpensInLibreOffice) {
  const std::string office = FindOffice();
  if (office.empty()) GTEST_SKIP() << "libreoffice / soffice not installed";

  TNativeXLS xls;
  WriteExportHead(xls);
  for (const char* head : {"Match%", "File 1", "File 2", "Size 1", "Size 2", "Date 1", "Date 2"})
    xls.WriteText(head);
  xls.NewLine();
  xls.NewLine();
  xls.WriteInteger(100);
  xls.WriteText("/home/j\u00fcrgen/Gr\u00f6\u00dfe \u00e4.jpg");
  xls.WriteText("/home/j\u00fcrgen/\u20ac \u65e5.jpg");
  xls.WriteInteger(65535);
  xls.WriteInteger(4'294'967'297LL);
  xls.WriteText("2024-01-02  13:45");
  xls.WriteText("2024-01-03");
  xls.NewLine();
  xls.WriteInteger(1);
  const std::string sheet = dir_ + "result sheet.xls";
  ASSERT_TRUE(xls.SaveToFile(sheet));

  // A profile of its own, so that no running instance or home profile is used; the CSV in UTF-8.
  const std::string command = "cd " + ShellQuote(dir_) + " && timeout 180 " + ShellQuote(office) +
                              " -env:UserInstallation=file://" + dir_ +
                              "profile --headless --norestore " +
                              "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir " +
                              ShellQuote(dir_) + " " + ShellQuote(sheet) + " >/dev/null 2>&1";
  // timeout stops a hung conversion after 180 seconds. The CSV is written into dir_ under the
  // sheet's name with a .csv ending.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes csv = ReadFile(dir_ + "result sheet.csv");
  const std::string expected = "Match%,File 1,File 2,Size 1,Size 2,Date 1,Date 2\n"
                               ",,,,,,\n"
                               "100,/home/j\u00fcrgen/Gr\u00f6\u00dfe \u00e4.jpg,"
                               "/home/j\u00fcrgen/\u20ac ?.jpg,65535,4294967297,"
                               "2024-01-02  13:45,2024-01-03\n"
                               "1,,,,,,\n";
  EXPECT_EQ(std::string(csv.begin(), csv.end()), expected);
}

// xlrd reads the code page from the sheet: no override is needed for letters beyond ASCII.
TEST_F(NativeXLSFile, SheetNamesItsCodePageToXlrd) {
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import xlrd' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "python3-xlrd not installed";
  TNativeXLS xls;
  xls.WriteText("\u00dcbergr\u00f6\u00dfe \u20ac");
  const std::string sheet = dir_ + "sheet.xls";
  ASSERT_TRUE(xls.SaveToFile(sheet));
  const std::string out = dir_ + "cell.txt";
  // The script writes the code page the workbook declares and the first cell. Reading 1252 and the
  // original letters, euro sign included, shows that the sheet names its own code page.
  const std::string script = "import xlrd, sys\n"
                             "b = xlrd.open_workbook(sys.argv[1], logfile=open('/dev/null', 'w'))\n"
                             "open(sys.argv[2], 'w', encoding='utf-8').write(\n"
                             "    '%d %s' % (b.codepage, b.sheet_by_index(0).cell_value(0, 0)))\n";
  const std::string command = python + " -c " + ShellQuote(script) + " " + ShellQuote(sheet) + " " +
                              ShellQuote(out) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes cell = ReadFile(out);
  EXPECT_EQ(std::string(cell.begin(), cell.end()), "1252 \u00dcbergr\u00f6\u00dfe \u20ac");
}

} // namespace
} // namespace vellamor
