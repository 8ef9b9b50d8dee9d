// Fingerprints and their similarity. A fingerprint is the picture fitted into 200 x 2000 and
// reduced to grey bytes; two fingerprints agree by the share of pixels whose grey values lie
// within 10 (a full match) or within 20 (half a match) of each other, over the top-left area
// both have. Fingerprints are read straight from a map of the store's data file.
#include "image/imagecompare.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "image/decode.h"
#include "image/imageunit.h"
#include "lang/texttable.h"
#include "util/basics.h"
#include "util/rounding.h"

namespace vellamor {

namespace {

std::int32_t ReadInt32LE(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

void WriteInt32LE(char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>(v >> (8 * i));
}

// Per pixel: 2 when the grey values differ by at most 10, 1 when by 11 to 20, else 0, summed
// over n pixels. Blocks of 16 pixels with one byte counter per position: the inner loop is
// a fixed 16-wide loop over bytes, which compilers turn into vector code (max, min, subtract,
// compare), and a counter grows by at most 2 per block, so 120 blocks fit in a byte before
// the counters are added to the total.
std::uint64_t MatchWeight(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kBlocksPerCount = 120;
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (n - i >= kLanes) {
    const std::size_t blocks = std::min((n - i) / kLanes, kBlocksPerCount);
    std::uint8_t count[kLanes] = {};
    for (std::size_t block = 0; block < blocks; ++block, i += kLanes) {
      for (std::size_t k = 0; k < kLanes; ++k) {
        const std::uint8_t x = a[i + k];
        const std::uint8_t y = b[i + k];
        const std::uint8_t hi = x > y ? x : y;
        const std::uint8_t lo = x > y ? y : x;
        const std::uint8_t d = static_cast<std::uint8_t>(hi - lo);
        count[k] = static_cast<std::uint8_t>(count[k] + (d <= 10) + (d <= 20));
      }
    }
    for (std::size_t k = 0; k < kLanes; ++k)
      total += count[k];
  }
  for (; i < n; ++i) {
    const int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    total += static_cast<std::uint64_t>(d <= 10) + static_cast<std::uint64_t>(d <= 20);
  }
  return total;
}

// A fingerprint that can be compared: a positive scaled size whose pixels are all there, and
// a positive source size.
bool UsableFingerprint(const std::uint8_t* bytes, std::size_t size, FingerprintHeader& header) {
  if (size <= kFingerprintHeaderSize) return false;
  if (!ReadFingerprintHeader(bytes, size, header)) return false;
  if (header.scaledWidth <= 0 || header.scaledHeight <= 0) return false;
  if (header.sourceWidth <= 0 || header.sourceHeight <= 0) return false;
  const std::int64_t pixels = static_cast<std::int64_t>(header.scaledWidth) *
                              static_cast<std::int64_t>(header.scaledHeight);
  return pixels <= static_cast<std::int64_t>(size - kFingerprintHeaderSize);
}

// Opens the run's store under a new time-stamped name. A name taken already (another program
// run in the same instant) moves the stamp on, so two runs never share files.
// The rows a pass compares: all, or (lenient) all but a band at the top and the bottom: a tenth
// of the source height, at least 28 and at most 100 source rows, scaled to fingerprint rows.
void PassRows(std::int32_t h, std::int32_t sourceH, bool strict, std::int32_t& first,
              std::int32_t& last) {
  first = 0;
  last = h - 1;
  if (strict) return;
  std::int32_t m = sourceH / 10;
  if (m < 28) m = 28;
  if (m > 100) m = 100;
  const long double bandRows = static_cast<long double>(m) / static_cast<long double>(sourceH) * h;
  const auto band = static_cast<std::int32_t>(std::trunc(bandRows));
  first = band;
  last = h - 1 - band;
}

// The aspect gate, first over second: heights within 95 to 105 percent of each other.
bool AspectsComparable(const FingerprintHeader& a, const FingerprintHeader& b) {
  const std::int64_t q =
      DivRoundHalfEven(100 * static_cast<std::int64_t>(a.scaledHeight), b.scaledHeight);
  return q >= 95 && q <= 105;
}

bool OpenNewStore(TBinDatabase& store) {
  double stamp = CurrentLocalDateTime();
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (store.OpenNew(StoreBaseNameAt(stamp))) return true;
    stamp = std::nextafter(stamp, 1e300);
  }
  return false;
}

// "Vellamor " + base-32 digits + extension: the name of a store file.
bool IsStoreFileName(const std::string& name, const std::string& extension) {
  static const std::string kPrefix = "Vellamor ";
  if (name.size() <= kPrefix.size() + extension.size()) return false;
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
    return false;
  }
  const std::size_t digits = name.size() - kPrefix.size() - extension.size();
  if (digits > 13) return false;
  for (std::size_t i = kPrefix.size(); i < kPrefix.size() + digits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'))) return false;
  }
  return true;
}

// Notes the first failure of the run's store (errno as the failed call left it) and answers
// the failed id.
std::int32_t NoteStoreFailure(ImageCompareState& state) {
  if (state.storeError == 0) {
    state.storeError = errno != 0 ? errno : EIO;
    state.storeFolder = GetTempFolder();
  }
  return kFingerprintFailed;
}

} // namespace

void RemoveStaleStoreFiles() {
  const std::string folder = GetTempFolder();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsStoreFileName(name, TBinDatabase::kDataExtension)) continue;
    const std::string path = folder + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // A live store holds the lock on its data file; one that can be locked has no owner.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      stale.push_back(path.substr(0, path.size() - std::strlen(TBinDatabase::kDataExtension)));
    }
    ::close(fd);
  }
  ::closedir(dir);
  for (const std::string& base : stale) {
    ::unlink((base + TBinDatabase::kIndexExtension).c_str());
    ::unlink((base + TBinDatabase::kDataExtension).c_str());
  }
}

ImageCompareState::~ImageCompareState() {
  if (!fingerprintStore) return;
  if (storeOwner != static_cast<long>(::getpid())) {
    // A forked copy of the process: the files belong to the parent, which still uses them.
    fingerprintStore->Abandon();
    return;
  }
  fingerprintStore->CloseAndDelete();
}

ImageCompareState& ImageCompare() {
  static ImageCompareState state;
  return state;
}

void ResetImageCompare() {
  DiscardFingerprints();
}

void DiscardFingerprints() {
  ImageCompareState& state = ImageCompare();
  state.storeError = 0;
  state.storeFolder.clear();
  if (!state.fingerprintStore) return;
  state.fingerprintStore->CloseAndDelete();
  state.fingerprintStore.reset();
}

bool FingerprintWhole(const std::string& bytes) {
  FingerprintHeader h;
  if (!ReadFingerprintHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), h))
    return false;
  if (h.scaledWidth <= 0 || h.scaledWidth > kFingerprintMaxWidth || h.scaledHeight <= 0 ||
      h.scaledHeight > kFingerprintMaxHeight || h.sourceWidth <= 0 || h.sourceHeight <= 0) {
    return false;
  }
  return bytes.size() == kFingerprintHeaderSize + static_cast<std::size_t>(h.scaledWidth) *
                                                      static_cast<std::size_t>(h.scaledHeight);
}

bool ReadFingerprintHeader(const std::uint8_t* bytes, std::size_t size, FingerprintHeader& header) {
  if (bytes == nullptr || size < kFingerprintHeaderSize) return false;
  header.scaledWidth = ReadInt32LE(bytes);
  header.scaledHeight = ReadInt32LE(bytes + 4);
  header.sourceWidth = ReadInt32LE(bytes + 8);
  header.sourceHeight = ReadInt32LE(bytes + 12);
  return true;
}

std::string MakeFingerprint(const FingerprintHeader& header, const Bitmap24& bitmap) {
  if (header.scaledWidth <= 0 || header.scaledHeight <= 0) return {};
  if (header.scaledWidth != bitmap.Width() || header.scaledHeight != bitmap.Height()) return {};
  const std::size_t pixels =
      static_cast<std::size_t>(header.scaledWidth) * static_cast<std::size_t>(header.scaledHeight);
  std::string bytes(kFingerprintHeaderSize + pixels, '\0');
  WriteInt32LE(bytes.data(), header.scaledWidth);
  WriteInt32LE(bytes.data() + 4, header.scaledHeight);
  WriteInt32LE(bytes.data() + 8, header.sourceWidth);
  WriteInt32LE(bytes.data() + 12, header.sourceHeight);
  const std::uint8_t* src = bitmap.Pixels().data();
  auto* grey = reinterpret_cast<std::uint8_t*>(bytes.data() + kFingerprintHeaderSize);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned sum = src[3 * i] + src[3 * i + 1] + src[3 * i + 2];
    grey[i] = static_cast<std::uint8_t>(sum / 3);
  }
  return bytes;
}

std::string FingerprintOfBitmap(Bitmap24& bitmap) {
  FingerprintHeader header;
  header.sourceWidth = bitmap.Width();
  header.sourceHeight = bitmap.Height();
  FitBitmap(bitmap, kFingerprintMaxWidth, kFingerprintMaxHeight);
  header.scaledWidth = bitmap.Width();
  header.scaledHeight = bitmap.Height();
  return MakeFingerprint(header, bitmap);
}

std::int32_t StoreFingerprint(const std::string& bytes) {
  ImageCompareState& state = ImageCompare();
  if (!state.fingerprintStore) {
    // The store object stays even when it cannot be opened: the rest of the run then fails
    // fast instead of trying again for every file.
    RemoveStaleStoreFiles();
    state.fingerprintStore = std::make_unique<TBinDatabase>();
    state.storeOwner = static_cast<long>(::getpid());
    if (!OpenNewStore(*state.fingerprintStore)) return NoteStoreFailure(state);
    state.fingerprintStore->LockDataFile();
  }
  if (bytes.empty()) return kFingerprintFailed;
  std::int32_t id = -1;
  if (!state.fingerprintStore->PutString(id, 0, 0, bytes)) return NoteStoreFailure(state);
  return id;
}

const TQStringList* ImageCompareTexts() {
  using enum ImageCompareText;
  static const auto table = MakeTextTable({
      {Label, "ImageCompareUnit"},
      {StoreFailed, "Der Bildvergleich ist unvollständig: Die Fingerabdrücke konnten nicht "
                    "gespeichert werden (%1)."},
      {FolderNotWritable, "temporärer Ordner nicht beschreibbar: %1"},
      {FolderFull, "temporärer Ordner voll: %1"},
  });
  return table.get();
}

std::string FingerprintStoreFailure() {
  const ImageCompareState& state = ImageCompare();
  if (state.storeError == 0) return {};
  const std::string folder = state.storeFolder.empty() ? "." : state.storeFolder;
  std::string reason;
  switch (state.storeError) {
  case EROFS:
  case EACCES:
  case EPERM:
    reason = MLTextArg(ImageCompareText::FolderNotWritable, folder);
    break;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    reason = MLTextArg(ImageCompareText::FolderFull, folder);
    break;
  default:
    reason = std::string(std::strerror(state.storeError)) + ": " + folder;
    break;
  }
  return MLTextArg(ImageCompareText::StoreFailed, reason);
}

std::string FingerprintBytesOfFile(const std::string& path) {
  // The picture is fitted while it is decoded, so a large one is never held whole.
  FingerprintHeader header;
  Bitmap24Ptr bitmap = LoadImageFitted(path, kFingerprintMaxWidth, kFingerprintMaxHeight,
                                       header.sourceWidth, header.sourceHeight);
  if (!bitmap) return {};
  header.scaledWidth = bitmap->Width();
  header.scaledHeight = bitmap->Height();
  return MakeFingerprint(header, *bitmap);
}

bool FingerprintStoreFailed() {
  const ImageCompareState& state = ImageCompare();
  return state.fingerprintStore && !state.fingerprintStore->IsOpen();
}

std::int32_t FingerprintFile(const std::string& path) {
  // A store that could not be opened fails every file of this run; no need to decode.
  if (FingerprintStoreFailed()) return kFingerprintFailed;
  const std::string bytes = FingerprintBytesOfFile(path);
  if (bytes.empty()) return kFingerprintFailed;
  return StoreFingerprint(bytes);
}

std::uint8_t CompareFingerprintBytes(const std::uint8_t* a, std::size_t aSize,
                                     const std::uint8_t* b, std::size_t bSize, bool strict) {
  FingerprintHeader ha;
  FingerprintHeader hb;
  if (!UsableFingerprint(a, aSize, ha) || !UsableFingerprint(b, bSize, hb)) return 0;

  if (!AspectsComparable(ha, hb)) return 0;

  const std::int32_t w = std::min(ha.scaledWidth, hb.scaledWidth);
  const std::int32_t h = std::min(ha.scaledHeight, hb.scaledHeight);
  const std::int32_t sourceH = std::min(ha.sourceHeight, hb.sourceHeight);
  const std::uint8_t* pixelsA = a + kFingerprintHeaderSize;
  const std::uint8_t* pixelsB = b + kFingerprintHeaderSize;
  std::int64_t floor = 0;

  for (;;) {
    std::int32_t first = 0;
    std::int32_t last = h - 1;
    PassRows(h, sourceH, strict, first, last);

    std::int64_t match = 0;
    const std::int64_t rows = last >= first ? last - first + 1 : 0;
    const std::int64_t total = 2 * rows * w;
    if (rows > 0 && ha.scaledWidth == w && hb.scaledWidth == w) {
      // Equal widths: the rows lie back to back in both, one run over all of them.
      const std::size_t start = static_cast<std::size_t>(first) * static_cast<std::size_t>(w);
      match = static_cast<std::int64_t>(
          MatchWeight(pixelsA + start, pixelsB + start, static_cast<std::size_t>(rows * w)));
    } else {
      for (std::int32_t y = first; y <= last; ++y) {
        match += static_cast<std::int64_t>(MatchWeight(
            pixelsA + static_cast<std::size_t>(y) * ha.scaledWidth,
            pixelsB + static_cast<std::size_t>(y) * hb.scaledWidth, static_cast<std::size_t>(w)));
      }
    }

    std::int64_t p = 1;
    if (total > 0) {
      p = DivRoundHalfEven(match * 100, total);
      if (p == 0) p = 1;
    }
    if (floor > 0 && p < floor) p = floor;
    if (strict) return static_cast<std::uint8_t>(p);

    if (p == 100) {
      // A perfect band pass: the full height decides, and scores at least 95.
      floor = 95;
      strict = true;
      continue;
    }
    return static_cast<std::uint8_t>(p > 95 ? 95 : p);
  }
}

std::uint8_t CompareFingerprints(std::int32_t firstId, std::int32_t secondId, bool strict) {
  TBinDatabase* store = ImageCompare().fingerprintStore.get();
  if (store == nullptr || firstId <= 0 || secondId <= 0) return 0;
  EntryView a;
  EntryView b;
  if (!store->ViewEntry(firstId, a) || !store->ViewEntry(secondId, b)) return 0;
  return CompareFingerprintBytes(a.data, static_cast<std::size_t>(a.size), b.data,
                                 static_cast<std::size_t>(b.size), strict);
}

FingerprintSummary SummarizeFingerprint(const std::string& bytes) {
  FingerprintSummary summary;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!UsableFingerprint(data, bytes.size(), summary.header)) return summary;
  const FingerprintHeader& h = summary.header;
  summary.usable = true;
  summary.across = (h.scaledWidth + kSummaryBlock - 1) / kSummaryBlock;
  summary.down = (h.scaledHeight + kSummaryBlock - 1) / kSummaryBlock;
  const auto blocks = static_cast<std::size_t>(summary.across) * summary.down;
  summary.low.assign(blocks, 255);
  summary.high.assign(blocks, 0);
  const std::uint8_t* pixels = data + kFingerprintHeaderSize;
  for (std::int32_t y = 0; y < h.scaledHeight; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * h.scaledWidth;
    const std::size_t line = static_cast<std::size_t>(y / kSummaryBlock) * summary.across;
    for (std::int32_t x = 0; x < h.scaledWidth; ++x) {
      const std::size_t b = line + static_cast<std::size_t>(x / kSummaryBlock);
      summary.low[b] = std::min(summary.low[b], row[x]);
      summary.high[b] = std::max(summary.high[b], row[x]);
    }
  }
  return summary;
}

std::uint8_t FingerprintBound(const FingerprintSummary& a, const FingerprintSummary& b, bool strict,
                              int stopBelow) {
  if (!a.usable || !b.usable || !AspectsComparable(a.header, b.header)) return 0;
  const std::int32_t w = std::min(a.header.scaledWidth, b.header.scaledWidth);
  const std::int32_t h = std::min(a.header.scaledHeight, b.header.scaledHeight);
  const std::int32_t sourceH = std::min(a.header.sourceHeight, b.header.sourceHeight);
  std::int32_t first = 0;
  std::int32_t last = h - 1;
  PassRows(h, sourceH, strict, first, last);
  const std::int64_t rows = last >= first ? last - first + 1 : 0;
  const std::int64_t total = 2 * rows * w;
  const auto percent = [&](std::int64_t match) -> std::uint8_t {
    std::int64_t p = 1;
    if (total > 0) p = std::max<std::int64_t>(1, DivRoundHalfEven(match * 100, total));
    if (strict) return static_cast<std::uint8_t>(p);
    // A perfect band pass leads to a full pass that gives at least 95.
    return static_cast<std::uint8_t>(p == 100 ? 100 : std::min<std::int64_t>(p, 95));
  };
  // Every pixel of a block lies within the block's range in its fingerprint, so two pixels
  // of one block differ by at least the gap between the two ranges, and the weight of a
  // pair only falls as the difference grows. The rows not yet looked at count as full
  // matches, so the bound after every row of blocks is a bound too.
  std::int64_t bound = total;
  for (std::int32_t by = first / kSummaryBlock; by * kSummaryBlock <= last; ++by) {
    const std::int32_t y0 = std::max(by * kSummaryBlock, first);
    const std::int32_t y1 = std::min(by * kSummaryBlock + kSummaryBlock, last + 1);
    for (std::int32_t bx = 0; bx * kSummaryBlock < w; ++bx) {
      const std::int32_t x1 = std::min(bx * kSummaryBlock + kSummaryBlock, w);
      const std::size_t ia = static_cast<std::size_t>(by) * a.across + bx;
      const std::size_t ib = static_cast<std::size_t>(by) * b.across + bx;
      const int gap = std::max({0, a.low[ia] - b.high[ib], b.low[ib] - a.high[ia]});
      const int weight = (gap <= 10 ? 1 : 0) + (gap <= 20 ? 1 : 0);
      bound -= static_cast<std::int64_t>(2 - weight) * (y1 - y0) * (x1 - bx * kSummaryBlock);
    }
    if (stopBelow > 0 && percent(bound) < stopBelow) break;
  }
  return percent(bound);
}

} // namespace vellamor
