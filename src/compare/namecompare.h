// Name comparison for the pair passes: equal names ignoring case, or similar names after removing
// copy marks, optionally with different extensions (free, or within one file-type group).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellamor {

// Two normalised names are similar when NameDistancePercent is below this.
inline constexpr int kNameSimilarityThreshold = 15;

// Only the last path component of each path counts. Names are upper-cased with the user's
// locale (a character is a Unicode code point; bytes that are not valid UTF-8 count one each).
bool NamesMatch(std::string_view path1, std::string_view path2, bool similarNames,
                bool differentExts);

// Levenshtein distance of the UTF-8 texts a and b in code points, times 100, divided by the
// longer length; 100 when exactly one is empty or the lengths differ by 10 or more.
int NameDistancePercent(std::string_view a, std::string_view b);

// 1 documents, 2 images, 3 audio, 4 video, 5 disc images, 0 none. extension: ASCII upper case,
// without dot.
int FileTypeGroup(std::string_view extension);

// Removes leading "COPY [(n)] OF " / "KOPIE [(n)] VON " marks and trailing "(1)".."(3)" from an
// upper-case UTF-8 name; true when a mark was removed.
bool StripCopyMarks(std::string& name);

// The building blocks of NamesMatch on decoded names, shared with the name index of the passes
// so that both judge names alike. LoadUpperName decodes a file name (invalid bytes become
// U+DC00 + byte) and upper-cases it with the locale, the ASCII letters of the extension the ASCII
// way; FileTypeGroupOf is FileTypeGroup of a decoded extension; StripCopyMarks removes the copy
// marks of a decoded upper-case name.
void LoadUpperName(std::string_view name, std::u32string& out);
int FileTypeGroupOf(std::u32string_view ext);
bool StripCopyMarks(std::u32string& name);

// Per-thread work buffers of the name comparison, so that no call allocates once they have grown.
struct NameCompareState {
  std::u32string name1;
  std::u32string name2;
  std::u32string ext1;
  std::u32string ext2;
  std::u32string scratch;
  std::u32string scratch2;
  std::vector<unsigned> row; // one row of edit-distance counters
};

NameCompareState& NameCompareBuffers();
void ResetNameCompareBuffers();

} // namespace vellamor
