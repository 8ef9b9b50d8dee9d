// The folder walk that fills the candidate list: the file facts of a record, the folders and
// files admitted, pseudo file systems and folders met twice left out, and the certain-file entry.
#include "search/filesearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "filter/filter.h"
#include "util/runcontrol.h"

namespace vellamor {

namespace {

bool Stopped() {
  return CancelRequested() || ApplicationTerminating();
}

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

} // namespace vellamor
