// The cache's folder and files, reached only through the folder's handle: the folder is made
// 0700 and must be the user's own, its files 0600, and no link planted there is ever followed.
#pragma once

#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/folderhandle.h"

namespace vellamor {

// The cache file's name inside the folder; SQLite adds "-wal" and "-shm" files beside it. A
// damaged file is moved aside under the second name (one such copy is kept).
inline constexpr char kCacheFileName[] = "cache.sqlite";
inline constexpr char kCacheAsideName[] = "cache.sqlite.damaged";

// $XDG_CACHE_HOME/vellamor/ when XDG_CACHE_HOME is an absolute path, else ~/.cache/vellamor/
// (the home folder from HOME, else the user database); "" when no home folder is known.
std::string DefaultCacheFolder();

class CacheFolder {
public:
  CacheFolder() = default;
  ~CacheFolder();
  CacheFolder(const CacheFolder&) = delete;
  CacheFolder& operator=(const CacheFolder&) = delete;

  // Opens folder (absolute, ending in "/"): the folders above it are made when missing (0700),
  // the folder itself is made 0700 and opened without following a link. It must be a folder
  // of this user; group and other rights are taken away. With create false a missing folder is
  // not made (false, errno ENOENT). False with a reason in problem.
  bool Open(const std::string& folder, bool create, std::string& problem);
  bool IsOpen() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  // The folder as the kernel names the open handle, ending in "/".
  const std::string& RealPath() const { return realPath_; }

  // Opens name in the folder for reading and writing, made 0600 when missing, never through a
  // link. It must be a regular file of this user with one name; group and other rights are
  // taken away. -1 with errno set otherwise.
  int OpenFile(const char* name, bool create) const;
  // Whether name exists in the folder (not following a link), with its facts.
  bool StatFile(const char* name, struct stat& st) const;
  // Moves the cache file aside (replacing an older copy), provided it still is the file st
  // describes, and removes its "-wal" and "-shm" files, which belong to it alone.
  bool SetAside(const struct stat& st) const;

  // While routed, SQLite's opening and removal of the cache file and its "-wal", "-shm" and
  // "-journal" files under RealPath() go through this folder's handle (openat and unlinkat with
  // O_NOFOLLOW), whatever the path names meanwhile. False when SQLite does not allow it.
  bool Route();
  void Unroute();

private:
  FdHandle fd_;
  std::string realPath_;
  bool routed_ = false;
};

} // namespace vellamor
