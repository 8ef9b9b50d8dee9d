// ImageCompareUnit: grey fingerprints of pictures (fit into 200 x 2000, one grey byte per
// pixel behind a 16-byte size header), kept in one store per comparison run, and their
// similarity percentage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/bindatabase.h"
#include "image/bitmap24.h"
#include "lang/texttable.h"
#include "util/qstringlist.h"

namespace vellamor {

// The box every fingerprint is fitted into.
inline constexpr std::int32_t kFingerprintMaxWidth = 200;
inline constexpr std::int32_t kFingerprintMaxHeight = 2000;
inline constexpr std::size_t kFingerprintHeaderSize = 16;
// The way fingerprints are made (fitting, grey values); a change here makes a new number, so
// that fingerprints kept from an earlier way are not used.
inline constexpr int kFingerprintFormat = 1;

// The 16-byte header, four signed 32-bit little-endian values in this order.
struct FingerprintHeader {
  std::int32_t scaledWidth = 0;
  std::int32_t scaledHeight = 0;
  std::int32_t sourceWidth = 0;
  std::int32_t sourceHeight = 0;
};

// FingerprintId values besides store ids (> 0).
inline constexpr std::int32_t kFingerprintNotMade = 0;
inline constexpr std::int32_t kFingerprintFailed = -1;

// Process-wide state: the store of the current comparison run, null until its first
// fingerprint. Ids are valid only until the store is discarded.
struct ImageCompareState {
  std::unique_ptr<TBinDatabase> fingerprintStore;
  // The process that made the store; a forked child that exits leaves the files alone.
  long storeOwner = 0;
  // The first failure of this run to open or write the store (errno; 0 = none), and the
  // folder the store was to live in. Fingerprints that could not be stored are missing from
  // the comparison, so the run's result is incomplete.
  int storeError = 0;
  std::string storeFolder;
  ImageCompareState() = default;
  ImageCompareState(const ImageCompareState&) = delete;
  ImageCompareState& operator=(const ImageCompareState&) = delete;
  // At process end the store's files are deleted.
  ~ImageCompareState();
};
ImageCompareState& ImageCompare();
// Same as DiscardFingerprints (tests).
void ResetImageCompare();

// Decodes, fits and stores the picture at path; the new store id, or -1.
std::int32_t FingerprintFile(const std::string& path);
// The fingerprint bytes of the picture at path ("" when it cannot be decoded), without the
// store. Safe on several threads at once once StartGdiPlus has run: every decoder keeps its
// state in its own handle.
std::string FingerprintBytesOfFile(const std::string& path);
// True when this run's store exists but could not be opened (every fingerprint fails).
bool FingerprintStoreFailed();
// Header bytes followed by the grey bytes of the bitmap ((b + g + r) div 3); "" when the
// header's scaled size is not positive or does not match the bitmap.
std::string MakeFingerprint(const FingerprintHeader& header, const Bitmap24& bitmap);
// Fingerprint of a picture already in memory (fits the bitmap in place).
std::string FingerprintOfBitmap(Bitmap24& bitmap);
// Puts fingerprint bytes into the run's store, creating and opening the store first if there
// is none; the new id, or -1.
std::int32_t StoreFingerprint(const std::string& bytes);
// Closes the run's store, deletes its files and forgets it (and any failure it had).
void DiscardFingerprints();
// The translated status line for a failure of this run's store, with its reason ("temporary
// folder not writable", "temporary folder full", else the system's text); "" when none.
std::string FingerprintStoreFailure();
// The unit's texts.
enum class ImageCompareText {
  Label = 0,             // "ImageCompareUnit", never shown
  StoreFailed = 1,       // the image comparison is incomplete: fingerprints not stored (%1 why)
  FolderNotWritable = 2, // the temporary folder %1 is not writable
  FolderFull = 3,        // the temporary folder %1 is full
};
const TQStringList* ImageCompareTexts();
inline const TQStringList* TextTable(ImageCompareText) {
  return ImageCompareTexts();
}
// Deletes store files in the temporary folder that no running process holds any more (left
// by a run that was killed or crashed); the files of live stores are locked and stay. Called
// when a run makes its store.
void RemoveStaleStoreFiles();

// Whether bytes are a whole fingerprint: a header with a scaled size inside the box and a
// positive source size, followed by exactly the scaled size's pixels.
bool FingerprintWhole(const std::string& bytes);
// Reads the header of fingerprint bytes; false when there are fewer than 16 bytes.
bool ReadFingerprintHeader(const std::uint8_t* bytes, std::size_t size, FingerprintHeader& header);

// Similarity in percent (1 to 100) of two stored fingerprints, or 0 when they cannot be
// compared as images. strict compares all rows without a cap; otherwise a band at the top
// and bottom is left out and the result is capped at 95 unless the full height also scores.
// Its aspect gate and percentages round with DivRoundHalfEven (util/rounding.h), as does the
// image pass when it pre-selects by height.
std::uint8_t CompareFingerprints(std::int32_t firstId, std::int32_t secondId, bool strict);

// What an upper bound of CompareFingerprints needs of a fingerprint: its header and the least
// and greatest grey value of each 8 x 8 block (blocks at the right and bottom edge hold what
// the picture has of them).
inline constexpr std::int32_t kSummaryBlock = 8;
struct FingerprintSummary {
  bool usable = false; // CompareFingerprints can compare it
  FingerprintHeader header;
  std::int32_t across = 0; // blocks per row
  std::int32_t down = 0;
  std::vector<std::uint8_t> low;
  std::vector<std::uint8_t> high;
};
FingerprintSummary SummarizeFingerprint(const std::string& bytes);
// 0 exactly when CompareFingerprints gives 0 for the two fingerprints (not usable, or the aspect
// gate); otherwise a value at least as high as CompareFingerprints gives, from the block ranges:
// two pixels of one block differ at least by the gap between the two blocks' ranges. With
// stopBelow above 0 it may answer early with a looser value, as soon as that is below stopBelow.
std::uint8_t FingerprintBound(const FingerprintSummary& a, const FingerprintSummary& b, bool strict,
                              int stopBelow = 0);

// Percentage of two fingerprints held in memory, by the same rules (also used by the above).
std::uint8_t CompareFingerprintBytes(const std::uint8_t* a, std::size_t aSize,
                                     const std::uint8_t* b, std::size_t bSize, bool strict);

} // namespace vellamor
