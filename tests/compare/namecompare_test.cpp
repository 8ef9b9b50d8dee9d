/*
 * Table-driven checks of the file-name comparison helpers: NamesMatch under its two switches,
 * NameDistancePercent, StripCopyMarks and FileTypeGroup. Every NamesMatch case goes through
 * ExpectMatches, which also runs it with the paths swapped, so each expectation asserts that the
 * comparison is symmetric. The cases cover case folding of ASCII and non-ASCII code points,
 * invalid UTF-8 compared byte by byte, removal of copy marks, extension groups and the
 * edit-distance limit for similar names.
 */
#include "compare/namecompare.h"

#include <gtest/gtest.h>

#include <string>

namespace vellamor {
namespace {

// One NamesMatch expectation: the two paths, the switches in the order NamesMatch takes them, and
// the answer expected in both argument orders.
struct MatchCase {
  const char* path1;
  const char* path2;
  bool similar;
  bool differentExts;
  bool expected;
};

// Checks each case twice, the second time with the paths swapped. The switches are printed because
// the same path pair appears under several switch settings.
void ExpectMatches(const MatchCase* begin, const MatchCase* end) {
  for (const MatchCase* c = begin; c != end; ++c) {
    EXPECT_EQ(NamesMatch(c->path1, c->path2, c->similar, c->differentExts), c->expected)
        << "'" << c->path1 << "' vs '" << c->path2 << "' similar=" << c->similar
        << " differentExts=" << c->differentExts;
    EXPECT_EQ(NamesMatch(c->path2, c->path1, c->similar, c->differentExts), c->expected)
        << "swapped: '" << c->path1 << "' vs '" << c->path2 << "'";
  }
}

// "Report.doc" against "REPORT" is true with differentExts alone but false with similar alone,
// because similar still needs equal or grouped extensions. "archive.tar.gz" matches
// "ARCHIVE.TAR.bz2" because only the part after the last dot is dropped, leaving "archive.tar" on
// both sides. Copy marks matter only in similar mode. 1 edit in 8 truncates to 12 percent and
// passes, while 2 in 11 gives 18 and fails, so the limit lies between those two values.
TEST(NamesMatchTest, SwitchTable) {
  const MatchCase cases[] = {
      // Neither switch: whole names, ignoring case; only the last path component counts.
      {"a/Photo.jpg", "b/photo.JPG", false, false, true},
      {"a/Photo.jpg", "b/photo.jpeg", false, false, false},
      {"/x/y/Photo.jpg", "Photo.jpg", false, false, true},
      {"same/name.jpg", "same/other.jpg", false, false, false},
      // Different extensions only: names without extension, extensions free.
      {"a/Photo.jpg", "b/photo.jpeg", false, true, true},
      {"Report.doc", "report.pdf", false, true, true},
      {"Report.doc", "REPORT", false, true, true},
      {"README", "readme.txt", false, true, true},
      {"dir.v2/readme", "readme", false, true, true}, // a dot in a folder is no extension
      {"Report.doc", "Reports.doc", false, true, false},
      {"archive.tar.gz", "ARCHIVE.TAR.bz2", false, true, true},
      // Similar names only: extensions equal or in one group.
      {"a/Photo.jpg", "b/photo.jpeg", true, false, true},
      {"IMG_0001.JPG", "IMG_0001.PNG", true, false, true},
      {"SONG.MP3", "SONG.AVI", true, false, false},
      {"DATA.XYZ", "DATA.ABC", true, false, false},
      {"DATA.XYZ", "DATA.XYZ", true, false, true},
      {"Report.doc", "REPORT", true, false, false}, // "DOC" against no extension
      {"Copy of Holiday.jpg", "Holiday.jpg", true, false, true},
      {"Kopie von Urlaub.jpg", "urlaub.jpg", true, false, true},
      {"Holiday (1).jpg", "Holiday.jpg", true, false, true},
      {"Holiday (7).jpg", "Holiday.jpg", true, false, false}, // 4 edits in 11 characters
      {"Holidays.jpg", "Holiday.jpg", true, false, true},     // 1 edit in 8
      {"Copy of Holiday.jpg", "Holiday.jpg", false, false, false},
      // Both: extensions free, similar names.
      {"SONG.MP3", "SONG.AVI", true, true, true},
      {"DATAFILE.XYZ", "datafile_.abc", true, true, true},
      {"Copy of Holiday.jpg", "Holiday.png", true, true, true},
      {"Holiday (7).jpg", "Holiday.png", true, true, false},
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// Upper-casing folds Latin and Greek letters but not accents, so "Äpfel" stays apart from "Apfel".
// Distances count code points: "Sommerfést" is 1 edit in 10, 10 percent, whereas counting UTF-8
// bytes would give 2 in 11, 18 percent, which the last case shows is rejected.
TEST(NamesMatchTest, NonAsciiNamesAreCodePointsInUpperCase) {
  const MatchCase cases[] = {
      {"Äpfel.jpg", "äpfel.JPG", false, false, true},
      {"ÉTÉ.txt", "été.TXT", false, false, true},
      {"Ωmega.png", "ωMEGA.png", false, false, true},
      {"Äpfel.jpg", "Apfel.jpg", false, false, false},
      // One accented letter is one edit: 1 in 10 characters, not 2 in 11 bytes.
      {"Sommerfest.jpg", "Sommerfést.jpg", true, false, true},
      {"Ferienfotos.jpg", "Ferienfötös.jpg", true, false, false}, // 2 in 11 is 18 %
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// A byte outside a valid sequence is compared as itself: ASCII letters around it still fold, but
// it neither folds as a Latin-1 letter nor equals the UTF-8 spelling of that letter.
// "Urlaubsbild\xE4" against the doubled byte is 1 edit in 13, 7 percent. A lone \xC3 is a cut
// sequence, so it stays one raw byte.
TEST(NamesMatchTest, InvalidUtf8NamesAreComparedByTheirBytes) {
  const MatchCase cases[] = {
      {"Bild\xE4.jpg", "BILD\xE4.JPG", false, false, true},  // ASCII letters still fold
      {"Bild\xE4.jpg", "Bild\xC4.jpg", false, false, false}, // no Latin-1 case folding
      {"Bild\xE4.jpg", "Bildä.jpg", false, false, false},
      {"Urlaubsbild\xE4.jpg", "Urlaubsbild\xE4\xE4.jpg", true, false, true},
      {"x.\xFF", "X.\xFF", false, false, true},
      {"x.\xFF", "x.\xFE", true, false, false},                     // unknown extensions, no group
      {"\xC3", "\xC3\xA4", false, false, false},                    // a cut sequence is a raw byte
      {"\xED\xA0\x80.txt", "\xED\xA0\x80.TXT", false, false, true}, // encoded surrogate
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// Edit distance times 100 over the longer length, truncated: 1 of 6 gives 16 rather than 17,
// KITTEN/SITTING 3 of 7 gives 42, and the rotation needs 2 edits of 8 for 25. Two empty names give
// 0 with no division. A length gap of 10 answers 100 outright, although 10 edits in 11 would
// compute as 90; a gap of 9 is computed, 9 of 10 being 90. Letters are compared exactly here, so
// "abc" and "ABC" differ by 3 of 3.
TEST(NameDistancePercentTest, EditDistanceRelativeToTheLongerName) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "A", 100},
      {"ABC", "ABC", 0},
      {"ABCDEFG", "ABCDEFX", 14},
      {"ABCDEF", "ABCDEX", 16},
      {"A", "ABCDEFGHIJK", 100}, // lengths differ by 10
      {"A", "ABCDEFGHIJ", 90},   // by 9: computed
      {"KITTEN", "SITTING", 42},
      {"ABCDEFGH", "BCDEFGHA", 25}, // deletion and insertion
      {"abc", "ABC", 100},          // characters compared exactly
      {"ABCDEFé", "ABCDEFe", 14},   // one code point, one edit
      {"ÄÖÜ", "ÄOÜ", 33},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameDistancePercent(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(NameDistancePercent(c.b, c.a), c.expected) << c.b << " / " << c.a;
  }
}

// Input is already in upper case. Leading "COPY OF" or "KOPIE VON" marks, optionally numbered, and
// trailing "(n)" marks are removed repeatedly, along with surrounding whitespace, and the result
// tells whether the name changed. Per the cases, trailing (1) to (3) go but (4) stays, and "(0)"
// is no leading mark. A leading mark needs whitespace after it. A lone "(2)" is kept, as "(1)" and
// "COPY OF  (2)" show.
TEST(StripCopyMarksTest, RemovesLeadingAndTrailingMarks) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  };
  const Case cases[] = {
      {"COPY OF REPORT", "REPORT", true},
      {"COPY (2) OF REPORT", "REPORT", true},
      {"KOPIE VON KOPIE VON BILD", "BILD", true},
      {"KOPIE (3) VON BILD", "BILD", true},
      {"REPORT (2)", "REPORT", true},
      {"REPORT (3) (1)", "REPORT", true},
      {"REPORT(1)", "REPORT", true},
      {"REPORT (4)", "REPORT (4)", false},
      {"COPY OF X", "X", true},
      {"COPY OFX", "COPY OFX", false},
      {"COPY (0) OF X", "COPY (0) OF X", false},
      {"COPY (2)OF X", "COPY (2)OF X", false},
      {"COPY OF REPORT (2)", "REPORT", true},
      {"COPY OF COPY (3) OF X", "X", true},
      {"  COPY OF REPORT\t", "REPORT", true},
      {"(1)", "(1)", false},
      {"COPY OF  (2)", "(2)", true},
      {"COPY OF É", "É", true},        // nine characters, ten bytes
      {"COPY OFÉ", "COPY OFÉ", false}, // eight characters, nine bytes
      {"COPY OF \xFF", "\xFF", true},  // a raw byte is kept as it is
      {"REPORT", "REPORT", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    std::string name = c.in;
    EXPECT_EQ(StripCopyMarks(name), c.changed) << c.in;
    EXPECT_EQ(name, c.out) << c.in;
  }
}

// Groups are numbered from 1 in list order, with 0 for none. The extension must equal one whole
// listed word in upper case, so lower case, a prefix such as "PE", a longer word, a leading space
// or two words all give 0.
TEST(FileTypeGroupTest, FirstGroupWhoseListHoldsTheWord) {
  struct Case {
    const char* ext;
    int group;
  };
  const Case cases[] = {
      {"DOC", 1},  {"PDF", 1}, {"JPG", 2}, {"JPEG", 2},    {"PNG", 2},  {"MP3", 3},  {"AU", 3},
      {"AIFF", 3}, {"AVI", 4}, {"M4V", 4}, {"ISO", 5},     {"CCD", 5},  {"", 0},     {"XYZ", 0},
      {"jpg", 0},  {"PE", 0},  {"MP", 0},  {"JPG BMP", 0}, {" JPG", 0}, {"JPGX", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileTypeGroup(c.ext), c.group) << "'" << c.ext << "'";
}

} // namespace
} // namespace vellamor
