/*
 * Tests TQStringList, a list of strings each paired with an Object value, with optional sorting, a
 * duplicate policy, case sensitivity, change callbacks and stepwise capacity growth. Strings
 * copies the entries out in order for comparison.
 */
#include "util/qstringlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vellamor {
namespace {

std::vector<std::string> Strings(const TQStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i)
    out.push_back(list.String(i));
  return out;
}

TEST(TQStringList, OutsideIndicesReadEmptyAndWritesDoNothing) {
  TQStringList list;
  list.AddObject("a", 11);
  list.AddObject("b", 22);
  int changes = 0;
  list.onChange = [&] { ++changes; };
  for (int bad : {-1, 2, 1000}) {
    EXPECT_EQ(list.String(bad), "") << bad;
    EXPECT_EQ(list.ObjectAt(bad), 0) << bad;
    list.SetString(bad, "x");
    list.SetObject(bad, 99);
    list.Delete(bad);
    list.Exchange(bad, 0);
    list.Exchange(0, bad);
  }
  // With Count 2, -1 and 3 are outside the 0..Count range that Insert accepts.
  list.Insert(-1, "x");
  list.Insert(3, "x");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.ObjectAt(1), 22);
  // Inserting at Count() appends.
  list.Insert(2, "c");
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TQStringList, SortedAddReturnsPresentIndexAndIgnoresInsertAndReplace) {
  TQStringList list;
  list.SetSorted(true);
  // Case-insensitive order is anfang < Mitte < zuletzt: "anfang" goes before "Mitte" at 0 and
  // pushes it to 1, then "zuletzt" lands at 2.
  EXPECT_EQ(list.AddObject("Mitte", 1), 0);
  EXPECT_EQ(list.AddObject("anfang", 2), 0);
  EXPECT_EQ(list.AddObject("zuletzt", 3), 2);
  // Already present (case-insensitively): the present entry's index, nothing added.
  EXPECT_EQ(list.AddObject("MITTE", 4), 1);
  EXPECT_EQ(list.Count(), 3);
  // The present entry keeps its own object, 1, not the 4 offered.
  EXPECT_EQ(list.ObjectAt(1), 1);
  // The error setting behaves like ignore.
  list.SetDuplicates(TQStringList::Duplicates::Error);
  EXPECT_EQ(list.Add("Anfang"), 0);
  EXPECT_EQ(list.Count(), 3);
  // Accepted duplicates are added next to their equal.
  list.SetDuplicates(TQStringList::Duplicates::Accept);
  int at = list.Add("mitte");
  EXPECT_TRUE(at == 1 || at == 2);
  EXPECT_EQ(list.Count(), 4);
  // Insert and replace would break the order: ignored.
  list.Insert(0, "zzz");
  list.SetString(0, "zzz");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.String(0), "anfang");
  // The second "mitte" moved "zuletzt" from 2 to 3.
  EXPECT_EQ(list.IndexOf("ZULETZT"), 3);
  EXPECT_EQ(list.IndexOf("fehlt"), -1);
}

TEST(TQStringList, CaseSensitiveListKeepsTextsThatDifferInCase) {
  TQStringList list;
  list.SetCaseSensitive(true);
  list.SetSorted(true);
  list.Add("Datum");
  list.Add("datum");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_GE(list.IndexOf("datum"), 0);
  EXPECT_EQ(list.IndexOf("DATUM"), -1);
}

TEST(TQStringList, CompareIgnoresCaseOfNonAsciiLetters) {
  TQStringList list;
  EXPECT_EQ(list.Compare("ÄRGER", "ärger"), 0);
  EXPECT_EQ(list.Compare("ÇIĞ", "çığ"), 0);
  EXPECT_NE(list.Compare("a", "b"), 0);
  // "a" before "B" shows the order is not by raw byte, where 'B' (0x42) sorts before 'a' (0x61).
  EXPECT_LT(list.Compare("a", "B"), 0);
  EXPECT_GT(list.Compare("b", "A"), 0);
  // Texts that are not valid UTF-8 are compared too, consistently.
  EXPECT_EQ(list.Compare("\xFF\xFE", "\xFF\xFE"), 0);
  EXPECT_NE(list.Compare("\xFF", "\xFE"), 0);
  EXPECT_EQ(list.Compare("\xFF", "\xFE"), -list.Compare("\xFE", "\xFF"));
  list.SetCaseSensitive(true);
  EXPECT_NE(list.Compare("ÄRGER", "ärger"), 0);
}

TEST(TQStringList, SortOrdersManyEntriesAndBinarySearchFindsEach) {
  // A fixed seed makes the run repeatable; words of 1 to 8 letters from a-e and A-E give many
  // case-insensitive duplicates.
  std::mt19937 rng(7);
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    int len = 1 + static_cast<int>(rng() % 8);
    for (int j = 0; j < len; ++j)
      w += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 5);
    words.push_back(w);
  }
  TQStringList list;
  for (std::size_t i = 0; i < words.size(); ++i)
    list.AddObject(words[i], static_cast<TQStringList::Object>(i));
  // Already sorted input and all-equal input are the quicksort's hard cases.
  for (int i = 0; i < 500; ++i)
    list.Add("same");
  // 2500 = 2000 words + 500 "same", so the unsorted list kept every duplicate.
  list.Sort();
  ASSERT_EQ(list.Count(), 2500);
  for (int i = 1; i < list.Count(); ++i)
    ASSERT_LE(list.Compare(list.String(i - 1), list.String(i)), 0) << i;
  // Sorting again feeds the sort already sorted input.
  list.Sort();
  list.SetDuplicates(TQStringList::Duplicates::Accept);
  list.SetSorted(true);
  for (const auto& w : words) {
    int at = list.IndexOf(w);
    ASSERT_GE(at, 0) << w;
    EXPECT_EQ(list.Compare(list.String(at), w), 0);
    // The leftmost equal entry is found.
    EXPECT_TRUE(at == 0 || list.Compare(list.String(at - 1), w) < 0);
  }
}

TEST(TQStringList, CapacityGrowsByFourThenSixteenThenAQuarter) {
  TQStringList list;
  std::vector<int> capacities;
  for (int i = 0; i < 200; ++i) {
    list.Add(std::to_string(i));
    if (capacities.empty() || capacities.back() != list.Capacity())
      capacities.push_back(list.Capacity());
  }
  // Steps of 4 up to 12, then 16 up to 76, then a quarter rounded down: 76+19=95, 95+23=118,
  // 118+29=147, 147+36=183, 183+45=228.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183, 228}));
  // Capacity never drops below the count.
  list.SetCapacity(10);
  // Asking for 10 with 200 entries leaves 228 rather than trimming to the count.
  EXPECT_EQ(list.Capacity(), 228);
}

TEST(TQStringList, NotifiesAroundEveryChangeButNotDuringAnUpdate) {
  TQStringList list;
  std::string log;
  list.onChanging = [&] { log += '<'; };
  list.onChange = [&] { log += '>'; };
  list.Add("b");
  list.Add("a");
  list.Exchange(0, 1);
  list.SetObject(0, 5);
  list.Delete(1);
  // Five changes, each bracketed by one onChanging and one onChange.
  EXPECT_EQ(log, "<><><><><>");
  log.clear();
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("x");
  list.Add("y");
  list.EndUpdate();
  list.Add("z");
  list.EndUpdate();
  // Three adds inside two nested updates give a single pair in total.
  EXPECT_EQ(log, "<>");
  log.clear();
  list.EndUpdate(); // an unbalanced end is harmless
  list.Clear();
  // Clear after the extra EndUpdate still notifies once, so the update depth did not go negative.
  EXPECT_EQ(log, "<>");
}

TEST(TQStringList, ShortStringAddTakesTheLengthPrefix) {
  TQStringList list;
  // The first byte gives the length 5, so the trailing "XY" is not read.
  const unsigned char text[] = {5, 'H', 'a', 'l', 'l', 'o', 'X', 'Y'};
  EXPECT_EQ(list.AddShort(text, 42), 0);
  EXPECT_EQ(list.String(0), "Hallo");
  EXPECT_EQ(list.ObjectAt(0), 42);
  // A null pointer adds nothing and returns -1.
  EXPECT_EQ(list.AddShort(nullptr, 1), -1);
  EXPECT_EQ(list.Count(), 1);
}

} // namespace
} // namespace vellamor
