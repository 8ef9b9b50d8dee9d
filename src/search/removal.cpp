#include "search/removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "compare/contentcompare.h"
#include "platform/holding.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "util/basics.h"

namespace vellamor {
namespace {

// Folder handles kept at most by one run; beyond that the kept ones are let go and reopened.
constexpr std::size_t kMaxOpenFolders = 64;

// The base a folder lies below: the longest base folder that begins it; nullptr for none.
const ResultBase* BaseOf(const std::vector<ResultBase>& bases, std::string_view folder) {
  const ResultBase* best = nullptr;
  for (const ResultBase& base : bases)
    if (!base.folder.empty() && PathHasPrefix(folder, base.folder) &&
        (best == nullptr || base.folder.size() > best->folder.size()))
      best = &base;
  return best;
}

// The folder of path (ending in "/") and the entry's name; false for a path without both.
bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind(kPathDelim);
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  folder = path.substr(0, slash + 1);
  name = path.substr(slash + 1);
  return true;
}

int OpenFolderFromBases(const std::vector<ResultBase>& bases, const std::string& folder) {
  if (const ResultBase* base = BaseOf(bases, folder))
    return OpenFolderBelow(base->folder, std::string_view(folder).substr(base->folder.size()),
                           base->identity);
  return OpenFolderBelow(folder, {});
}

RemovalResult FolderFailure(int error) {
  switch (error) {
  case ENOENT:
    return RemovalResult::Vanished;
  case ELOOP:
  case ENOTDIR:
  case ESTALE:
  case EINVAL:
    return RemovalResult::FolderReplaced;
  default:
    return RemovalResult::Failed;
  }
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

bool SameFileState(const struct stat& st, const TCandidateRec& record) {
  return S_ISREG(st.st_mode) && record.Placeholder == 0 &&
         static_cast<std::int64_t>(st.st_size) == record.Size &&
         FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) == record.LastWriteTime &&
         st.st_mtim.tv_nsec % 100 == record.LastWriteNs &&
         Nanoseconds(st.st_ctim) == record.ChangeTime &&
         static_cast<std::uint64_t>(st.st_dev) == record.Device &&
         static_cast<std::uint64_t>(st.st_ino) == record.Inode;
}

struct RemovalRun::Keeper {
  std::string path;
  std::string name;
  FdHandle folder; // its own handle, so the run's letting go of handles never touches it
  TCandidateRec record{};
  ReadOnlyFile contents;
};

RemovalRun::RemovalRun(RemovalWay way, std::vector<ResultBase> bases, bool dryRun)
    : way_(way), bases_(std::move(bases)), dryRun_(dryRun) {}

RemovalRun::~RemovalRun() = default;

RemovalRun::Folder* RemovalRun::FolderOf(const std::string& folder) {
  auto it = folders_.find(folder);
  if (it != folders_.end()) return &it->second;
  const int fd = OpenFolderFromBases(bases_, folder);
  if (fd < 0) {
    error_ = errno;
    return nullptr;
  }
  if (folders_.size() >= kMaxOpenFolders) folders_.clear();
  Folder& made = folders_[folder];
  made.fd.Reset(fd);
  return &made;
}

const std::string& RemovalRun::KeeperPath() const {
  static const std::string kNone;
  return keeper_ ? keeper_->path : kNone;
}

void RemovalRun::ClearKeeper() {
  keeper_.reset();
}

bool RemovalRun::SetKeeper(const std::string& path, const TCandidateRec& record,
                           bool openContents) {
  ClearKeeper();
  auto keeper = std::make_unique<Keeper>();
  std::string folderPath;
  if (!SplitPath(path, folderPath, keeper->name)) return false;
  keeper->path = path;
  keeper->record = record;
  Folder* folder = FolderOf(folderPath);
  if (folder == nullptr) return false;
  keeper->folder.Reset(fcntl(folder->fd.Get(), F_DUPFD_CLOEXEC, 0));
  if (!keeper->folder.Valid()) return false;
  struct stat st {};
  if (fstatat(keeper->folder.Get(), keeper->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFileState(st, record))
    return false;
  if (openContents) {
    if (!keeper->contents.OpenAt(keeper->folder.Get(), keeper->name)) return false;
    if (!keeper->contents.Stat(st) || !SameFileState(st, record)) return false;
  }
  keeper_ = std::move(keeper);
  return true;
}

// The keeper still stands under its name as recorded (its open contents are not enough: the
// name could have been removed or given to another file meanwhile).
bool RemovalRun::KeeperUnchanged() {
  struct stat st {};
  return keeper_ != nullptr &&
         fstatat(keeper_->folder.Get(), keeper_->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFileState(st, keeper_->record);
}

RemovalResult RemovalRun::Fail(RemovalResult result, int error) {
  error_ = error;
  return result;
}

RemovalResult RemovalRun::Remove(const std::string& path, const TCandidateRec& record,
                                 bool compareBytes) {
  error_ = 0;
  std::string folderPath, name;
  if (!SplitPath(path, folderPath, name)) return Fail(RemovalResult::Failed, EINVAL);
  if (!keeper_ || (compareBytes && !keeper_->contents.IsOpen())) return RemovalResult::NoKeeper;
  // The file that stays itself, under another name (a result edited by hand): removing it would
  // leave the group nothing.
  if (record.Device == keeper_->record.Device && record.Inode == keeper_->record.Inode)
    return RemovalResult::NoKeeper;
  Folder* folder = FolderOf(folderPath);
  if (folder == nullptr) return FolderFailure(error_);
  // From here on every step is relative to the handle of the file's folder, which stays the
  // folder it was opened as, whatever is renamed or swapped meanwhile.
  const int dir = folder->fd.Get();
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(errno == ENOENT ? RemovalResult::Vanished : RemovalResult::Failed, errno);
  if (!SameFileState(st, record)) return RemovalResult::Changed;

  if (compareBytes) {
    ReadOnlyFile file;
    if (!file.OpenAt(dir, name)) {
      const int error = errno;
      return Fail(error == ENOENT                     ? RemovalResult::Vanished
                  : error == ELOOP || error == EINVAL ? RemovalResult::Changed
                                                      : RemovalResult::Failed,
                  error);
    }
    if (!file.Stat(st) || !SameFileState(st, record)) return RemovalResult::Changed;
    const bool same = SameContents(keeper_->contents, file, false);
    // Whatever was written to either file during the comparison moved its change time.
    if (!file.Stat(st) || !SameFileState(st, record)) return RemovalResult::Changed;
    if (!keeper_->contents.Stat(st) || !SameFileState(st, keeper_->record))
      return RemovalResult::NoKeeper;
    if (!same) return RemovalResult::ContentsDiffer;
    // The name still stands for the file just compared.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return Fail(errno == ENOENT ? RemovalResult::Vanished : RemovalResult::Failed, errno);
    if (!SameFileState(st, record)) return RemovalResult::Changed;
  }
  // The file that stays is checked last, right before the removal.
  if (!KeeperUnchanged()) return RemovalResult::NoKeeper;
  if (dryRun_) return RemovalResult::Removed;
  return Apply(*folder, name);
}

RemovalResult RemovalRun::Apply(const Folder& folder, const std::string& name) {
  const int dir = folder.fd.Get();
  if (way_ == RemovalWay::Delete) {
    if (unlinkat(dir, name.c_str(), 0) == 0) return RemovalResult::Removed;
    return Fail(errno == ENOENT ? RemovalResult::Vanished : RemovalResult::Failed, errno);
  }
  // Where the folder is now, as the kernel knows its handle: the trash records it and the
  // holding folder mirrors it.
  const std::string resolved = PathOfFolder(dir);
  if (resolved.empty()) return Fail(RemovalResult::Vanished, ENOENT);
  const std::string path = resolved + name;
  bool moved = false;
  if (way_ == RemovalWay::Trash) {
    // The trash is used on fixed drives only.
    if (!IsDriveOfType(path, kDriveFixed)) return Fail(RemovalResult::Failed, EOPNOTSUPP);
    moved = MoveToTrashAt(dir, name, path);
  } else {
    moved = MoveIntoHoldingFolderAt(dir, name, path);
  }
  if (moved) return RemovalResult::Removed;
  return Fail(errno == ENOENT ? RemovalResult::Vanished : RemovalResult::Failed, errno);
}

bool RemovalRun::LeaveLink(const std::string& path) {
  if (!keeper_ || keeper_->path.empty() || keeper_->path.front() != kPathDelim) return false;
  std::string ext(ExtensionPart(path));
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (ext == ".LNK") return false;
  std::string folderPath, name;
  if (!SplitPath(path, folderPath, name) || !KeeperUnchanged()) return false;
  const Folder* folder = FolderOf(folderPath);
  // symlinkat never replaces an existing name, so a file made meanwhile is kept.
  return folder != nullptr &&
         symlinkat(keeper_->path.c_str(), folder->fd.Get(), (name + ".lnk").c_str()) == 0;
}

} // namespace vellamor
