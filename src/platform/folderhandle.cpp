#include "platform/folderhandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vellamor {
namespace {

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A fresh file in the folder dir beside name (exclusive create, so nothing that stands there is
// ever opened); the process umask applies to its mode as to any new file.
int CreateTempAt(int dir, const std::string& name, std::string& tempName) {
  static std::atomic<unsigned> counter{0};
  // The name part is shortened so that the temporary name stays within the name limit.
  std::string stem(1, '.');
  stem.append(name, 0, 200).append(1, '.').append(std::to_string(::getpid())).append(1, '-');
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = stem + std::to_string(++counter) + ".tmp";
    const int fd =
        ::openat(dir, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Whether the entry old (lstat of name in a folder of mode folderMode) may be replaced.
bool MayReplace(int dir, const std::string& name, const struct stat& old, mode_t folderMode) {
  if (S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A device, pipe or socket is never swapped out by a rename.
  if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    errno = EEXIST;
    return false;
  }
  // In a shared folder (sticky bit) another user's name stays theirs, a planted link included.
  if ((folderMode & S_ISVTX) != 0 && old.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  // A file that could not be opened for writing is not replaced by the rename either.
  return !S_ISREG(old.st_mode) ||
         ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

FdHandle& FdHandle::operator=(FdHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int FdHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FdHandle::Reset(int fd) {
  if (fd_ >= 0) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

int OpenFolderBelow(const std::string& base, std::string_view below,
                    const FolderIdentity& identity) {
  FdHandle folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return -1;
  if (identity.device != 0 || identity.inode != 0) {
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0) return -1;
    if (static_cast<std::uint64_t>(st.st_dev) != identity.device ||
        static_cast<std::uint64_t>(st.st_ino) != identity.inode) {
      errno = ESTALE;
      return -1;
    }
  }
  std::size_t pos = 0;
  std::string name;
  while (pos < below.size()) {
    std::size_t slash = below.find('/', pos);
    if (slash == std::string_view::npos) slash = below.size();
    name.assign(below.substr(pos, slash - pos));
    pos = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") { // the way only leads down from the base
      errno = EINVAL;
      return -1;
    }
    // With O_PATH a final link would be opened itself; O_DIRECTORY refuses it (ENOTDIR).
    const int next =
        ::openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    folder.Reset(next);
  }
  return folder.Release();
}

int OpenParentFolder(const std::string& path, std::string& name) {
  if (path.empty() || path.front() != '/' || path.back() == '/') {
    errno = EINVAL;
    return -1;
  }
  const std::size_t slash = path.find_last_of('/');
  name = path.substr(slash + 1);
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::string PathOfFolder(int folderFd) {
  struct stat st {};
  if (folderFd < 0 || ::fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_nlink == 0)
    return {};
  const std::string link = "/proc/self/fd/" + std::to_string(folderFd);
  char buffer[8192];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  if (path.back() != '/') path += '/';
  return path;
}

bool SaveFileReplacing(const std::string& fileName, const void* data, std::size_t size) {
  if (fileName.empty() || fileName.back() == '/') {
    errno = EISDIR;
    return false;
  }
  const std::size_t slash = fileName.rfind('/');
  const std::string folderPath = slash == std::string::npos ? std::string(".")
                                 : slash == 0               ? std::string("/")
                                                            : fileName.substr(0, slash);
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  if (name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  const FdHandle folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat folderSt {};
  if (!folder.Valid() || ::fstat(folder.Get(), &folderSt) != 0) return false;
  struct stat old {};
  const bool replacing = ::fstatat(folder.Get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) return false;
  if (replacing && !MayReplace(folder.Get(), name, old, folderSt.st_mode)) return false;

  std::string tempName;
  const int fd = CreateTempAt(folder.Get(), name, tempName);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size);
  int saved = errno;
  if (ok && replacing && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 0777) != 0 &&
      errno != EPERM) {
    ok = false;
    saved = errno;
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    saved = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::renameat(folder.Get(), tempName.c_str(), folder.Get(), name.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) ::unlinkat(folder.Get(), tempName.c_str(), 0);
  errno = saved;
  return ok;
}

} // namespace vellamor
