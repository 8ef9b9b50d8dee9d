/*
 * Moves a file into a desktop trash: the home trash under the XDG data folder when the file is on
 * its file system, else a per-user trash at the top folder of the file's mount. Every move works
 * from an open handle of the file's folder. TrashInto writes an info file holding the encoded
 * original path and deletion date, reserving the name through O_EXCL, then renames the entry into
 * files/ without replacing anything, trying numbered names on a clash. Trash() holds process-wide
 * hooks that, when set, override the home-or-mount choice and the top-folder lookup; ResetTrash
 * clears them.
 */
#include "platform/trash.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folderhandle.h"
#include "platform/holding.h"
#include "platform/mounts.h"

namespace vellamor {
namespace {

// Room for ".<number>" and ".trashinfo" after a name in the info folder.
constexpr std::size_t kMaxTrashName = 255 - 10 - 8;

// The file's name cut to fit the info folder, never inside a UTF-8 sequence.
std::string TrashBaseName(const std::string& path) {
  // With no "/", npos + 1 wraps to 0 and the whole string is the name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() <= kMaxTrashName) return name;
  std::size_t cut = kMaxTrashName;
  // Backing up over continuation bytes (10xxxxxx) stops on the start byte of the sequence that
  // would be split, and the cut excludes that byte.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return name.substr(0, cut);
}

// Makes folder and its missing parents with mode 0700 (the home trash and its data folder).
bool MakeFolders(const std::string& folder) {
  struct stat st {};
  // An existing path counts only when it is a folder; anything else fails the whole chain.
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  std::size_t slash = trimmed.find_last_of('/');
  // Parents are made first, recursively, stopping before "/".
  if (slash != std::string::npos && slash > 0 && !MakeFolders(trimmed.substr(0, slash)))
    return false;
  // EEXIST is accepted because the folder may have appeared between the stat and the mkdir.
  return mkdir(trimmed.c_str(), 0700) == 0 || errno == EEXIST;
}

// The device of the nearest existing folder on the way to folder.
bool DeviceOfNearest(std::string folder, dev_t& device) {
  // The home trash may not exist yet, so the device is taken from its nearest existing ancestor,
  // where a newly made folder would land.
  struct stat st {};
  while (!folder.empty()) {
    if (stat(folder.c_str(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    while (folder.size() > 1 && folder.back() == '/')
      folder.pop_back();
    std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return false;
    folder.resize(slash == 0 ? 1 : slash);
  }
  return false;
}

bool OnHomeTrashFileSystem(dev_t fileDevice) {
  std::string home = HomeTrashFolder();
  dev_t device{};
  // When there is no home trash location, the file goes to its mount's trash instead.
  return !home.empty() && DeviceOfNearest(home, device) && device == fileDevice;
}

// Opens (making it when missing, mode 0700) the folder name inside dir, refusing a link and a
// folder of another user.
int OpenTrashFolderAt(int dir, const char* name) {
  // EEXIST is accepted; the open below then checks whatever stands there.
  if (mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return -1;
  // O_NOFOLLOW fails on a symbolic link, and O_DIRECTORY fails on anything that is not a folder.
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // A folder owned by another user is refused with EACCES even when it opened.
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure so that the loop cannot spin.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The entry name of the folder handle source goes to the trash: info file first (its O_EXCL
// creation reserves the name), then the rename from the handle.
bool TrashInto(int trash, const std::string& trashFolder, int source, const std::string& name,
               const std::string& pathValue, std::string* trashedAs) {
  struct stat file {
  }, folder{};
  // The entry is examined without following links, so a link is trashed as a link.
  if (fstatat(source, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || fstat(trash, &folder) != 0)
    return false;
  // The rename cannot cross file systems, so a mismatch fails with EXDEV before any info file is
  // written.
  if (file.st_dev != folder.st_dev) {
    errno = EXDEV;
    return false;
  }
  int info = OpenTrashFolderAt(trash, "info");
  if (info < 0) return false;
  int files = OpenTrashFolderAt(trash, "files");
  if (files < 0) {
    // errno is saved across close so the caller sees why files/ could not be opened.
    int saved = errno;
    close(info);
    errno = saved;
    return false;
  }
  // The info text is built once and reused for every name tried.
  const std::string text = "[Trash Info]\nPath=" + EncodeTrashPath(pathValue) +
                           "\nDeletionDate=" + TrashDeletionDate(std::time(nullptr)) + "\n";
  const std::string base = TrashBaseName(name);
  bool moved = false;
  int saved = 0;
  for (int n = 1; n < 100000 && !moved; ++n) {
    // Example: base "a.txt" tries "a.txt", then "a.txt.2", "a.txt.3" and so on up to 99999.
    std::string entry = n == 1 ? base : base + "." + std::to_string(n);
    std::string infoName = entry + ".trashinfo";
    int fd =
        openat(info, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // An existing info file means the name is taken, so the next number is tried.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      saved = errno;
      break;
    }
    bool written = WriteAll(fd, text);
    saved = errno;
    // A failing close can lose written data, so it counts as a write failure when the write itself
    // succeeded.
    if (close(fd) != 0 && written) {
      written = false;
      saved = errno;
    }
    // The info file exists before the rename, so another trasher using the same O_EXCL scheme
    // cannot claim the name.
    if (written && RenameNoReplaceAt(source, name.c_str(), files, entry.c_str())) {
      moved = true;
      if (trashedAs != nullptr) *trashedAs = trashFolder + "files/" + entry;
      break;
    }
    if (written) saved = errno;
    // The reserved info file is removed on every failure, so no info file remains without its
    // entry.
    unlinkat(info, infoName.c_str(), 0);
    // Another entry already holds this name in files/: try the next name.
    if (written && saved == EEXIST) continue;
    break;
  }
  close(info);
  close(files);
  // Running out of names without any other error reports EEXIST.
  if (!moved) errno = saved != 0 ? saved : EEXIST;
  return moved;
}

bool MoveToHomeTrash(int source, const std::string& name, const std::string& path,
                     std::string* trashedAs) {
  std::string folder = HomeTrashFolder();
  // The home trash is made when missing; with no location, or when it cannot be made, the move
  // fails.
  if (folder.empty() || !MakeFolders(folder)) return false;
  int trash = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (trash < 0) return false;
  bool moved = TrashInto(trash, folder, source, name, path, trashedAs);
  // errno is saved across close so that the caller sees the error from TrashInto.
  int saved = errno;
  close(trash);
  errno = saved;
  return moved;
}

// $topdir/.Trash/$uid when $topdir/.Trash is a real folder with the sticky bit, else
// $topdir/.Trash-$uid; -1 when neither can be used. folder gets its path.
int OpenTopDirTrash(int top, const std::string& topDir, std::string& folder) {
  const std::string uid = std::to_string(getuid());
  struct stat st {};
  // The shared .Trash qualifies only as a real folder (checked without following links) with the
  // sticky bit. Otherwise, or when its per-user folder cannot be opened, .Trash-uid is used.
  if (fstatat(top, ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & S_ISVTX) != 0) {
    int shared = openat(top, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (shared >= 0) {
      int own = OpenTrashFolderAt(shared, uid.c_str());
      close(shared);
      if (own >= 0) {
        folder = topDir + ".Trash/" + uid + "/";
        return own;
      }
    }
  }
  std::string name = ".Trash-" + uid;
  int own = OpenTrashFolderAt(top, name.c_str());
  if (own >= 0) folder = topDir + name + "/";
  return own;
}

bool MoveToTopDirTrash(int source, const std::string& name, const std::string& path,
                       std::string* trashedAs) {
  TrashState& state = Trash();
  std::string topDir;
  if (state.topDirOf) {
    // When the hook is set, it replaces the mount lookup for the top folder.
    topDir = state.topDirOf(path);
  } else {
    MountInfo mount;
    if (MountOf(path, mount)) topDir = mount.mountPoint;
  }
  if (topDir.empty()) {
    errno = ENOENT;
    return false;
  }
  if (topDir.back() != '/') topDir += '/';
  // The entry's folder resolved as the mount point is, so the relative path names the file.
  std::size_t slash = path.find_last_of('/');
  // For "/f" slash is 0 and the folder is "/"; MoveToTrashAt has already required a leading slash.
  std::string resolved = ResolvePath(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (resolved.empty() || resolved.back() != '/') resolved += '/';
  resolved += path.substr(slash + 1);
  // Example: top "/data/" and resolved "/data/x/f" give Path "x/f"; a path outside the top folder
  // keeps its absolute form.
  std::string pathValue =
      resolved.compare(0, topDir.size(), topDir) == 0 ? resolved.substr(topDir.size()) : resolved;
  // top serves only to open the trash inside it; it is closed right after, and only the trash
  // handle stays open.
  int top = open(topDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return false;
  std::string folder;
  int trash = OpenTopDirTrash(top, topDir, folder);
  int saved = errno;
  close(top);
  if (trash < 0) {
    errno = saved;
    return false;
  }
  bool moved = TrashInto(trash, folder, source, name, pathValue, trashedAs);
  saved = errno;
  close(trash);
  errno = saved;
  return moved;
}

} // namespace

TrashState& Trash() {
  // One process-wide state, made on first use.
  static TrashState state;
  return state;
}

void ResetTrash() {
  // Replaces the state with defaults, clearing any hooks.
  Trash() = TrashState{};
}

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative or empty XDG_DATA_HOME is ignored in favour of $HOME/.local/share; when neither is
  // absolute there is no home trash.
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = home;
    if (base.back() != '/') base += '/';
    base += ".local/share";
  }
  if (base.back() != '/') base += '/';
  return base + "Trash/";
}

std::string EncodeTrashPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    // Unreserved URL characters and "/" stay as they are; every other byte, each byte of a UTF-8
    // sequence included, becomes "%" and two upper-case hex digits, so a blank becomes "%20".
    bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                 b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string TrashDeletionDate(std::time_t when) {
  struct tm local {};
  char text[32] = {};
  // Local time in the form "YYYY-MM-DDThh:mm:ss"; empty when the time cannot be converted.
  if (localtime_r(&when, &local) == nullptr) return {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool MoveToTrash(const std::string& path, std::string* trashedAs) {
  std::string name;
  // The parent folder is opened first so that the rest works from its handle; name receives the
  // entry name.
  const FdHandle folder(OpenParentFolder(path, name));
  if (!folder.Valid()) return false;
  return MoveToTrashAt(folder.Get(), name, path, trashedAs);
}

bool MoveToTrashAt(int folder, const std::string& name, const std::string& path,
                   std::string* trashedAs) {
  // name must be one entry without "/" and path must be absolute; anything else fails with EINVAL.
  if (name.empty() || name.find('/') != std::string::npos || path.empty() || path.front() != '/') {
    errno = EINVAL;
    return false;
  }
  struct stat st {};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  TrashState& state = Trash();
  // When the hook is set, it decides; otherwise the entry's device is compared with that of the
  // home trash.
  bool home = state.useHomeTrash ? state.useHomeTrash(path) : OnHomeTrashFileSystem(st.st_dev);
  return home ? MoveToHomeTrash(folder, name, path, trashedAs)
              : MoveToTopDirTrash(folder, name, path, trashedAs);
}

} // namespace vellamor
