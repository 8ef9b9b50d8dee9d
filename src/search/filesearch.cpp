#include "search/filesearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "filter/filter.h"
#include "lang/texttable.h"
#include "util/runcontrol.h"
#include "util/utf8.h"

namespace vellamor {

// ---------------------------------------------------------------------------------------------
// Records and the candidate list

namespace {

// Records are handed out from blocks of many: a search lists one per file, and a record of its
// own from the heap would cost an allocation and its header each. A disposed record goes on a
// free list (linked through its first bytes) for the next one. The pool is never destroyed, so
// a record disposed during program end still finds it.
struct RecordPool {
  static constexpr std::size_t kBlock = 1024;
  std::mutex mutex;
  std::vector<std::unique_ptr<TCandidateRec[]>> blocks;
  std::size_t usedInLast = kBlock;
  TCandidateRec* freeList = nullptr;
};

RecordPool& Records() {
  static RecordPool* pool = new RecordPool;
  return *pool;
}

} // namespace

TCandidateRec* NewCandidateRec() {
  RecordPool& pool = Records();
  TCandidateRec* rec = nullptr;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.freeList != nullptr) {
      rec = pool.freeList;
      std::memcpy(&pool.freeList, rec, sizeof pool.freeList);
    } else {
      if (pool.usedInLast == RecordPool::kBlock) {
        pool.blocks.emplace_back(new TCandidateRec[RecordPool::kBlock]);
        pool.usedInLast = 0;
      }
      rec = &pool.blocks.back()[pool.usedInLast++];
    }
  }
  *rec = TCandidateRec{};
  return rec;
}

void DisposeCandidateRec(TCandidateRec* record) {
  if (record == nullptr) return;
  static_assert(sizeof(TCandidateRec) >= sizeof(TCandidateRec*));
  RecordPool& pool = Records();
  std::lock_guard<std::mutex> lock(pool.mutex);
  std::memcpy(record, &pool.freeList, sizeof pool.freeList);
  pool.freeList = record;
}

namespace {

// Names are copied into blocks of this size (a longer name gets a block of its own).
constexpr std::size_t kNameBlock = 64 * 1024;

} // namespace

TCandidateList::~TCandidateList() {
  std::free(entries_);
}

void TCandidateList::Reallocate(std::size_t capacity) {
  if (capacity == 0) {
    std::free(entries_);
    entries_ = nullptr;
    capacity_ = 0;
    return;
  }
  void* grown = std::realloc(entries_, capacity * sizeof(Entry));
  if (grown == nullptr) throw std::bad_alloc();
  entries_ = static_cast<Entry*>(grown);
  capacity_ = capacity;
}

void TCandidateList::SetCapacity(int capacity) {
  if (capacity <= 0 || static_cast<std::size_t>(capacity) <= count_) return;
  Reallocate(static_cast<std::size_t>(capacity));
}

void TCandidateList::Trim() {
  if (capacity_ != count_) Reallocate(count_);
}

const char* TCandidateList::StoreName(std::string_view head, std::string_view tail) {
  const std::size_t length = head.size() + tail.size();
  if (length > blockRoom_) {
    std::size_t size = std::max(kNameBlock, length);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    blockFree_ = blocks_.back().get();
    blockRoom_ = size;
  }
  char* text = blockFree_;
  if (!head.empty()) std::memcpy(text, head.data(), head.size());
  if (!tail.empty()) std::memcpy(text + head.size(), tail.data(), tail.size());
  blockFree_ += length;
  blockRoom_ -= length;
  return text;
}

std::string_view TCandidateList::Name(int index) const {
  return Valid(index) ? entries_[index].name() : std::string_view();
}

TCandidateRec* TCandidateList::Record(int index) const {
  return Valid(index) ? entries_[index].record : nullptr;
}

void TCandidateList::SetRecord(int index, TCandidateRec* record) {
  if (Valid(index)) entries_[index].record = record;
}

TCandidateRec* TCandidateList::TakeRecord(int index) {
  if (!Valid(index)) return nullptr;
  return std::exchange(entries_[index].record, nullptr);
}

void TCandidateList::Add(std::string_view name, TCandidateRec* record) {
  Append(StoreName(name), name.size(), record);
}

void TCandidateList::Add(std::string_view folder, std::string_view name, TCandidateRec* record) {
  Append(StoreName(folder, name), folder.size() + name.size(), record);
}

void TCandidateList::Append(const char* text, std::size_t length, TCandidateRec* record) {
  if (count_ == capacity_) Reallocate(std::max<std::size_t>(16, capacity_ * 2));
  entries_[count_++] = Entry{text, static_cast<std::uint32_t>(length), record};
}

bool TCandidateList::Insert(int index, std::string_view name, TCandidateRec* record) {
  if (index < 0 || static_cast<std::size_t>(index) > count_) return false;
  if (count_ == capacity_) Reallocate(std::max<std::size_t>(16, capacity_ * 2));
  Entry entry{StoreName(name), static_cast<std::uint32_t>(name.size()), record};
  Entry* at = entries_ + index;
  if (static_cast<std::size_t>(index) < count_)
    std::memmove(at + 1, at, (count_ - static_cast<std::size_t>(index)) * sizeof(Entry));
  *at = entry;
  ++count_;
  return true;
}

void TCandidateList::Delete(int index) {
  if (!Valid(index)) return;
  Entry* at = entries_ + index;
  std::memmove(at, at + 1, (count_ - static_cast<std::size_t>(index) - 1) * sizeof(Entry));
  --count_;
}

void TCandidateList::Move(int from, int to) {
  if (!Valid(from) || !Valid(to) || from == to) return;
  if (from < to)
    std::rotate(entries_ + from, entries_ + from + 1, entries_ + to + 1);
  else
    std::rotate(entries_ + to, entries_ + from, entries_ + from + 1);
}

void TCandidateList::Exchange(int a, int b) {
  if (!Valid(a) || !Valid(b)) return;
  std::swap(entries_[a], entries_[b]);
}

void TCandidateList::Clear() {
  Reallocate(0);
  count_ = 0;
  blocks_.clear();
  blocks_.shrink_to_fit();
  blockFree_ = nullptr;
  blockRoom_ = 0;
}

int TCandidateList::IndexOfPath(std::string_view name) const {
  for (std::size_t i = 0; i < count_; ++i)
    if (PathsEqual(entries_[i].name(), name)) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Locale and run-control helpers

const char* EnvLocale(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

namespace {

bool Stopped() {
  return CancelRequested() || ApplicationTerminating();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Search state

FileSearchState& FileSearch() {
  static FileSearchState state;
  return state;
}

void ResetFileSearch() {
  FileSearchState& s = FileSearch();
  FreeRecords(s.CandidateList.get());
  s = FileSearchState{};
}

std::string ErrorLogPathOf(std::string_view programPath) {
  std::string_view name = FileNamePart(programPath);
  std::size_t dot = name.rfind('.');
  std::size_t keep = programPath.size();
  if (dot != std::string_view::npos && dot > 0) keep = programPath.size() - name.size() + dot;
  return std::string(programPath.substr(0, keep)) + " ErrorLog.txt";
}

std::string ErrorLogLocation(std::string_view programPath) {
  const std::string name(FileNamePart(ErrorLogPathOf(programPath)));
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == kPathDelim)
    return WithTrailingDelim(state) + "vellamor/" + name;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == kPathDelim)
    return WithTrailingDelim(home) + ".local/state/vellamor/" + name;
  return ErrorLogPathOf(programPath);
}

void StartFileSearch(const std::string& programPath) {
  FileSearchState& s = FileSearch();
  s.ErrorLogPath = ErrorLogLocation(programPath);
  s.ErrorLogWritten = false;
  struct stat st;
  if (lstat(s.ErrorLogPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    unlink(s.ErrorLogPath.c_str());
  FreeRecords(s.CandidateList.get());
  s.CandidateList = std::make_unique<TCandidateList>();
}

void ReportStatus(const std::string& line) {
  auto& hook = FileSearch().StatusHook;
  if (hook) hook(line);
}

namespace {

// Makes the folders of path that are missing (mode 0700: the log is the user's own).
void MakeFolders(std::string_view folder) {
  std::string part;
  for (std::size_t at = folder.find(kPathDelim, 1); at != std::string_view::npos;
       at = folder.find(kPathDelim, at + 1)) {
    part.assign(folder.substr(0, at));
    mkdir(part.c_str(), 0700);
  }
}

// Appends one line to the error log; false when it cannot be written. The log's own name is
// never followed as a link.
bool AppendToErrorLog(const std::string& logPath, const std::string& line) {
  if (logPath.empty()) return false;
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = open(logPath.c_str(), flags, 0600);
  if (fd < 0 && errno == ENOENT) {
    MakeFolders(FolderPart(logPath));
    fd = open(logPath.c_str(), flags, 0600);
  }
  if (fd < 0) return false;
  const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && ok;
}

} // namespace

void LogError(std::string_view message, std::string_view path) {
  ++FileSearch().UnreadablePlaces;
  LogNote(message, path);
}

void LogNote(std::string_view message, std::string_view path) {
  FileSearchState& s = FileSearch();
  ++s.LoggedErrors;
  s.LastLoggedError = std::string(message) + ": " + std::string(path);
  // One line per place: a line break inside a name is written as "\n" (and CR as "\r").
  std::string line;
  line.reserve(s.LastLoggedError.size() + 1);
  for (char c : s.LastLoggedError) {
    if (c == '\n' || c == '\r') {
      line += '\\';
      line += c == '\n' ? 'n' : 'r';
      continue;
    }
    line += c;
  }
  line += '\n';
  if (AppendToErrorLog(s.ErrorLogPath, line)) s.ErrorLogWritten = true;
}

int LogUnreadableCandidates() {
  const auto* list = FileSearch().CandidateList.get();
  if (list == nullptr) return 0;
  int count = 0;
  for (int i = 0; i < list->Count(); ++i) {
    const TCandidateRec* r = list->Record(i);
    if (r == nullptr || r->Checksum != -1) continue;
    LogError("Cannot read file", CandidatePath(i));
    ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// The walk

namespace {

FileTime ToFileTime(const struct timespec& t) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
  std::int64_t seconds = static_cast<std::int64_t>(t.tv_sec) + kSecondsFrom1601To1970;
  if (seconds < 0) return 0;
  return static_cast<FileTime>(seconds) * 10000000u + static_cast<FileTime>(t.tv_nsec / 100);
}

std::uint32_t AttributesOf(std::string_view name, const struct stat& st) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!name.empty() && name[0] == '.') attributes |= kAttrHidden;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

} // namespace

void RecordFileState(TCandidateRec& rec, std::string_view name, const struct stat& st) {
  rec.Size = static_cast<std::int64_t>(st.st_size);
  rec.Attributes = AttributesOf(name, st);
  rec.LastWriteTime = ToFileTime(st.st_mtim);
  rec.LastWriteNs = static_cast<std::uint8_t>(st.st_mtim.tv_nsec % 100);
  rec.Device = static_cast<std::uint64_t>(st.st_dev);
  rec.Inode = static_cast<std::uint64_t>(st.st_ino);
  rec.ChangeTime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

namespace {

// Kernel pseudo file systems: their folders count as system folders and are never entered.
bool IsPseudoFileSystemType(std::string_view type) {
  static constexpr std::string_view kTypes[] = {
      "proc",       "sysfs",      "devtmpfs",  "cgroup", "cgroup2",     "debugfs",
      "tracefs",    "securityfs", "pstore",    "bpf",    "configfs",    "fusectl",
      "mqueue",     "hugetlbfs",  "devpts",    "autofs", "binfmt_misc", "efivarfs",
      "rpc_pipefs", "nsfs",       "selinuxfs", "nfsd"};
  for (std::string_view t : kTypes)
    if (t == type) return true;
  return false;
}

bool IsPseudoMagic(long type) {
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFu) {
  case PROC_SUPER_MAGIC:
  case SYSFS_MAGIC:
  case CGROUP_SUPER_MAGIC:
  case CGROUP2_SUPER_MAGIC:
  case DEBUGFS_MAGIC:
  case TRACEFS_MAGIC:
  case SECURITYFS_MAGIC:
  case PSTOREFS_MAGIC:
  case BPF_FS_MAGIC:
  case DEVPTS_SUPER_MAGIC:
  case AUTOFS_SUPER_MAGIC:
  case BINFMTFS_MAGIC:
  case EFIVARFS_MAGIC:
  case NSFS_MAGIC:
  case HUGETLBFS_MAGIC:
    return true;
  default:
    return false;
  }
}

// The device numbers of the mounted pseudo file systems, from /proc/self/mountinfo (read once
// per walk; device numbers need no unescaping of mount-point paths).
std::vector<dev_t> ReadPseudoDevices() {
  std::vector<dev_t> devices;
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return devices;
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    // "id parent major:minor root mountpoint options [optional fields] - type source ..."
    std::size_t f1 = line.find(' ');
    std::size_t f2 = f1 == std::string_view::npos ? f1 : line.find(' ', f1 + 1);
    std::size_t f3 = f2 == std::string_view::npos ? f2 : line.find(' ', f2 + 1);
    std::size_t sep = line.find(" - ");
    if (f3 == std::string_view::npos || sep == std::string_view::npos) continue;
    std::string_view type = line.substr(sep + 3);
    type = type.substr(0, type.find(' '));
    if (!IsPseudoFileSystemType(type)) continue;
    std::string numbers(line.substr(f2 + 1, f3 - f2 - 1));
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) continue;
    devices.push_back(makedev(major, minor));
  }
  return devices;
}

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

struct WalkContext {
  std::vector<dev_t> pseudoDevices = ReadPseudoDevices();
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  // The folders from the base folder down to the one being walked: a folder met again below
  // itself (a bind mount of an ancestor) is not walked a second time.
  std::vector<FolderId> ancestors;

  bool IsPseudo(dev_t device) const {
    return std::find(pseudoDevices.begin(), pseudoDevices.end(), device) != pseudoDevices.end();
  }
};

// What OpenFolder answers for a folder on a pseudo file system (never walked, not an error).
constexpr int kPseudoFolder = -2;

// Opens folder for reading its entries; -1 (errno set) when it cannot be opened, kPseudoFolder
// when it lies on a pseudo file system. Without followLast a symbolic link in place of the
// folder is not followed.
int OpenFolder(const WalkContext& ctx, const std::string& folder, bool followLast,
               FolderId* id = nullptr) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = -1;
  if (followLast) {
    fd = open(folder.c_str(), flags);
  } else {
    std::string path = folder;
    while (path.size() > 1 && path.back() == kPathDelim)
      path.pop_back();
    fd = open(path.c_str(), flags | O_NOFOLLOW);
  }
  if (fd < 0) return -1;
  struct stat st;
  struct statfs fs;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (ctx.IsPseudo(st.st_dev) || (fstatfs(fd, &fs) == 0 && IsPseudoMagic(fs.f_type))) {
    close(fd);
    return kPseudoFolder;
  }
  if (id != nullptr) *id = FolderId{st.st_dev, st.st_ino};
  return fd;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Calls onEntry(name, d_type) for every entry of the open folder except "." and "..". With
// paced set, every 256th entry lets the message queue run and a cancel ends the enumeration
// (answering false). A read error ends it like its end; with logFolder given it is logged.
template <class OnEntry>
bool ForEachEntry(int fd, std::vector<char>& buffer, bool paced, OnEntry&& onEntry,
                  const std::string* logFolder = nullptr) {
  std::uint8_t counter = 0;
  for (;;) {
    ssize_t n = getdents64(fd, buffer.data(), buffer.size());
    if (n < 0 && logFolder != nullptr) LogError("Cannot read folder", *logFolder);
    if (n <= 0) return true;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
      offset += entry->d_reclen;
      if (IsDotOrDotDot(entry->d_name)) continue;
      if (paced && ++counter == 0) {
        ProcessMessages();
        if (Stopped()) return false;
      }
      onEntry(std::string_view(entry->d_name), entry->d_type);
    }
  }
}

// A subfolder worth listing: a real folder (not a link to one) outside the pseudo file systems.
bool IsListedSubfolder(const WalkContext& ctx, int fd, const char* name, unsigned char type) {
  if (type != DT_DIR && type != DT_UNKNOWN) return false;
  struct stat st;
  if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return false;
  return S_ISDIR(st.st_mode) && !ctx.IsPseudo(st.st_dev);
}

// Lists the admitted files of the open folder into list and, when subfolders is given, the
// names of its subfolders into subfolders. False when cancelled.
bool CollectOpenFolder(WalkContext& ctx, int fd, const std::string& folder, TCandidateList& list,
                       std::vector<std::string>* subfolders) {
  const std::string& root = FileSearch().CommonRoot;
  std::string_view relative = folder;
  if (PathHasPrefix(folder, root)) relative.remove_prefix(root.size());

  // An entry that cannot be looked at is logged, unless it vanished since the listing.
  const auto unreadable = [&](int error, const char* message, std::string_view name,
                              std::string_view tail = {}) {
    if (error != ENOENT) LogError(message, folder + std::string(name) + std::string(tail));
  };
  const auto onEntry = [&](std::string_view name, unsigned char type) {
    const char* cname = name.data(); // d_name is NUL-terminated
    struct stat st;
    if (type == DT_DIR) {
      if (subfolders == nullptr) return;
      if (fstatat(fd, cname, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
        unreadable(errno, "Cannot read folder", name, std::string_view(&kPathDelim, 1));
        return;
      }
      if (S_ISDIR(st.st_mode) && !ctx.IsPseudo(st.st_dev)) subfolders->emplace_back(name);
      return;
    }
    if (type != DT_REG && type != DT_UNKNOWN) return; // links, FIFOs, sockets, devices
    // The extension test needs no stat, so files the filter leaves out cost nothing more.
    if (type == DT_REG && !ExtensionAdmitted(ExtensionPart(name))) return;
    if (fstatat(fd, cname, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      unreadable(errno, "Cannot read file", name);
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      if (subfolders != nullptr && !ctx.IsPseudo(st.st_dev)) subfolders->emplace_back(name);
      return;
    }
    if (!S_ISREG(st.st_mode)) return;
    if (st.st_size <= 0) return;
    if (!SizeAdmitted(st.st_size / 1024)) return;
    if (type == DT_UNKNOWN && !ExtensionAdmitted(ExtensionPart(name))) return;
    if (folder.size() + name.size() >= kMaxFilePath) {
      LogError("File name too long", folder + std::string(name));
      return;
    }
    TCandidateRec* rec = NewCandidateRec();
    RecordFileState(*rec, name, st);
    rec->Group = -1;
    list.Add(relative, name, rec);
  };
  return ForEachEntry(fd, ctx.buffer, true, onEntry, &folder);
}

TCandidateList& EnsureCandidateList() {
  auto& list = FileSearch().CandidateList;
  if (!list) {
    list = std::make_unique<TCandidateList>();
    list->SetCapacity(kCandidateListCapacity);
  }
  return *list;
}

void WalkInto(WalkContext& ctx, const std::string& folder, bool followLast) {
  FileSearchState& s = FileSearch();
  ReportStatus(s.SearchingPrefix + folder);
  ProcessMessages();
  if (Stopped()) return;
  if (folder.size() > kMaxFolderPath) {
    LogError("Path name too long", folder);
    return;
  }
  FolderId id{};
  int fd = OpenFolder(ctx, folder, followLast, &id);
  if (fd == -1 && errno != ENOENT) LogError("Cannot read folder", folder);
  if (fd < 0) return;
  if (std::find(ctx.ancestors.begin(), ctx.ancestors.end(), id) != ctx.ancestors.end()) {
    close(fd);
    return;
  }
  std::vector<std::string> subfolders;
  bool complete = CollectOpenFolder(ctx, fd, folder, EnsureCandidateList(),
                                    s.IncludeSubfolders ? &subfolders : nullptr);
  close(fd);
  if (!complete || Stopped() || !s.IncludeSubfolders) return;
  SortNames(subfolders);
  ctx.ancestors.push_back(id);
  std::string child;
  for (const std::string& name : subfolders) {
    if (Stopped()) break;
    child.assign(folder).append(name) += kPathDelim;
    WalkInto(ctx, child, false);
  }
  ctx.ancestors.pop_back();
}

} // namespace

void WalkFolder(const std::string& folder) {
  WalkContext ctx;
  WalkInto(ctx, WithTrailingDelim(folder), true);
}

void CollectFolderFiles(const std::string& folder, TCandidateList& list) {
  std::string path = WithTrailingDelim(folder);
  if (path.size() > kMaxFolderPath) {
    LogError("Path name too long", path);
    return;
  }
  WalkContext ctx;
  int fd = OpenFolder(ctx, path, true);
  if (fd < 0) return;
  CollectOpenFolder(ctx, fd, path, list, nullptr);
  close(fd);
}

void ListSubfolders(const std::string& folder, std::vector<std::string>& list) {
  WalkContext ctx;
  int fd = OpenFolder(ctx, WithTrailingDelim(folder), true);
  if (fd < 0) return;
  ForEachEntry(fd, ctx.buffer, false, [&](std::string_view name, unsigned char type) {
    if (IsListedSubfolder(ctx, fd, name.data(), type)) list.emplace_back(name);
  });
  close(fd);
}

bool AddReferenceFile(TCandidateList& list, int index, const std::string& path, bool mustExist) {
  TCandidateRec* rec = NewCandidateRec();
  rec->Group = -1;
  rec->Placeholder = 1;
  if (path.find(kPathDelim) != std::string::npos) {
    // The certain file is named by the user, so a link to a file counts as that file; its
    // device and inode then keep it from matching the file it points to.
    struct stat st;
    bool found = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (found) {
      RecordFileState(*rec, FileNamePart(path), st);
      rec->Placeholder = 0;
    } else if (mustExist) {
      DisposeCandidateRec(rec);
      return false;
    }
  }
  if (!list.Insert(index, path, rec)) {
    DisposeCandidateRec(rec);
    return false;
  }
  return true;
}

std::string CandidatePath(int index) {
  const FileSearchState& s = FileSearch();
  std::string path = s.CommonRoot;
  if (s.CandidateList) path.append(s.CandidateList->Name(index));
  return path;
}

void ResetCandidateList() {
  auto& list = FileSearch().CandidateList;
  FreeRecords(list.get());
  list = std::make_unique<TCandidateList>();
  list->SetCapacity(kCandidateListCapacity);
}

void TrimCandidateList() {
  if (auto* list = FileSearch().CandidateList.get()) list->Trim();
}

void SortCandidateList() {
  if (auto* list = FileSearch().CandidateList.get()) list->Sort();
}

std::int64_t TotalCandidateSize() {
  const auto* list = FileSearch().CandidateList.get();
  if (list == nullptr) return 0;
  std::int64_t total = 0;
  for (const auto& entry : *list)
    if (entry.record != nullptr) total += entry.record->Size;
  return total;
}

int CountGroupedCandidates() {
  const auto* list = FileSearch().CandidateList.get();
  if (list == nullptr) return 0;
  int count = 0;
  for (const auto& entry : *list)
    if (entry.record != nullptr && entry.record->Group >= 0) ++count;
  return count;
}

namespace {

// Empties the list first and lets the queue run, so nothing drawn from the list meets a freed
// record; then frees the records.
void FreeGathered(std::vector<TCandidateRec*>& records) {
  ProcessMessages();
  for (TCandidateRec* rec : records)
    DisposeCandidateRec(rec);
}

} // namespace

void FreeRecords(TCandidateList* list) {
  if (list == nullptr) return;
  std::vector<TCandidateRec*> records;
  records.reserve(static_cast<std::size_t>(list->Count()));
  for (const auto& entry : *list)
    if (entry.record != nullptr) records.push_back(entry.record);
  list->Clear();
  FreeGathered(records);
}

void FreeRecords(TQStringList* list) {
  if (list == nullptr) return;
  std::vector<TCandidateRec*> records;
  records.reserve(static_cast<std::size_t>(list->Count()));
  for (int i = 0; i < list->Count(); ++i)
    if (auto object = list->ObjectAt(i); object != 0)
      records.push_back(reinterpret_cast<TCandidateRec*>(object));
  list->Clear();
  FreeGathered(records);
}

// ---------------------------------------------------------------------------------------------
// Size texts

NumberFormat NumberFormatOf(const std::string& localeName) {
  NumberFormat format;
  std::string name = localeName.empty() ? std::string(EnvLocale("LC_NUMERIC")) : localeName;
  locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return format;
  format.thousandsSep = nl_langinfo_l(THOUSEP, loc);
  format.decimalPoint = nl_langinfo_l(RADIXCHAR, loc);
  format.grouping = nl_langinfo_l(GROUPING, loc);
  freelocale(loc);
  if (format.decimalPoint.empty()) format.decimalPoint.assign(1, '.');
  return format;
}

std::string FormatNumber(double value, int decimals, const NumberFormat& format) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i)
    scale *= 10;
  bool negative = value < 0;
  auto scaled =
      static_cast<std::uint64_t>(std::llround(std::fabs(value) * static_cast<double>(scale)));
  std::string digits = std::to_string(scaled / scale);

  // Thousands groups from the right: each grouping byte is a group size, the last one repeats,
  // CHAR_MAX (or a non-positive size) ends the grouping.
  std::string whole;
  if (format.thousandsSep.empty() || format.grouping.empty()) {
    whole = digits;
  } else {
    std::vector<std::size_t> cuts; // digit counts from the right where a separator goes
    std::size_t pos = 0;
    std::size_t g = 0;
    int size = 0;
    for (;;) {
      if (g < format.grouping.size()) size = static_cast<signed char>(format.grouping[g++]);
      if (size <= 0 || size == CHAR_MAX) break;
      pos += static_cast<std::size_t>(size);
      if (pos >= digits.size()) break;
      cuts.push_back(pos);
    }
    std::size_t next = cuts.size();
    for (std::size_t i = 0; i < digits.size(); ++i) {
      std::size_t fromRight = digits.size() - i;
      if (next > 0 && fromRight == cuts[next - 1]) {
        whole += format.thousandsSep;
        --next;
      }
      whole += digits[i];
    }
  }
  std::string text;
  if (negative && scaled != 0) text.push_back('-');
  text += whole;
  if (decimals > 0) {
    std::string fraction = std::to_string(scaled % scale);
    text += format.decimalPoint;
    text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text += fraction;
  }
  return text;
}

std::string FormatSizeKB(std::int64_t kb, const NumberFormat& format) {
  if (kb < 1024) return FormatNumber(static_cast<double>(kb <= 0 ? 1 : kb), 0, format) + " KB";
  double mb = static_cast<double>(kb) / 1024.0;
  if (mb >= 1024.0) return FormatNumber(mb / 1024.0, 1, format) + " GB";
  return FormatNumber(mb, 1, format) + " MB";
}

std::string FormatSizeKB(std::int64_t kb) {
  static std::string cachedName;
  static NumberFormat cached;
  static bool valid = false;
  const std::string& chosen = FileSearch().NumberLocale;
  std::string name = chosen.empty() ? std::string(EnvLocale("LC_NUMERIC")) : chosen;
  if (!valid || name != cachedName) {
    cached = NumberFormatOf(name);
    cachedName = name;
    valid = true;
  }
  return FormatSizeKB(kb, cached);
}

// ---------------------------------------------------------------------------------------------
// Texts

const TQStringList* FileSearchTexts() {
  using enum FileSearchText;
  static const std::unique_ptr<TQStringList> table = MakeTextTable({
      {Label, "FileSearchUnit"},
      {SameNamesFound, "%1 gleiche Namen gefunden"},
      {SimilarNamesFound, "%1 ähnliche Namen gefunden"},
      {DuplicatesFound, "%1 Duplikate gefunden"},
      {SimilarFilesFound, "%1 ähnliche Dateien gefunden"},
      {Match, "Übereinstimmung"},
      {FilesRead, "%1 Dateien gelesen"},
  });
  return table.get();
}

} // namespace vellamor
