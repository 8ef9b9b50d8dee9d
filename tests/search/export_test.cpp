/*
 * Tests the result export: the clipboard text, and the binary sheet that BuildResultSheet writes
 * into a TNativeXLS, which ReadCells reads back. Add puts records into FileSearch().CandidateList,
 * TransferResults moves them into Results().list, and the exporters read from there. CommonRoot,
 * here "/r/", is the prefix of every exported name. Process state is reset around each test.
 */
#include "search/export.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "compare/comparefixtures.h"
#include "compare/filecompare.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/passfixture.h"
#include "search/results.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "util/basics.h"

namespace vellamor {
namespace {

using testing::TempDir;

// The cells of a sheet, read back from the file's records: (row, column) 0-based -> text, with
// numbers as their decimal digits and "#" before integer-cell values.
std::map<std::pair<int, int>, std::string> ReadCells(const std::vector<std::uint8_t>& data) {
  std::map<std::pair<int, int>, std::string> cells;
  std::size_t pos = 0;
  // A little-endian 16-bit value at the given offset.
  const auto u16 = [&](std::size_t at) { return data[at] | (data[at + 1] << 8); };
  // Each record is a 2-byte id, a 2-byte body length and the body. pos always advances by that
  // length, so records of other ids are passed over.
  while (pos + 4 <= data.size()) {
    const int id = u16(pos);
    const std::size_t len = static_cast<std::size_t>(u16(pos + 2));
    const std::size_t body = pos + 4;
    // Integer cell: row at the body's start, column at +2, and the value read as 16 bits at +7.
    if (id == TNativeXLS::kIdInteger) {
      std::string text(1, '#');
      text += std::to_string(u16(body + 7));
      cells[{u16(body), u16(body + 2)}] = text;
    } else if (id == TNativeXLS::kIdNumber) {
      double v = 0;
      std::memcpy(&v, &data[body + 6], sizeof v);
      std::ostringstream out;
      out.precision(17);
      out << v;
      cells[{u16(body), u16(body + 2)}] = out.str();
    } else if (id == TNativeXLS::kIdText) {
      // Text cell: a one-byte length at +7 and the text from +8, so a cell holds at most 255
      // bytes.
      const std::size_t n = data[body + 7];
      cells[{u16(body), u16(body + 2)}] =
          std::string(reinterpret_cast<const char*>(&data[body + 8]), n);
    }
    pos = body + len;
  }
  return cells;
}

class ExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetProcessState();
    FileSearch().CommonRoot = "/r/";
    // Clears the candidate list so records from an earlier test do not carry over.
    ResetCandidateList();
  }
  void TearDown() override { testing::ResetProcessState(); }

  static void Add(const std::string& name, int group, int percent, std::int64_t size,
                  std::int64_t unixTime = 1700000000) {
    TCandidateRec* r = NewCandidateRec();
    r->Group = group;
    r->MatchPercent = static_cast<std::uint8_t>(percent);
    r->Size = size;
    // Unix seconds are turned into the file time that the export formats.
    r->LastWriteTime = FileTimeFromUnix(unixTime, 0);
    FileSearch().CandidateList->Add(name, r);
  }
};

TEST_F(ExportTest, ClipboardTextOfTwoGroups) {
  // An empty list gives empty text.
  EXPECT_EQ(ResultClipboardText(Results().list), "");
  Add("a", 0, 100, 10);
  Add("b", 0, 100, 10);
  Add("c", 2, 100, 10);
  Add("d", 2, 100, 10);
  TransferResults();
  // Each group is framed by "-" lines, before the first and after the last as well, with CRLF line
  // ends.
  EXPECT_EQ(ResultClipboardText(Results().list), "-\r\n/r/a\r\n/r/b\r\n-\r\n/r/c\r\n/r/d\r\n-\r\n");
}

TEST_F(ExportTest, SheetHasOneRowPerPairAndAnEmptyRowBeforeEachGroup) {
  testing::ScopedEnv tz("TZ", "UTC");
  // TZ is set to UTC so dates do not depend on the machine's zone.
  tzset();
  Add("A", 0, 100, 70000, 1700000000); // 2023-11-14 22:13:20
  Add("B", 0, 97, 5, 1600000000);      // 2020-09-13 12:26:40
  Add("C", 0, 64, 12884901893, 0);     // 12 GiB + 5
  // Groups 0 and 3 each start with a header-free empty row, whatever their group numbers.
  Add("D", 3, 100, 1);
  Add("E", 3, 1, 2);
  TransferResults();
  TNativeXLS xls;
  // Each group gives one row per later member, paired with the group's first. Match% comes from
  // the later member, so A-B shows 97, and date view 1 shows dates only.
  BuildResultSheet(xls, Results().list, 1);
  auto cells = ReadCells(xls.Data());
  // Sizes 5, 1 and 2 come as integer cells, while 70000 and 12884901893 come as number cells.
  const std::map<std::pair<int, int>, std::string> expected = {
      {{0, 0}, "Match%"},
      {{0, 1}, "File 1"},
      {{0, 2}, "File 2"},
      {{0, 3}, "Size 1"},
      {{0, 4}, "Size 2"},
      {{0, 5}, "Date 1"},
      {{0, 6}, "Date 2"},
      // row 1 empty
      {{2, 0}, "#97"},
      {{2, 1}, "/r/A"},
      {{2, 2}, "/r/B"},
      {{2, 3}, "70000"},
      {{2, 4}, "#5"},
      {{2, 5}, "2023-11-14"},
      {{2, 6}, "2020-09-13"},
      {{3, 0}, "#64"},
      {{3, 1}, "/r/A"},
      {{3, 2}, "/r/C"},
      {{3, 3}, "70000"},
      {{3, 4}, "12884901893"},
      {{3, 5}, "2023-11-14"},
      {{3, 6}, "1970-01-01"},
      // row 4 empty
      {{5, 0}, "#1"},
      {{5, 1}, "/r/D"},
      {{5, 2}, "/r/E"},
      {{5, 3}, "#1"},
      {{5, 4}, "#2"},
      {{5, 5}, "2023-11-14"},
      {{5, 6}, "2023-11-14"},
  };
  EXPECT_EQ(cells, expected);

  // Date and time with date view 2.
  BuildResultSheet(xls, Results().list, 2);
  cells = ReadCells(xls.Data());
  // Date and time are split by two spaces, with no seconds.
  EXPECT_EQ(cells[std::make_pair(2, 5)], "2023-11-14  22:13");
  EXPECT_EQ(cells[std::make_pair(2, 6)], "2020-09-13  12:26");
}

TEST_F(ExportTest, ExactSearchGivesHundredForContentsAndOneForNames) {
  TempDir dir;
  FileSearch().CommonRoot = dir.path();
  const std::string bytes = testing::RandomBytes(500, 1);
  const std::vector<std::string> files = {dir.WriteFile("a/x.txt", bytes),
                                          dir.WriteFile("b/x.txt", bytes)};
  for (bool contents : {true, false}) {
    // The files are listed afresh for each pass, since the previous pass's results have been
    // transferred.
    testing::ListFiles(files);
    TSeekOptionsRec o;
    o.CompareContents = contents;
    o.CompareNames = !contents;
    o.SimilarNames = false;
    // ExactPass needs the compare buffers allocated; they are freed right after.
    ASSERT_TRUE(AllocCompareBuffers());
    EXPECT_EQ(ExactPass(o).count, 1);
    FreeCompareBuffers();
    TransferResults();
    TNativeXLS xls;
    BuildResultSheet(xls, Results().list, 1);
    // The same pair is worth 100 when contents are compared and 1 when only names are.
    EXPECT_EQ((ReadCells(xls.Data())[{2, 0}]), contents ? "#100" : "#1");
  }
}

TEST_F(ExportTest, SheetStopsAtTheLastRowAndLongPathsAreCut) {
  const std::string longName = std::string(300, 'n');
  Add(longName, 0, 100, 1);
  // 70001 records in one group are more pairs than the sheet has rows for.
  for (int i = 0; i < 70000; ++i)
    Add("m", 0, 100, 1);
  TransferResults();
  TNativeXLS xls;
  BuildResultSheet(xls, Results().list, 1);
  const auto cells = ReadCells(xls.Data());
  int memberRows = 0;
  int lastRow = 0;
  for (const auto& [at, text] : cells) {
    if (at.second == 2 && at.first > 0) ++memberRows;
    lastRow = std::max(lastRow, at.first);
  }
  // Writing stops when the cursor reaches the writer's last row (65535, 1-based): the pairs
  // fill rows 3 to 65534.
  EXPECT_EQ(lastRow, TNativeXLS::kMaxRow - 2);
  EXPECT_EQ(memberRows, TNativeXLS::kMaxRow - 3);
  // Paths are cut to their first 255 bytes, the limit of a text cell.
  EXPECT_EQ((cells.at({2, 1})), ("/r/" + longName).substr(0, 255));

  TempDir dir;
  // A sheet filled to its last row still saves.
  EXPECT_TRUE(xls.SaveToFile(dir.Path("big.xls")));
}

TEST_F(ExportTest, WriteResultSheetReplacesAFileAndFailsWithoutHarm) {
  TempDir dir;
  Add("a", 0, 100, 10);
  Add("b", 0, 100, 10);
  TransferResults();
  const std::string target = dir.WriteFile("out.xls", "old contents");
  // The existing file is replaced by exactly the bytes that BuildResultSheet and EndDocument give
  // with the current date view.
  EXPECT_TRUE(WriteResultSheet(target));
  std::ifstream in(target, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  TNativeXLS xls;
  BuildResultSheet(xls, Results().list, Results().dateView);
  xls.EndDocument();
  EXPECT_EQ(written, std::string(xls.Data().begin(), xls.Data().end()));

  // A folder in the way, or a folder that does not exist: false, and nothing is lost.
  const std::string folder = dir.MakeDir("taken.xls");
  dir.WriteFile("taken.xls/inside", "keep");
  // A folder in the way makes the write fail, and its contents stay.
  EXPECT_FALSE(WriteResultSheet(dir.Path("taken.xls")));
  struct stat st {};
  EXPECT_EQ(::stat(dir.Path("taken.xls/inside").c_str(), &st), 0);
  EXPECT_FALSE(WriteResultSheet(dir.Path("missing/out.xls")));
  // A missing parent folder and an empty path both give false.
  EXPECT_FALSE(WriteResultSheet(""));
}

} // namespace
} // namespace vellamor
