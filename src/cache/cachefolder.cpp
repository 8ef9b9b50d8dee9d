// The cache folder through handles. SQLite opens its files by path; its Unix layer lets a
// program replace the system calls it uses, so "open" and "unlink" of the cache's own file names
// are sent to openat and unlinkat on the folder handle taken when the folder was checked. A
// folder swapped in between, or a link planted in place of a file, is then never reached.
#include "cache/cachefolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <sqlite3.h>

namespace vellamor {

namespace {

// Joins what, path and the system's text for error into the problem message that every failure in
// Open reports.
std::string Reason(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// Makes every missing folder of path (absolute) with mode 0700, following links as the user's
// own path does.
bool MakeFolders(const std::string& path) {
  // Makes each prefix that ends before a slash, and then the whole path: for "/a/b" it makes "/a"
  // and then "/a/b". Starting at 1 skips the root itself. A prefix that exists already (EEXIST)
  // counts as done.
  std::string part;
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The routes in force: a folder's real path (ending in "/") and its handle.
struct Route {
  // Ends in "/", so RoutedFolder can compare it with a path's folder part exactly.
  std::string folder;
  // This is CacheFolder's own handle, not a copy; Unroute finds the route again by this number.
  int fd;
};

// Shared by every CacheFolder in the process. mutex guards routes. realOpen and realUnlink are
// SQLite's calls from before installation, and they serve every path that is not routed.
struct RouteTable {
  std::mutex mutex;
  std::vector<Route> routes;
  using OpenCall = int (*)(const char*, int, int);
  using UnlinkCall = int (*)(const char*);
  OpenCall realOpen = nullptr;
  UnlinkCall realUnlink = nullptr;
  bool installed = false;
};

// A function-local static, so the table is made on first use and threads see one table.
RouteTable& Routes() {
  static RouteTable table;
  return table;
}

// Only the cache file and its three companions are routed: "cache.sqlite-wal" is,
// "cache.sqlite.damaged" is not.
bool IsCacheName(std::string_view name) {
  const std::string_view base = kCacheFileName;
  if (name.substr(0, base.size()) != base) return false;
  const std::string_view rest = name.substr(base.size());
  return rest.empty() || rest == "-wal" || rest == "-shm" || rest == "-journal";
}

// The handle of the route that path lies in (its name in name), or -1.
int RoutedFolder(const char* path, std::string& name) {
  // The folder part, slash included, must equal a route's folder character for character. A path
  // spelled another way goes to the real call.
  const std::string_view p = path;
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos || !IsCacheName(p.substr(slash + 1))) return -1;
  RouteTable& table = Routes();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const Route& route : table.routes) {
    if (p.substr(0, slash + 1) == route.folder) {
      name = std::string(p.substr(slash + 1));
      // The route's handle is duplicated under the lock, so the caller can keep using it after the
      // lock is gone even if Unroute runs meanwhile. The caller closes the copy.
      return ::fcntl(route.fd, F_DUPFD_CLOEXEC, 0);
    }
  }
  return -1;
}

int RoutedOpen(const char* path, int flags, int mode) {
  std::string name;
  const int folder = RoutedFolder(path, name);
  if (folder < 0) return Routes().realOpen(path, flags, mode);
  // With O_NOFOLLOW a link standing in place of the file makes the open fail. The file's mode is
  // 0600 whatever mode SQLite asks for.
  const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  // close may change errno, while SQLite reads errno to learn why the open failed.
  const int saved = errno;
  ::close(folder);
  errno = saved;
  return fd;
}

int RoutedUnlink(const char* path) {
  std::string name;
  const int folder = RoutedFolder(path, name);
  if (folder < 0) return Routes().realUnlink(path);
  const int result = ::unlinkat(folder, name.c_str(), 0);
  const int saved = errno;
  ::close(folder);
  errno = saved;
  return result;
}

// Puts the routed calls in place of SQLite's own, once, before any connection is opened.
bool InstallRoutes() {
  RouteTable& table = Routes();
  static std::once_flag once;
  std::call_once(once, [&table] {
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    // xGetSystemCall and xSetSystemCall exist from VFS version 3 on. Without them nothing is
    // replaced, and installed stays false.
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return;
    table.realOpen = reinterpret_cast<RouteTable::OpenCall>(vfs->xGetSystemCall(vfs, "open"));
    table.realUnlink = reinterpret_cast<RouteTable::UnlinkCall>(vfs->xGetSystemCall(vfs, "unlink"));
    if (table.realOpen == nullptr || table.realUnlink == nullptr) return;
    if (vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&RoutedOpen)) !=
        SQLITE_OK) {
      return;
    }
    if (vfs->xSetSystemCall(vfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&RoutedUnlink)) !=
        SQLITE_OK) {
      // If unlink cannot be replaced, open is put back, so SQLite is left with either both routed
      // calls or neither.
      vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(table.realOpen));
      return;
    }
    table.installed = true;
  });
  // call_once runs the attempt once per process; a failed attempt makes every later call return
  // false.
  return table.installed;
}

std::string HomeFolder() {
  // HOME counts only when it is absolute. Otherwise the user database entry of the effective user
  // is used.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

} // namespace

std::string DefaultCacheFolder() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    // For example, with HOME "/home/u" the result is "/home/u/.cache/vellamor/".
    base = HomeFolder();
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
    base += ".cache";
  }
  if (base.back() != '/') base += '/';
  return base + "vellamor/";
}

// The route is removed before fd_ closes with the members, so the table never holds a closed
// handle.
CacheFolder::~CacheFolder() {
  Unroute();
}

bool CacheFolder::Open(const std::string& folder, bool create, std::string& problem) {
  // State is cleared first, so a failed Open leaves the object closed and unrouted.
  Unroute();
  fd_.Reset();
  realPath_.clear();
  if (folder.size() < 2 || folder.front() != '/' || folder.back() != '/') {
    problem = "cache folder " + folder + ": not an absolute folder path";
    errno = EINVAL;
    return false;
  }
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const std::size_t slash = path.rfind('/');
  // For "/x/y/" the parent is "/x" and the name "y"; for "/x/" the parent is "/".
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (create && !MakeFolders(parent)) {
    problem = Reason("cannot make the cache folder", parent, errno);
    return false;
  }
  // The parent is opened by path, links included. Only the last step, openat with O_NOFOLLOW,
  // refuses a link.
  const FdHandle above(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!above.Valid()) {
    problem = Reason("cannot open the cache folder", parent, errno);
    return false;
  }
  if (create && ::mkdirat(above.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = Reason("cannot make the cache folder", folder, errno);
    return false;
  }
  // With create false a missing folder fails here with ENOENT, and errno keeps it; Clear takes
  // that to mean there is no cache.
  FdHandle fd(::openat(above.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    problem = Reason("cannot open the cache folder", folder, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    problem = Reason("cannot open the cache folder", folder, errno);
    return false;
  }
  // Ownership is checked on the handle, so the owner checked is the folder that stays open.
  if (st.st_uid != ::geteuid()) {
    problem = "the cache folder " + folder + " belongs to another user";
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0700) != 0) {
    problem = Reason("others may enter the cache folder", folder, errno);
    return false;
  }
  // The routes match paths built from this name, as Connect builds them, so SQLite must be given
  // those paths.
  realPath_ = PathOfFolder(fd.Get());
  if (realPath_.empty()) {
    problem = Reason("cannot tell where the cache folder is", folder, errno ? errno : ENOENT);
    return false;
  }
  // fd_ is set only at the end, so IsOpen is false after any failure.
  fd_ = std::move(fd);
  return true;
}

int CacheFolder::OpenFile(const char* name, bool create) const {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  FdHandle fd(::openat(fd_.Get(), name, flags, 0600));
  if (!fd.Valid()) return -1;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return -1;
  // One link only: a file that also has a name elsewhere is refused.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    errno = EPERM;
    return -1;
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0600) != 0) return -1;
  // The caller owns the returned handle. On every earlier return FdHandle closes it.
  return fd.Release();
}

bool CacheFolder::StatFile(const char* name, struct stat& st) const {
  return ::fstatat(fd_.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CacheFolder::SetAside(const struct stat& st) const {
  struct stat now {};
  // A file that is already gone counts as set aside.
  if (!StatFile(kCacheFileName, now)) return errno == ENOENT;          // gone already
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return true; // replaced meanwhile
  // renameat replaces an older copy under kCacheAsideName. The companions are then removed, and
  // their errors are ignored.
  if (::renameat(fd_.Get(), kCacheFileName, fd_.Get(), kCacheAsideName) != 0) return false;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string file = std::string(kCacheFileName) + suffix;
    ::unlinkat(fd_.Get(), file.c_str(), 0);
  }
  return true;
}

bool CacheFolder::Route() {
  // Calling again while routed adds no second route.
  if (routed_) return true;
  if (!fd_.Valid() || !InstallRoutes()) return false;
  RouteTable& table = Routes();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.routes.push_back({realPath_, fd_.Get()});
  routed_ = true;
  return true;
}

void CacheFolder::Unroute() {
  if (!routed_) return;
  RouteTable& table = Routes();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (auto it = table.routes.begin(); it != table.routes.end(); ++it) {
    // Two open CacheFolders never share a handle number, so the handle identifies this folder's
    // route.
    if (it->fd == fd_.Get()) {
      table.routes.erase(it);
      break;
    }
  }
  routed_ = false;
}

} // namespace vellamor
