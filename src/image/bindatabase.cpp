// The index lives in memory as entries in data-file order; entries tile the data file without
// gaps, and free entries (id 0) keep their space for reuse by a string of the same or a
// smaller size. Data goes straight to the data file with positioned writes; the index file is
// written only by Flush.
#include "image/bindatabase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/hex32.h"
#include "util/basics.h"

namespace vellamor {

namespace {

// Every offset and size the store hands out stays below this.
constexpr std::int64_t kOffsetLimit = INT32_MAX;

bool WriteAll(int fd, const void* data, std::size_t length, std::int64_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t length, std::int64_t offset) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::pread(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false; // an error, or the end of the file before length bytes
    p += n;
    length -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

std::int64_t FileLength(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Creates every missing folder on the way to the file path's folder.
void CreateFoldersOf(const std::string& path) {
  const std::size_t end = path.rfind('/');
  if (end == std::string::npos || end == 0) return;
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos && pos <= end;
       pos = path.find('/', pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0777);
  }
}

// Opens an existing file for reading and writing, or creates it when no file of that name
// exists. Symbolic links are refused: the store's files live in a shared temporary folder.
int OpenOrCreate(const std::string& path, bool mustCreate) {
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  if (!mustCreate) {
    const int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0) return fd;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return -1; // there, but not ours to open
  }
  CreateFoldersOf(path);
  return ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
}

void PutLE(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetLE(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

std::string IndexBytes(const std::vector<StoreEntry>& index) {
  std::string bytes(index.size() * kStoreEntrySize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (const StoreEntry& e : index) {
    PutLE(p, static_cast<std::uint32_t>(e.id), 4);
    PutLE(p + 4, e.kind, 2);
    PutLE(p + 6, 0, 2);
    PutLE(p + 8, e.tag, 4);
    PutLE(p + 12, static_cast<std::uint32_t>(e.offset), 4);
    PutLE(p + 16, static_cast<std::uint32_t>(e.size), 4);
    p += kStoreEntrySize;
  }
  return bytes;
}

// The entries of an index file image; a trailing partial entry is ignored.
std::vector<StoreEntry> ParseIndex(const std::string& bytes) {
  std::vector<StoreEntry> index(bytes.size() / kStoreEntrySize);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (StoreEntry& e : index) {
    e.id = static_cast<std::int32_t>(GetLE(p, 4));
    e.kind = static_cast<std::uint16_t>(GetLE(p + 4, 2));
    e.tag = GetLE(p + 8, 4);
    e.offset = static_cast<std::int32_t>(GetLE(p + 12, 4));
    e.size = static_cast<std::int32_t>(GetLE(p + 16, 4));
    p += kStoreEntrySize;
  }
  return index;
}

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Days since 1970-01-01 of a proleptic Gregorian date.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

TBinDatabase::~TBinDatabase() {
  Close();
}

bool TBinDatabase::Open(const std::string& baseName) {
  return OpenFiles(baseName, false);
}

bool TBinDatabase::OpenNew(const std::string& baseName) {
  return OpenFiles(baseName, true);
}

bool TBinDatabase::OpenFiles(const std::string& baseName, bool mustCreate) {
  Close();
  lastId_ = 0;
  indexFd_ = OpenOrCreate(baseName + kIndexExtension, mustCreate);
  if (indexFd_ < 0) return false;

  const std::int64_t indexLength = FileLength(indexFd_);
  std::string image;
  if (indexLength < 0 || indexLength > static_cast<std::int64_t>(image.max_size())) {
    CloseFd(indexFd_);
    return false;
  }
  image.resize(static_cast<std::size_t>(indexLength));
  if (!image.empty() && !ReadAll(indexFd_, image.data(), image.size(), 0)) {
    CloseFd(indexFd_);
    return false;
  }

  dataFd_ = OpenOrCreate(baseName + kDataExtension, mustCreate);
  if (dataFd_ < 0) {
    CloseFd(indexFd_);
    if (mustCreate) ::unlink((baseName + kIndexExtension).c_str());
    return false;
  }
  dataLength_ = FileLength(dataFd_);
  if (dataLength_ < 0) dataLength_ = 0;

  index_ = ParseIndex(image);
  open_ = true;
  baseName_ = baseName;
  ForgetPositions();
  MergeFreeEntries();
  for (const StoreEntry& e : index_) {
    if (e.id > lastId_) lastId_ = e.id;
  }
  return true;
}

void TBinDatabase::MergeFreeEntries() {
  for (std::size_t i = index_.size(); i-- > 1;) {
    StoreEntry& earlier = index_[i - 1];
    const StoreEntry& later = index_[i];
    if (earlier.id != 0 || later.id != 0) continue;
    const std::int64_t joined = static_cast<std::int64_t>(earlier.size) + later.size;
    if (joined > kOffsetLimit || joined < 0) continue; // a damaged index: leave it split
    earlier.size = static_cast<std::int32_t>(joined);
    index_.erase(index_.begin() + static_cast<std::ptrdiff_t>(i));
    indexDirty_ = true;
    ForgetPositions();
  }
}

void TBinDatabase::Close() {
  Flush();
  if (dataMap_ != nullptr) ::munmap(const_cast<std::uint8_t*>(dataMap_), dataMapLength_);
  dataMap_ = nullptr;
  dataMapLength_ = 0;
  dataMapFailed_ = false;
  dataLength_ = 0;
  CloseFd(indexFd_);
  CloseFd(dataFd_);
  open_ = false;
  baseName_.clear();
  indexDirty_ = false;
  index_.clear();
  positions_.clear();
  positionsValid_ = false;
}

bool TBinDatabase::LockDataFile() {
  if (dataFd_ < 0) return false;
  return ::flock(dataFd_, LOCK_EX | LOCK_NB) == 0;
}

void TBinDatabase::Abandon() {
  indexDirty_ = false;
  Close();
}

void TBinDatabase::CloseAndDelete() {
  if (!open_) {
    Close();
    return;
  }
  const std::string indexName = baseName_ + kIndexExtension;
  const std::string dataName = baseName_ + kDataExtension;
  Close();
  // Unlinking needs no pause on this platform: a file closed a moment ago goes at once.
  ::unlink(indexName.c_str());
  ::unlink(dataName.c_str());
}

bool TBinDatabase::Flush() {
  if (!indexDirty_ || indexFd_ < 0) return true;
  const std::string image = IndexBytes(index_);
  const std::int64_t length = FileLength(indexFd_);
  if (length < 0) return false;
  if (length > static_cast<std::int64_t>(image.size()) &&
      ::ftruncate(indexFd_, static_cast<off_t>(image.size())) != 0) {
    return false;
  }
  if (!image.empty() && !WriteAll(indexFd_, image.data(), image.size(), 0)) return false;
  indexDirty_ = false;
  return true;
}

std::ptrdiff_t TBinDatabase::FindEntry(std::int32_t id) const {
  if (id <= 0) return -1;
  if (!positionsValid_) {
    positions_.clear();
    for (std::size_t i = 0; i < index_.size(); ++i) {
      if (index_[i].id > 0) positions_.emplace(index_[i].id, i); // keeps the first
    }
    positionsValid_ = true;
  }
  const auto found = positions_.find(id);
  return found == positions_.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

bool TBinDatabase::PutString(std::int32_t& id, std::uint16_t kind, std::uint32_t tag,
                             const std::string& bytes) {
  if (bytes.empty()) {
    DeleteEntry(id);
    return true;
  }
  return PutBuffer(id, kind, tag, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

bool TBinDatabase::PutBuffer(std::int32_t& id, std::uint16_t kind, std::uint32_t tag,
                             const void* data, std::int64_t length) {
  if (data == nullptr || length <= 0) {
    DeleteEntry(id);
    return true;
  }
  if (length >= kOffsetLimit) return false; // can never fit below the offset limit
  StoreEntry entry;
  entry.id = id;
  entry.kind = kind;
  entry.tag = tag;
  entry.size = static_cast<std::int32_t>(length);
  const bool ok = PutEntry(entry, data);
  id = entry.id;
  return ok;
}

bool TBinDatabase::PutEntry(StoreEntry& entry, const void* data) {
  if (!open_) return false;
  std::ptrdiff_t position = FindEntry(entry.id);
  if (position >= 0) {
    StoreEntry& existing = index_[static_cast<std::size_t>(position)];
    indexDirty_ = true;
    if (existing.size == entry.size) {
      entry.offset = existing.offset;
      existing = entry;
    } else {
      existing.id = 0; // its space becomes free; the entry keeps its id for the new place
      ForgetPositions();
      position = -1;
    }
  }
  if (position < 0) position = Allocate(entry);
  if (position < 0) return false;

  if (!WriteAll(dataFd_, data, static_cast<std::size_t>(entry.size), entry.offset)) {
    // The bytes on disk are incomplete: free the entry so they are never read back as valid.
    index_[static_cast<std::size_t>(position)].id = 0;
    indexDirty_ = true;
    ForgetPositions();
    return false;
  }
  const std::int64_t end = static_cast<std::int64_t>(entry.offset) + entry.size;
  if (end > dataLength_) dataLength_ = end;
  return true;
}

bool TBinDatabase::AllocateEntry(StoreEntry& entry) {
  return Allocate(entry) >= 0;
}

std::ptrdiff_t TBinDatabase::Allocate(StoreEntry& entry) {
  if (entry.id <= 0) {
    if (lastId_ == INT32_MAX) return -1; // no id left
    lastId_ = lastId_ + 1;
    entry.id = lastId_;
  } else if (entry.id > lastId_) {
    lastId_ = entry.id; // a caller's own id counts as given out, so it is never repeated
  }

  std::ptrdiff_t larger = -1;
  for (std::size_t i = 0; i < index_.size(); ++i) {
    const StoreEntry& e = index_[i];
    if (e.id != 0) continue;
    if (e.size == entry.size) {
      entry.offset = e.offset;
      index_[i] = entry;
      indexDirty_ = true;
      ForgetPositions();
      return static_cast<std::ptrdiff_t>(i);
    }
    if (e.size > entry.size) larger = static_cast<std::ptrdiff_t>(i);
  }
  if (larger < 0) return Append(entry);

  // Split the last larger free entry: the new entry at its front, the rest stays free.
  const std::size_t at = static_cast<std::size_t>(larger);
  const StoreEntry freeEntry = index_[at];
  entry.offset = freeEntry.offset;
  index_[at] = entry;
  StoreEntry rest;
  rest.offset = entry.offset + entry.size;
  rest.size = freeEntry.size - entry.size;
  index_.insert(index_.begin() + larger + 1, rest);
  indexDirty_ = true;
  ForgetPositions();
  return larger;
}

bool TBinDatabase::AppendEntry(StoreEntry& entry) {
  return Append(entry) >= 0;
}

std::ptrdiff_t TBinDatabase::Append(StoreEntry& entry) {
  std::int64_t offset = 0;
  if (!index_.empty()) {
    offset = static_cast<std::int64_t>(index_.back().offset) + index_.back().size;
  }
  const std::int64_t end = offset + entry.size;
  if (offset < 0 || offset >= kOffsetLimit || end < 0 || end >= kOffsetLimit) return -1;
  entry.offset = static_cast<std::int32_t>(offset);
  index_.push_back(entry);
  indexDirty_ = true;
  if (positionsValid_ && entry.id > 0) positions_.emplace(entry.id, index_.size() - 1);
  return static_cast<std::ptrdiff_t>(index_.size() - 1);
}

bool TBinDatabase::EntryInDataFile(const StoreEntry& entry) {
  if (entry.offset < 0 || entry.size < 0) return false;
  const std::int64_t end = static_cast<std::int64_t>(entry.offset) + entry.size;
  if (end <= dataLength_) return true;
  dataLength_ = FileLength(dataFd_);
  return end <= dataLength_;
}

bool TBinDatabase::GetString(std::int32_t id, std::string& bytes) {
  bytes.clear();
  if (!open_ || id <= 0) return false;
  const std::ptrdiff_t position = FindEntry(id);
  if (position < 0) return false;
  const StoreEntry& entry = index_[static_cast<std::size_t>(position)];
  // An entry reaching past the end of the data file can only give a short read.
  if (!EntryInDataFile(entry)) return false;
  bytes.resize(static_cast<std::size_t>(entry.size));
  if (entry.size > 0 &&
      !ReadAll(dataFd_, bytes.data(), static_cast<std::size_t>(entry.size), entry.offset)) {
    bytes.clear();
    return false;
  }
  return true;
}

// One shared read-only map over the data file, as long as the largest data file the store
// can make (offsets stay below 2^31 - 1). Pages past the file's end are never touched, and as
// the file grows its new pages show in the same map, so it never has to be remapped and the
// views handed out stay valid. Where the address space is too small for that, views fall back
// to reading.
bool TBinDatabase::EnsureDataMap() {
  if (dataMap_ != nullptr) return true;
  if (dataMapFailed_ || dataFd_ < 0) return false;
  const std::size_t length = static_cast<std::size_t>(kOffsetLimit);
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, dataFd_, 0);
  if (map == MAP_FAILED) {
    dataMapFailed_ = true;
    return false;
  }
  dataMap_ = static_cast<const std::uint8_t*>(map);
  dataMapLength_ = length;
  return true;
}

bool TBinDatabase::ViewEntry(std::int32_t id, EntryView& view) {
  view.data = nullptr;
  view.size = 0;
  view.copy.clear();
  if (!open_ || id <= 0) return false;
  const std::ptrdiff_t position = FindEntry(id);
  if (position < 0) return false;
  const StoreEntry& entry = index_[static_cast<std::size_t>(position)];
  if (!EntryInDataFile(entry)) return false;
  if (!EnsureDataMap()) {
    if (!GetString(id, view.copy)) return false;
    view.data = reinterpret_cast<const std::uint8_t*>(view.copy.data());
    view.size = static_cast<std::int32_t>(view.copy.size());
    return true;
  }
  view.data = dataMap_ + entry.offset;
  view.size = entry.size;
  return true;
}

bool TBinDatabase::DeleteEntry(std::int32_t id) {
  if (!open_) return false;
  if (id <= 0) return true;
  const std::ptrdiff_t position = FindEntry(id);
  if (position < 0) return false;
  index_[static_cast<std::size_t>(position)].id = 0;
  indexDirty_ = true;
  ForgetPositions();
  return true;
}

double CurrentLocalDateTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const std::int64_t days =
      DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday)) -
      DaysFromCivil(1899, 12, 30);
  const double seconds =
      local.tm_hour * 3600.0 + local.tm_min * 60.0 + std::min(local.tm_sec, 59) + now.tv_nsec / 1e9;
  return static_cast<double>(days) + seconds / 86400.0;
}

std::string StoreBaseNameAt(double dateTime) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &dateTime, sizeof bits);
  return GetTempFolder() + "Vellamor " + Base32Text(bits);
}

std::string StoreBaseName() {
  return StoreBaseNameAt(CurrentLocalDateTime());
}

} // namespace vellamor
