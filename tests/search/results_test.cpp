/*
 * Checks how grouped search candidates become result rows, and how a row's size and date are shown
 * as text. Each test fills the global candidate list through Add and calls TransferResults. It
 * then reads the shared result list back through Rows, Record, Name and Path. SetUp and TearDown
 * reset all process state, so no test sees candidates or results left by another.
 */
#include "search/results.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "search/filesearch.h"
#include "support/processstate.h"
#include "support/tempdir.h"
#include "util/basics.h"

namespace vellamor {
namespace {

class ResultsTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetProcessState();
    // Path joins this root with the stored name, so a candidate added as "m1a" reads back as
    // "/data/m1a".
    FileSearch().CommonRoot = "/data/";
    ResetCandidateList();
  }
  void TearDown() override { testing::ResetProcessState(); }

  // Adds a candidate as a pass leaves it: group (-1 none) and percent.
  static void Add(const std::string& name, int group, int percent, std::int32_t size = 1000) {
    TCandidateRec* r = NewCandidateRec();
    r->Group = group;
    r->MatchPercent = static_cast<std::uint8_t>(percent);
    r->Size = size;
    FileSearch().CandidateList->Add(name, r);
  }

  // Rows prints one line per row, as "name gGroup [first] percent", so a whole transfer can be
  // checked with one string compare.
  static std::string Rows() {
    std::string out;
    const TResultList& list = Results().list;
    for (int i = 0; i < list.Count(); ++i) {
      const TCandidateRec* r = list.Record(i);
      out += list.Name(i) + " g" + std::to_string(r->Group) + (r->GroupFirst ? " first" : "") +
             " " + std::to_string(r->MatchPercent) + "\n";
    }
    return out;
  }
};

// The group number of each row becomes the row index of its head: h1 lands at row 0 (g0), h3 at
// row 3 (g3) and h8 at row 6 (g6).
TEST_F(ResultsTest, TransferPutsEachGroupAfterItsHeadInListOrder) {
  Add("x0", -1, 0);
  Add("h1", 1, 100);
  Add("m1a", 1, 90);
  Add("h3", 3, 100);
  Add("m3a", 3, 70);
  Add("m1b", 1, 80); // after another group's head
  Add("x6", -1, 0);
  Add("m3b", 3, 65);
  Add("h8", 8, 100);
  Add("m8", 8, 100);
  Add("stray", 6, 50); // names a file that heads no group: not shown
  // Eleven candidates go in. x0 and x6 have no group and stray has no head, so 8 rows are left.
  EXPECT_EQ(TransferResults(), 8);
  EXPECT_EQ(Rows(), "h1 g0 first 100\n"
                    "m1a g0 90\n"
                    "m1b g0 80\n"
                    "h3 g3 first 100\n"
                    "m3a g3 70\n"
                    "m3b g3 65\n"
                    "h8 g6 first 100\n"
                    "m8 g6 100\n");
  EXPECT_EQ(Results().list.Count(), 8);
  EXPECT_EQ(FileSearch().CandidateList->Count(), 0); // the rest was freed
  EXPECT_EQ(Results().list.Path(1), "/data/m1a");
}

TEST_F(ResultsTest, GroupColoursCycleAndNeighboursDiffer) {
  for (int g = 0; g < 8; ++g) {
    std::string head = "h";
    std::string member = "m";
    head += std::to_string(g);
    member += std::to_string(g);
    Add(head, 2 * g, 100);
    Add(member, 2 * g, 100);
  }
  ASSERT_EQ(TransferResults(), 16);
  // Groups with an even index expect 0xFFFFFF, and groups with an odd index cycle through the
  // other three values in turn.
  const std::uint32_t expected[8] = {0xFFFFFF, 0xD0FFD0, 0xFFFFFF, 0xD0D0FF,
                                     0xFFFFFF, 0xE0E0E0, 0xFFFFFF, 0xD0FFD0};
  for (int g = 0; g < 8; ++g) {
    EXPECT_EQ(Results().list.Record(2 * g)->Colour, expected[g]) << g;
    EXPECT_EQ(Results().list.Record(2 * g + 1)->Colour, expected[g]) << g;
    if (g > 0) {
      // The two booleans differ only when exactly one side of each group boundary is 0xFFFFFF.
      EXPECT_NE(Results().list.Record(2 * g)->Colour == 0xFFFFFF,
                Results().list.Record(2 * g - 1)->Colour == 0xFFFFFF);
    }
  }
}

TEST_F(ResultsTest, RootStaysWithTheRowsAndClearingFreesThem) {
  Add("h", 0, 100);
  Add("m", 0, 1);
  TransferResults();
  FileSearch().CommonRoot = "/elsewhere/"; // a new search begins
  EXPECT_EQ(Results().list.Path(0), "/data/h");
  // Lookups outside the list give an empty name and a null record, and do not fail.
  EXPECT_EQ(Results().list.Name(5), "");
  EXPECT_EQ(Results().list.Record(-1), nullptr);
  ClearResults();
  EXPECT_TRUE(Results().list.Empty());

  // A placeholder certain file keeps its mark through the transfer.
  ResetCandidateList();
  // With an empty root, an absolute name such as "/a/holiday.jpg" comes back as its own path.
  FileSearch().CommonRoot.clear();
  Add("Holiday.JPG", 0, 100, 0);
  FileSearch().CandidateList->Record(0)->Placeholder = 1;
  Add("/a/holiday.jpg", 0, 1);
  EXPECT_EQ(TransferResults(), 2);
  EXPECT_EQ(Results().list.Record(0)->Placeholder, 1);
  EXPECT_EQ(Results().list.Path(1), "/a/holiday.jpg");
  // Nothing grouped: an empty result.
  ResetCandidateList();
  Add("a", -1, 0);
  EXPECT_EQ(TransferResults(), 0);
  EXPECT_TRUE(Results().list.Empty());
}

TEST_F(ResultsTest, SizeText) {
  FileSearch().NumberLocale.assign(1, 'C');
  struct Case {
    std::int64_t size;
    const char* text;
  };
  // 1535 bytes is just under 1.5 KB and shows 1, while 1536 is exactly 1.5 and shows 2, so a half
  // rounds up. Zero still shows 1 KB, and 12884901893 needs more than 32 bits.
  for (const Case c : {Case{0, " 1 KB "}, Case{1, " 1 KB "}, Case{1023, " 1 KB "},
                       Case{1535, " 1 KB "}, Case{1536, " 2 KB "}, Case{2147483647, " 2097152 KB "},
                       Case{12884901893, " 12582912 KB "}}) {
    TCandidateRec r{};
    r.Size = c.size;
    EXPECT_EQ(ResultSizeText(r), c.text) << c.size;
  }
  TCandidateRec placeholder{};
  placeholder.Placeholder = 1;
  EXPECT_EQ(ResultSizeText(placeholder), "- ");
}

TEST_F(ResultsTest, DateText) {
  // Setting TZ and then calling tzset pins the time zone, so the expected clock times hold on any
  // machine.
  testing::ScopedEnv tz("TZ", "UTC");
  tzset();
  TCandidateRec r{};
  // 2024-02-29 13:45:59.999 UTC
  r.LastWriteTime = FileTimeFromUnix(1709214359, 999000000);
  EXPECT_EQ(ResultDateText(r, 1), "2024-02-29");
  EXPECT_EQ(ResultDateText(r, 0), "2024-02-29");
  // 13:45:59.999 shows as 13:45, so the minutes are cut off and not rounded up.
  EXPECT_EQ(ResultDateText(r, 2), "2024-02-29  13:45");
  r.LastWriteTime = FileTimeFromUnix(946684799, 0); // 1999-12-31 23:59:59
  EXPECT_EQ(ResultDateText(r, 2), "1999-12-31  23:59");
  r.Placeholder = 1;
  EXPECT_EQ(ResultDateText(r, 2), "virtuell");
}

} // namespace
} // namespace vellamor
