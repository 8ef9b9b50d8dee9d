// File admission: the size range and extension lists that decide which walked files take part
// in a search, the one-line filter description, and the images-only switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/texttable.h"
#include "util/qstringlist.h"

namespace vellamor {

// The largest size setting (2 GiB - 1 byte in whole KiB, the largest the size edits take); as
// the maximum it means "no upper limit", so files of any size are admitted.
inline constexpr std::int32_t kNoMaxSizeKB = 0x1FFFFF;
// The extensions switched on when contents are compared as images.
inline constexpr std::string_view kImageExtensions = "jpg jpeg jpe gif bmp tif tiff png";
inline constexpr std::string_view kDefaultNeverKey =
    " EXE DLL COM DRV VXD 386 OCX SYS INF INI LNK ";

// The filter settings of the program run (never saved). A key is " " + the words in ASCII upper
// case + " ", so membership is a substring test for " WORD ".
struct FilterState {
  std::string PositiveExts; // the only extensions to check, as typed (trimmed)
  std::string PositiveKey;  // key of PositiveExts; empty when PositiveExts is empty
  std::string NegativeExts; // extensions to leave out, as typed (trimmed)
  std::string NegativeKey;  // key of NegativeExts, only while PositiveExts is empty
  std::string NeverKey{kDefaultNeverKey};
  std::int32_t MinSizeKB = 0;
  std::int32_t MaxSizeKB = kNoMaxSizeKB;
  bool ImagesOnly = false; // compare contents as images (pixels)
};

FilterState& Filter();
// Restores the initial settings.
void ResetFilter();

// " " + the blank-separated words of text in ASCII upper case + " " ("" for no words).
std::string MakeExtensionKey(std::string_view text);

// Stores the settings confirmed in the filter dialog and derives the keys: the negative key is
// built only without a positive list. The never list is stored as typed into its key.
void StoreFilterSettings(std::int32_t minSizeKB, std::int32_t maxSizeKB, std::string_view positive,
                         std::string_view negative, std::string_view never);

// A size typed into a size edit: a whole decimal number (a sign allowed) from 1 to kNoMaxSizeKB,
// blanks around it ignored; anything else (0, out of range, not a number) gives fallback, which
// is 0 for the minimum and kNoMaxSizeKB (no limit) for the maximum.
std::int32_t ReadSizeKB(std::string_view text, std::int32_t fallback);

// MinSizeKB <= kb <= MaxSizeKB, no upper bound when MaxSizeKB is kNoMaxSizeKB (the walk passes
// the size in whole KiB, truncated).
bool SizeAdmitted(std::int64_t kb);
// ext as a file-name split returns it, with or without its dot ("" for a name without one).
bool ExtensionAdmitted(std::string_view ext);
// The text of the main window's filter label.
std::string FilterDescription();
// Without a positive list, the positive list becomes the image extensions.
void ForceImageExtensions();
// A positive list that is exactly the image extensions (ignoring case) is emptied.
void DropImageExtensions();

// The unit's texts.
enum class FilterText {
  Label = 0,           // "FilterUnit", never shown
  AllFiles = 1,        // the filter label without a filter: no filtering, check all files
  AllExcept = 2,       // the filter label's start before a negative list only: "all except"
  Not = 3,             // the word before a negative list after a positive one: "NOT"
  NoImageDecoders = 4, // the image decoders are missing (for the image comparison)
};
const TQStringList* FilterTexts();
inline const TQStringList* TextTable(FilterText) {
  return FilterTexts();
}

} // namespace vellamor
