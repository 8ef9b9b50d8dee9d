/*
 * Checks the name index against the pairwise name comparison it stands in for. Normalized keys
 * must agree with NamesMatch on every pair of awkward names in all four mode combinations.
 * MaxStemDistance is pinned at the edges of its percentage rule. A built TNameIndex must give each
 * entry exactly the later entries NamesMatch accepts, and Partners must drop entries its filter
 * rejects and never report entries built as absent.
 */
#include "search/nameindex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compare/namecompare.h"

namespace vellamor {
namespace {

// Each pair of names here tests one edge: case-only differences, bytes that are not valid UTF-8,
// non-ASCII letters, leading dots, missing or trailing-dot extensions, several dots, padding
// spaces, and long stems differing by one letter.
const char* const kOddNames[] = {
    "Report.txt",
    "report.TXT",
    "Copy of report.txt",
    "KOPIE (2) VON report.txt",
    "report (1).txt",
    "report (3).doc",
    "report (4).txt",
    "report.pdf",
    "reports.txt",
    "rep\xffort.txt",
    "M\xc3\xbcller.jpg",
    "M\xc3\x9cLLER.JPEG",
    "f\xc4\xb1le.png",
    "FILE.png",
    ".hidden",
    ".HIDDEN",
    "noext",
    "NOEXT",
    "a.b.c.gif",
    "A.B.C.tif",
    "  spaced  .txt",
    "spaced.txt",
    "x.",
    "X.",
    "\xe2\x82\xac.mp3",
    "\xe2\x82\xac.wav",
    "copy of x.jpg",
    "x.jpg",
    "data_final_version.iso",
    "data_final_versiom.bin",
    "\xc3\x9f.txt",
    "SS.txt",
};

// Name keys say exactly what NamesMatch says, in all four modes.
TEST(NameIndexTest, KeysAgreeWithNamesMatch) {
  // Bit 0 of mode turns on similar names and bit 1 turns on different extensions, so modes 0 to 3
  // cover every combination.
  for (int mode = 0; mode < 4; ++mode) {
    const bool similar = mode & 1;
    const bool exts = mode & 2;
    for (const char* a : kOddNames) {
      const NormalizedName ka = NormalizeName(a, similar, exts);
      for (const char* b : kOddNames) {
        const NormalizedName kb = NormalizeName(b, similar, exts);
        // The index may bucket names by these keys only if this test on the keys alone gives the
        // same answer as the full comparison.
        const bool keys =
            ka.cls == kb.cls && (similar ? StemsSimilar(ka.stem, kb.stem) : ka.stem == kb.stem);
        EXPECT_EQ(keys, NamesMatch(a, b, similar, exts)) << a << " | " << b << " mode " << mode;
      }
    }
  }
}

TEST(NameIndexTest, StemDistanceLimits) {
  struct Case {
    int longer;
    int distance;
  };
  // dist * 100 / longer must stay below 15.
  for (const Case c : {Case{1, 0}, Case{6, 0}, Case{7, 1}, Case{13, 1}, Case{14, 2}, Case{20, 2},
                       Case{21, 3}, Case{100, 14}, Case{101, 15}}) {
    EXPECT_EQ(MaxStemDistance(c.longer), c.distance) << c.longer;
    EXPECT_LT(c.distance * 100 / c.longer, 15);
    // Together with the check above, this makes each distance the largest one allowed for its
    // length.
    EXPECT_GE((c.distance + 1) * 100 / c.longer, 15);
  }
}

// Random names made by editing a few seeds: partners are exactly the later names NamesMatch
// accepts, including long names whose partners share only short unchanged stretches.
TEST(NameIndexTest, PartnersAreExactlyTheMatchingLaterNames) {
  // Every code point above ASCII here is below U+0800, so the two-byte branch of encode covers
  // them all.
  const std::u32string alphabet = U"abcXYZ_0123 .\u00fc\u00dc\u0131";
  std::mt19937 rng(7);
  const auto encode = [](const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        // Example: U+00FC shifted right by 6 is 3, giving lead byte 0xC3, and its low six bits
        // give continuation byte 0xBC.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return out;
  };
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> names;
    for (int seed = 0; seed < 12; ++seed) {
      // Rounds 3 to 5 allow stems up to 90 characters, where partners may share only short
      // unedited stretches.
      const int length = std::uniform_int_distribution<int>(1, round < 3 ? 16 : 90)(rng);
      std::u32string base;
      for (int i = 0; i < length; ++i)
        base.push_back(alphabet[rng() % alphabet.size()]);
      for (int variant = 0; variant < 12; ++variant) {
        std::u32string s = base;
        // Longer seeds take more edits. A length of 30 allows up to 7 edits.
        const int edits = std::uniform_int_distribution<int>(0, 2 + length / 6)(rng);
        for (int e = 0; e < edits; ++e) {
          // The position may equal the size, which appends on insert. Erase and replace then do
          // nothing.
          const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
          switch (rng() % 3) {
          case 0:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at),
                     alphabet[rng() % alphabet.size()]);
            break;
          case 1:
            if (at < s.size()) s.erase(at, 1);
            break;
          default:
            if (at < s.size()) s[at] = alphabet[rng() % alphabet.size()];
          }
        }
        // The empty and upper-case extensions exercise both settings of the extension mode.
        const char* ext = std::vector<const char*>{".jpg", ".png", ".txt", "", ".TXT"}[rng() % 5];
        names.push_back(encode(s) + ext);
      }
    }
    std::shuffle(names.begin(), names.end(), rng);
    std::vector<std::string_view> views(names.begin(), names.end());
    // Every entry is present, so only the filter could remove one, and this filter keeps all.
    const std::vector<bool> present(names.size(), true);
    for (int mode = 0; mode < 4; ++mode) {
      const bool similar = mode & 1;
      const bool exts = mode & 2;
      TNameIndex index;
      index.Build(views, present, similar, exts);
      std::vector<int> partners;
      for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        index.Partners(i, partners, [](int) { return true; });
        std::vector<int> expected;
        // Only later indices count, in ascending order, because Partners reports each pair once,
        // from the earlier entry.
        for (int j = i + 1; j < static_cast<int>(names.size()); ++j) {
          if (NamesMatch(names[i], names[j], similar, exts)) expected.push_back(j);
        }
        ASSERT_EQ(partners, expected) << names[i] << " mode " << mode << " round " << round;
      }
    }
  }
}

TEST(NameIndexTest, DeadEntriesAreDroppedAndAbsentOnesIgnored) {
  const std::vector<std::string_view> names = {"a.txt", "A.TXT", "a.txt", "b.txt", "a.txt"};
  const std::vector<bool> present = {true, true, true, true, false};
  TNameIndex index;
  index.Build(names, present, false, false);
  std::vector<int> out;
  // Entry 1 differs from entry 0 only in case, so only this filter keeps it out.
  index.Partners(0, out, [](int j) { return j != 1; });
  EXPECT_EQ(out, std::vector<int>{2});
  // Entry 1 was dropped for good, entry 4 never took part.
  index.Partners(0, out, [](int) { return true; });
  EXPECT_EQ(out, std::vector<int>{2});
  // Entry 4 has the same name as entry 0, but it was absent at Build, so it gets no partners.
  index.Partners(4, out, [](int) { return true; });
  EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace vellamor
