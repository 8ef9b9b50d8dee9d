// Name comparison. Names are handled as sequences of Unicode code points; a byte that is not
// part of valid UTF-8 becomes one character of its own (U+DC00 + byte, a value no valid text
// decodes to), so such names are compared by their bytes and still take part.

#include "compare/namecompare.h"

#include "platform/paths.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

namespace vellamor {

namespace {

// Appends the code points of text to out (invalid bytes become raw-byte code points).
void AppendCodePoints(std::string_view text, std::u32string& out) {
  for (std::size_t pos = 0; pos < text.size();)
    out.push_back(DecodeUtf8(text, pos));
}

void EncodeUtf8(std::u32string_view chars, std::string& out) {
  out.clear();
  for (char32_t c : chars)
    AppendUtf8(out, c);
}

// The user's character rules (LC_ALL, LC_CTYPE, LANG). Names are UTF-8 whatever the locale's
// own code set, so a locale that is not UTF-8 falls back to C.UTF-8 for its case mapping.
locale_t CaseLocale() {
  static const locale_t locale = [] {
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user != nullptr && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) return user;
    if (user != nullptr) freelocale(user);
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

char32_t AsciiUpper(char32_t c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

char32_t LocaleUpper(char32_t c, locale_t locale) {
  if (c < 0x80 || locale == nullptr) return AsciiUpper(c);
  if (c >= 0xD800 && c <= 0xDFFF) return c; // raw bytes of invalid UTF-8
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

// Splits name at its last dot: the extension goes to ext (empty without a dot).
void SplitExtension(std::u32string& name, std::u32string& ext) {
  ext.clear();
  const std::size_t dot = name.rfind(U'.');
  if (dot == std::u32string::npos) return;
  ext.assign(name, dot + 1);
  name.erase(dot);
}

// Blanks and control characters, as trimmed around names.
bool IsTrimmed(char32_t c) {
  return c <= U' ';
}

void Trim(std::u32string& s) {
  std::size_t end = s.size();
  while (end > 0 && IsTrimmed(s[end - 1]))
    --end;
  s.erase(end);
  std::size_t begin = 0;
  while (begin < s.size() && IsTrimmed(s[begin]))
    ++begin;
  s.erase(0, begin);
}

bool TextAt(std::u32string_view s, std::size_t pos, std::u32string_view text) {
  return pos <= s.size() && s.size() - pos >= text.size() && s.substr(pos, text.size()) == text;
}

bool IsDigitIn(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

int DistancePercent(std::u32string_view a, std::u32string_view b, std::vector<unsigned>& row) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty() || b.empty()) return 100;
  const std::size_t longer = std::max(a.size(), b.size());
  if (longer - std::min(a.size(), b.size()) >= 10) return 100;
  // Levenshtein with one row: row[j] is the distance of a[0..i) to b[0..j).
  row.resize(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = static_cast<unsigned>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    unsigned diagonal = row[0];
    row[0] = static_cast<unsigned>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const unsigned above = row[j];
      const unsigned substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return static_cast<int>(row[b.size()] * 100 / longer);
}

} // namespace

// Decodes a file name and upper-cases it with the locale's rules; the letters of the extension
// (after the last dot) that are ASCII are upper-cased the ASCII way, so extension keys do not
// depend on the locale (a Turkish "gif" stays "GIF").
void LoadUpperName(std::string_view name, std::u32string& out) {
  out.clear();
  AppendCodePoints(name, out);
  const std::size_t dot = out.rfind(U'.');
  const locale_t locale = CaseLocale();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool inExtension = dot != std::u32string::npos && i > dot;
    out[i] = inExtension && out[i] < 0x80 ? AsciiUpper(out[i]) : LocaleUpper(out[i], locale);
  }
}

int FileTypeGroupOf(std::u32string_view ext) {
  char key[16];
  if (ext.size() >= sizeof key) return 0;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (ext[i] >= 0x80) return 0;
    key[i] = static_cast<char>(ext[i]);
  }
  return FileTypeGroup(std::string_view(key, ext.size()));
}

bool StripCopyMarks(std::u32string& name) {
  bool changed = false;
  for (;;) {
    Trim(name);
    if (name.size() < 9) break;
    std::size_t p = 0;
    std::u32string_view separator;
    if (TextAt(name, 0, U"COPY ")) {
      p = 5;
      separator = U" OF ";
    } else if (TextAt(name, 0, U"KOPIE ")) {
      p = 6;
      separator = U" VON ";
    } else {
      break;
    }
    if (name.size() >= p + 3 && name[p] == U'(' && IsDigitIn(name[p + 1], U'1', U'9') &&
        name[p + 2] == U')') {
      p += 4; // "(n) "
    }
    // The separator starts at the blank that ends the prefix (or follows the bracket).
    if (!TextAt(name, p - 1, separator)) break;
    name.erase(0, p + separator.size() - 1);
    changed = true;
  }
  while (name.size() >= 4 && name[name.size() - 3] == U'(' &&
         IsDigitIn(name[name.size() - 2], U'1', U'3') && name.back() == U')') {
    name.erase(name.size() - 3);
    Trim(name);
    changed = true;
  }
  return changed;
}

NameCompareState& NameCompareBuffers() {
  thread_local NameCompareState state;
  return state;
}

void ResetNameCompareBuffers() {
  NameCompareBuffers() = NameCompareState{};
}

int FileTypeGroup(std::string_view extension) {
  static constexpr std::string_view kGroups[] = {
      " DOC DOT ODT SXW RTF PDF ",     " JPG JPEG JPE GIF BMP TIF TIFF PNG ",
      " MP3 WMA OGG AU AIF AIFF WAV ", " AVI MPG MPEG WMV MOV DIVX MP4 M4V ASF ",
      " ISO BIN CUE VCD IMG CCD ",
  };
  // A key is one word: an empty one or one with a blank inside ("JPG BMP") is in no group.
  if (extension.empty() || extension.size() > 8) return 0;
  char key[10];
  key[0] = ' ';
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (static_cast<unsigned char>(extension[i]) <= ' ') return 0;
    key[i + 1] = extension[i];
  }
  key[extension.size() + 1] = ' ';
  const std::string_view word(key, extension.size() + 2);
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    if (kGroups[g].find(word) != std::string_view::npos) return static_cast<int>(g + 1);
  }
  return 0;
}

bool StripCopyMarks(std::string& name) {
  auto& st = NameCompareBuffers();
  st.scratch.clear();
  AppendCodePoints(name, st.scratch);
  const bool changed = StripCopyMarks(st.scratch);
  EncodeUtf8(st.scratch, name);
  return changed;
}

int NameDistancePercent(std::string_view a, std::string_view b) {
  auto& st = NameCompareBuffers();
  st.scratch.clear();
  st.scratch2.clear();
  AppendCodePoints(a, st.scratch);
  AppendCodePoints(b, st.scratch2);
  return DistancePercent(st.scratch, st.scratch2, st.row);
}

bool NamesMatch(std::string_view path1, std::string_view path2, bool similarNames,
                bool differentExts) {
  auto& st = NameCompareBuffers();
  LoadUpperName(FileNamePart(path1), st.name1);
  LoadUpperName(FileNamePart(path2), st.name2);
  if (differentExts || similarNames) {
    SplitExtension(st.name1, st.ext1);
    SplitExtension(st.name2, st.ext2);
    if (st.ext1 != st.ext2 && !differentExts) {
      const int group1 = FileTypeGroupOf(st.ext1);
      if (group1 == 0 || group1 != FileTypeGroupOf(st.ext2)) return false;
    }
    if (similarNames) {
      StripCopyMarks(st.name1);
      StripCopyMarks(st.name2);
      return DistancePercent(st.name1, st.name2, st.row) < kNameSimilarityThreshold;
    }
  }
  return st.name1 == st.name2;
}

} // namespace vellamor
