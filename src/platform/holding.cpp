#include "platform/holding.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folderhandle.h"
#include "platform/mounts.h"

namespace vellamor {
namespace {

// The drive root of path and path with its folders resolved as the root is; false when the
// path cannot have a holding place.
bool HoldingParts(const std::string& path, std::string& root, std::string& resolved) {
  if (path.empty() || path.front() != '/' || path.back() == '/') return false;
  root = DriveRootOf(path);
  if (root.empty()) return false;
  std::size_t slash = path.find_last_of('/');
  std::string folder = ResolvePath(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  resolved = folder + path.substr(slash + 1);
  return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0;
}

// Permission bits for a folder made in place of the folder mirror stands for (0700 when it is
// gone); only the permission and sticky bits pass on.
mode_t MirroredMode(int mirror) {
  struct stat st {};
  if (mirror < 0 || fstat(mirror, &st) != 0 || !S_ISDIR(st.st_mode)) return 0700;
  return st.st_mode & 01777;
}

// The folder name inside mirror (O_PATH, never through a link); -1 when there is none.
int OpenMirrorAt(int mirror, const std::string& name) {
  if (mirror < 0) return -1;
  return openat(mirror, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens (making it when missing) the folder name inside dir; -1 for a link, a non-folder or a
// folder of another user.
int OpenOwnFolderAt(int dir, const std::string& name, mode_t mode) {
  if (mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST) return -1;
  int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || (st.st_uid != getuid() && st.st_uid != 0)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

} // namespace

std::string HoldingPathOf(const std::string& path) {
  std::string root, resolved;
  if (!HoldingParts(path, root, resolved)) return {};
  return root + kHoldingFolderName + "/" + resolved.substr(root.size());
}

bool RenameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to) {
  if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // No RENAME_NOREPLACE here: a hard link fails when the name is taken, then the old name goes.
  if (linkat(fromDir, from, toDir, to, 0) != 0) return false;
  if (unlinkat(fromDir, from, 0) == 0) return true;
  int saved = errno;
  unlinkat(toDir, to, 0);
  errno = saved;
  return false;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return RenameNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

bool MoveIntoHoldingFolder(const std::string& path, std::string* target) {
  std::string name;
  const FdHandle folder(OpenParentFolder(path, name));
  if (!folder.Valid()) return false;
  std::string resolved = ResolvePath(path.substr(0, path.size() - name.size()));
  if (resolved.empty() || resolved.back() != '/') resolved += '/';
  return MoveIntoHoldingFolderAt(folder.Get(), name, resolved + name, target);
}

bool MoveIntoHoldingFolderAt(int folder, const std::string& name, const std::string& path,
                             std::string* target) {
  std::string root, resolved;
  if (name.empty() || name.find('/') != std::string::npos || !HoldingParts(path, root, resolved)) {
    errno = EINVAL;
    return false;
  }
  // Walk from the root down by descriptors, so no link swapped in on the way is followed; the
  // folder each new one mirrors is reached the same way beside it.
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  int mirror = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string relative = resolved.substr(root.size());
  std::string component = kHoldingFolderName;
  std::size_t start = 0;
  for (;;) {
    const int next = OpenOwnFolderAt(dir, component, MirroredMode(mirror));
    int saved = errno;
    close(dir);
    if (next < 0) {
      if (mirror >= 0) close(mirror);
      errno = saved;
      return false;
    }
    dir = next;
    const std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) break;
    component = relative.substr(start, slash - start);
    start = slash + 1;
    const int nextMirror = OpenMirrorAt(mirror, component);
    if (mirror >= 0) close(mirror);
    mirror = nextMirror;
  }
  if (mirror >= 0) close(mirror);
  const std::string newName = relative.substr(start);
  const bool moved = RenameNoReplaceAt(folder, name.c_str(), dir, newName.c_str());
  const int saved = errno;
  close(dir);
  errno = saved;
  if (moved && target != nullptr) *target = root + kHoldingFolderName + "/" + relative;
  return moved;
}

} // namespace vellamor
