// Fingerprints and their similarity. A fingerprint is the picture fitted into 200 x 2000 and
// reduced to grey bytes; two fingerprints agree by the share of pixels whose grey values lie
// within 10 (a full match) or within 20 (half a match) of each other, over the top-left area
// both have. Fingerprints are read straight from a map of the store's data file.
#include "image/imagecompare.h"

#include <algorithm>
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
#include "util/basics.h"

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

} // namespace

std::int64_t DivRoundHalfEven(std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t quotient = numerator / denominator;
  const std::int64_t twiceRest = 2 * (numerator % denominator);
  if (twiceRest > denominator) return quotient + 1;
  if (twiceRest == denominator && (quotient % 2) != 0) return quotient + 1;
  return quotient;
}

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
  if (!state.fingerprintStore) return;
  state.fingerprintStore->CloseAndDelete();
  state.fingerprintStore.reset();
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
    if (!OpenNewStore(*state.fingerprintStore)) return kFingerprintFailed;
    state.fingerprintStore->LockDataFile();
  }
  if (bytes.empty()) return kFingerprintFailed;
  std::int32_t id = -1;
  if (!state.fingerprintStore->PutString(id, 0, 0, bytes)) return kFingerprintFailed;
  return id;
}

std::int32_t FingerprintFile(const std::string& path) {
  const ImageCompareState& state = ImageCompare();
  // A store that could not be opened fails every file of this run; no need to decode.
  if (state.fingerprintStore && !state.fingerprintStore->IsOpen()) return kFingerprintFailed;
  // The picture is fitted while it is decoded, so a large one is never held whole.
  FingerprintHeader header;
  Bitmap24Ptr bitmap = LoadImageFitted(path, kFingerprintMaxWidth, kFingerprintMaxHeight,
                                       header.sourceWidth, header.sourceHeight);
  if (!bitmap) return kFingerprintFailed;
  header.scaledWidth = bitmap->Width();
  header.scaledHeight = bitmap->Height();
  const std::string bytes = MakeFingerprint(header, *bitmap);
  bitmap.reset();
  if (bytes.empty()) return kFingerprintFailed;
  return StoreFingerprint(bytes);
}

std::uint8_t CompareFingerprintBytes(const std::uint8_t* a, std::size_t aSize,
                                     const std::uint8_t* b, std::size_t bSize, bool strict) {
  FingerprintHeader ha;
  FingerprintHeader hb;
  if (!UsableFingerprint(a, aSize, ha) || !UsableFingerprint(b, bSize, hb)) return 0;

  // Aspect gate, first over second: heights within 95 to 105 percent of each other.
  const std::int64_t q =
      DivRoundHalfEven(100 * static_cast<std::int64_t>(ha.scaledHeight), hb.scaledHeight);
  if (q < 95 || q > 105) return 0;

  const std::int32_t w = std::min(ha.scaledWidth, hb.scaledWidth);
  const std::int32_t h = std::min(ha.scaledHeight, hb.scaledHeight);
  const std::int32_t sourceH = std::min(ha.sourceHeight, hb.sourceHeight);
  const std::uint8_t* pixelsA = a + kFingerprintHeaderSize;
  const std::uint8_t* pixelsB = b + kFingerprintHeaderSize;
  std::int64_t floor = 0;

  for (;;) {
    std::int32_t first = 0;
    std::int32_t last = h - 1;
    if (!strict) {
      // Leave out a band at the top and the bottom: a tenth of the source height, at least 28
      // and at most 100 source rows, scaled to fingerprint rows.
      std::int32_t m = sourceH / 10;
      if (m < 28) m = 28;
      if (m > 100) m = 100;
      const long double bandRows =
          static_cast<long double>(m) / static_cast<long double>(sourceH) * h;
      const auto band = static_cast<std::int32_t>(std::trunc(bandRows));
      first = band;
      last = h - 1 - band;
    }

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

} // namespace vellamor
