/*
 * Keeps one process-wide FilterState and decides by size and extension whether a walked file is
 * admitted. StoreFilterSettings trims the typed lists and turns each into a key of blank-bounded
 * upper-case words. ExtensionAdmitted builds the same " EXT " form for one extension and tests it
 * as a substring of those keys. ForceImageExtensions and DropImageExtensions set or clear the
 * positive list for the images-only mode, and FilterDescription builds the label from the lists as
 * typed.
 */
#include "filter/filter.h"

#include <string.h>

#include <charconv>
#include <memory>

#include "lang/texttable.h"
#include "util/text.h"

namespace vellamor {

namespace {

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool KeyHas(const std::string& key, std::string_view word) {
  return !key.empty() && memmem(key.data(), key.size(), word.data(), word.size()) != nullptr;
}

} // namespace

FilterState& Filter() {
  static FilterState state;
  return state;
}

void ResetFilter() {
  Filter() = FilterState{};
}

std::string MakeExtensionKey(std::string_view text) {
  // Runs of blanks collapse to one, so a doubled blank in a typed list cannot form the key
  // "  " of a name without extension.
  std::string key;
  // The key never exceeds text.size() + 2: "jpg png" (7 characters) gives " JPG PNG " (9
  // characters).
  key.reserve(text.size() + 2);
  bool inWord = false;
  for (char c : text) {
    if (IsBlank(c)) {
      inWord = false;
      continue;
    }
    if (!inWord) key += ' ';
    inWord = true;
    key += AsciiUpper(c);
  }
  // No words gives "" rather than " ", so an empty list matches no extension.
  if (key.empty()) return key;
  key += ' ';
  return key;
}

void StoreFilterSettings(std::int32_t minSizeKB, std::int32_t maxSizeKB, std::string_view positive,
                         std::string_view negative, std::string_view never) {
  FilterState& f = Filter();
  f.MinSizeKB = minSizeKB;
  f.MaxSizeKB = maxSizeKB;
  f.PositiveExts = TrimText(positive);
  f.PositiveKey = MakeExtensionKey(f.PositiveExts);
  f.NegativeExts = TrimText(negative);
  // With a positive list the negative key stays empty, so KeyHas never finds anything in it and
  // the negative list is ignored.
  f.NegativeKey = f.PositiveExts.empty() ? MakeExtensionKey(f.NegativeExts) : std::string();
  f.NeverKey = MakeExtensionKey(never);
}

std::int32_t ReadSizeKB(std::string_view text, std::int32_t fallback) {
  const std::string trimmed = TrimText(text);
  std::string_view digits = trimmed;
  // The sign is stripped so from_chars sees only digits; a minus is applied afterwards.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return fallback;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return fallback;
  if (trimmed.front() == '-') value = -value;
  // For example, "0" or "-5" gives fallback, and so does a number above kNoMaxSizeKB.
  if (value < 1 || value > kNoMaxSizeKB) return fallback;
  return static_cast<std::int32_t>(value);
}

bool SizeAdmitted(std::int64_t kb) {
  const FilterState& f = Filter();
  return f.MinSizeKB <= kb && (f.MaxSizeKB == kNoMaxSizeKB || kb <= f.MaxSizeKB);
}

bool ExtensionAdmitted(std::string_view ext) {
  const FilterState& f = Filter();
  std::size_t begin = 0;
  std::size_t end = ext.size();
  while (begin < end && IsBlank(ext[begin]))
    ++begin;
  while (end > begin && IsBlank(ext[end - 1]))
    --end;
  if (begin < end && ext[begin] == '.') ++begin;
  // A name without an extension is admitted when there is no positive list. Its key "  " could not
  // match any stored key anyway, because blank runs collapse.
  if (begin == end && f.PositiveExts.empty()) return true;

  // " " + extension + " ", on the stack for every ordinary extension.
  char buffer[64];
  std::string heap;
  std::string_view key;
  const std::size_t length = end - begin;
  // The key is the extension plus a blank on each side, so an extension of up to 62 characters
  // fits in buffer; longer ones go to heap.
  if (length + 2 <= sizeof buffer) {
    buffer[0] = ' ';
    for (std::size_t i = 0; i < length; ++i)
      buffer[i + 1] = AsciiUpper(ext[begin + i]);
    buffer[length + 1] = ' ';
    key = std::string_view(buffer, length + 2);
  } else {
    heap = " ";
    for (std::size_t i = begin; i < end; ++i)
      heap += AsciiUpper(ext[i]);
    heap += ' ';
    key = heap;
  }

  // With a positive list, the extension must be in it: "jpg" gives " JPG ", which is found in "
  // JPG PNG ".
  if (!f.PositiveExts.empty() && !KeyHas(f.PositiveKey, key)) return false;
  // The never key applies even to extensions that the positive list admits.
  return !KeyHas(f.NegativeKey, key) && !KeyHas(f.NeverKey, key);
}

std::string FilterDescription() {
  const FilterState& f = Filter();
  std::string text = f.PositiveExts;
  if (!f.NegativeExts.empty()) {
    if (!text.empty())
      text += ", " + MLText(FilterText::Not) + " " + f.NegativeExts;
    else
      text = MLText(FilterText::AllExcept) + " " + f.NegativeExts;
  }
  if (text.empty()) text = MLText(FilterText::AllFiles);
  return text;
}

void ForceImageExtensions() {
  FilterState& f = Filter();
  if (!TrimText(f.PositiveExts).empty()) return;
  f.PositiveExts = std::string(kImageExtensions);
  f.PositiveKey = MakeExtensionKey(kImageExtensions);
}

void DropImageExtensions() {
  FilterState& f = Filter();
  std::string lower = TrimText(f.PositiveExts);
  for (char& c : lower)
    c = AsciiLower(c);
  // Only a list equal to kImageExtensions after lowering is cleared; a different order or spacing
  // keeps the list.
  if (lower != kImageExtensions) return;
  f.PositiveExts.clear();
  f.PositiveKey.clear();
}

const TQStringList* FilterTexts() {
  using enum FilterText;
  // The table is built on the first call and shared by every later call.
  static const std::unique_ptr<TQStringList> table = MakeTextTable({
      {Label, "FilterUnit"},
      {AllFiles, "keine Filterung, d.h. alle Dateien prüfen"},
      {AllExcept, "alle prüfen, AUSSER"},
      {Not, "NICHT"},
      {NoImageDecoders,
       "Die Bild-Decoder sind nicht verfügbar (für den Bildvergleich).#13#Bitte informiere dich "
       "auf der Vellamor Homepage über die Bild-Decoder"},
  });
  return table.get();
}

} // namespace vellamor
